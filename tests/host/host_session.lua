-- A headless Ardour session for the host test, run by ardour7-lua on the
-- dummy audio back end. The environment tells it what to do:
--   VESK_PHASE         "create": record a clip from the back end's generator
--                      onto a stereo track, insert the plug-in, set it up and
--                      save; "reopen": open the saved session, report the
--                      values, bounce the clip through the plug-in, load a
--                      preset and bounce again
--   VESK_SESSION_DIR, VESK_SESSION_NAME
--   VESK_PLUGIN_TYPE   "VST3" or "LV2"; VESK_PLUGIN_NAME: its name in Ardour
--   VESK_SETTINGS      "Title=plain;Title=plain;..." (create)
--   VESK_PRESET        the preset's label (reopen)
--   VESK_SECONDS       length of the recorded clip (create)
-- Every result is one line on stdout: "found", "recorded", "value PHASE
-- TITLE=VALUE", "latency PHASE N", "bounced PHASE", "preset URI"; a failure
-- is an error, which ends the interpreter with a message.

local function say(...) print(...) io.stdout:flush() end
local function env(n)
  local v = os.getenv(n)
  assert(v, "missing " .. n)
  return v
end

local phase = env("VESK_PHASE")
local dir, name = env("VESK_SESSION_DIR"), env("VESK_SESSION_NAME")
local ptype = env("VESK_PLUGIN_TYPE") == "LV2" and ARDOUR.PluginType.LV2 or ARDOUR.PluginType.VST3
local pname = env("VESK_PLUGIN_NAME")

local backend = AudioEngine:set_backend("None (Dummy)", "", "")
assert(backend and not backend:isnil(), "no dummy back end")
backend:set_device_name(phase == "create" and "Sine Sweep Swell" or "Silence")
backend:set_driver("10x Speed")
backend:set_sample_rate(48000)
backend:set_buffer_size(256)

-- Control inputs of the plug-in: title -> index among control inputs.
local function controls(p)
  local plug = p:to_insert():plugin(0)
  local out, order, n = {}, {}, 0
  for j = 0, plug:parameter_count() - 1 do
    if plug:parameter_is_control(j) and plug:parameter_is_input(j) then
      local title = plug:parameter_label(j)
      out[title] = n
      order[#order + 1] = title
      n = n + 1
    end
  end
  return out, order
end

local function report(p, tag)
  local ix, order = controls(p)
  for _, title in ipairs(order) do
    say(string.format("value %s %s=%.9g", tag, title, ARDOUR.LuaAPI.get_processor_param(p, ix[title], true)))
  end
  say(string.format("latency %s %d", tag, p:signal_latency()))
end

local function first_region(tr)
  for r in tr:playlist():region_list():iter() do return r end
  error("no region on the track")
end

-- Bounces the clip through the track's processors up to its outputs into a
-- new source named after the tag (interchange/.../audiofiles/TAG%L.wav).
-- Lets the engine process `samples` samples (of the back end's silence
-- when the transport is stopped).
local function run_engine(samples)
  local engine = Session:engine()
  local from = engine:processed_samples()
  local waited = 0
  while engine:processed_samples() - from < samples do
    ARDOUR.LuaAPI.usleep(10000)
    waited = waited + 1
    assert(waited < 3000, "the engine does not run")
  end
end

-- Before a bounce the plug-in starts afresh (activation clears its filter
-- and envelope states) and then runs on the engine's silence for a second
-- of audio, so that a change of its settings has fully taken effect: its
-- sidechain high-pass cross-fades into a new setting over 12 ms of
-- processing.
local function bounce(tr, p, tag)
  p:deactivate()
  p:activate()
  run_engine(48000)
  say(string.format("latency %s-bounce %d", tag, p:signal_latency()))
  local r = first_region(tr)
  local from, to = r:position():samples(), (r:position() + r:length()):samples()
  local reg = tr:bounce_range(from, to, ARDOUR.InterThreadInfo(), tr:main_outs(), false, tag)
  assert(not reg:isnil(), "the bounce failed")
  say("bounced " .. tag .. " " .. reg:length():samples())
end

if phase == "create" then
  -- The plug-in list is read once a session exists (before, the interpreter
  -- has no plug-in manager to ask).
  assert(create_session(dir, name, 48000), "cannot create the session")
  local found = false
  for info in ARDOUR.LuaAPI.list_plugins():iter() do
    if info.type == ptype and info.name == pname then
      say("found " .. info.name .. " " .. info.path)
      found = true
    end
  end
  assert(found, "Ardour's plug-in list has no " .. pname)

  local tl = Session:new_audio_track(2, 2, nil, 1, "Clip", ARDOUR.PresentationInfo.max_order,
                                     ARDOUR.TrackMode.Normal, true)
  local tr = tl:front()
  tr:rec_enable_control():set_value(1, PBD.GroupControlDisposition.NoGroup)
  Session:maybe_enable_record(false)
  Session:request_roll(ARDOUR.TransportRequestSource.TRS_UI)
  local want = math.floor(48000 * tonumber(env("VESK_SECONDS")))
  local waited = 0
  while Session:transport_sample() < want do
    ARDOUR.LuaAPI.usleep(10000)
    waited = waited + 1
    assert(waited < 6000, "the transport does not roll")
  end
  Session:request_stop(false, false, ARDOUR.TransportRequestSource.TRS_UI)
  waited = 0
  while Session:transport_rolling() or Session:actively_recording() do
    ARDOUR.LuaAPI.usleep(10000)
    waited = waited + 1
    assert(waited < 3000, "the transport does not stop")
  end
  ARDOUR.LuaAPI.usleep(200000) -- the butler finishes the capture files
  tr:rec_enable_control():set_value(0, PBD.GroupControlDisposition.NoGroup)
  local r = first_region(tr)
  say("recorded " .. r:name() .. " " .. r:length():samples())
  -- The clip reaches the plug-in as recorded: without the region's default
  -- fades, which would shape its first and last samples.
  local ar = r:to_audioregion()
  ar:set_fade_in_active(false)
  ar:set_fade_out_active(false)

  local p = ARDOUR.LuaAPI.new_plugin(Session, pname, ptype, "")
  assert(not p:isnil(), "Ardour cannot create " .. pname)
  assert(tr:add_processor_by_index(p, 0, nil, true) == 0, "cannot insert the plug-in")
  local ix = controls(p)
  for pair in string.gmatch(env("VESK_SETTINGS"), "[^;]+") do
    local title, value = string.match(pair, "^(.-)=(.*)$")
    assert(ix[title], "the plug-in has no control " .. tostring(title))
    assert(ARDOUR.LuaAPI.set_processor_param(p, ix[title], tonumber(value)), "cannot set " .. title)
  end
  report(p, "set")
  assert(Session:save_state("", false, false, false, false, false) == 0, "cannot save the session")
  close_session()
else
  assert(load_session(dir, name), "cannot open the session")
  local route = Session:route_by_name("Clip")
  assert(not route:isnil(), "the track is gone")
  local tr = route:to_track()
  local p = tr:nth_plugin(0)
  assert(not p:isnil(), "the plug-in is gone from the track")
  report(p, "reopened")
  -- The clip as it reaches the plug-in: bounced with the plug-in taken out.
  p:deactivate()
  local r = first_region(tr)
  local dry = tr:bounce_range(r:position():samples(), (r:position() + r:length()):samples(),
                              ARDOUR.InterThreadInfo(), tr:main_outs(), false, "dry")
  assert(not dry:isnil(), "the dry bounce failed")
  say("bounced dry " .. dry:length():samples())
  p:activate()
  bounce(tr, p, "reopened")

  local plug = p:to_insert():plugin(0)
  local label = env("VESK_PRESET")
  local pr = plug:preset_by_label(label)
  assert(pr, "Ardour lists no preset " .. label)
  say("preset " .. pr.uri)
  assert(plug:load_preset(pr), "Ardour cannot load the preset " .. label)
  report(p, "preset")
  bounce(tr, p, "preset")
  close_session()
end
