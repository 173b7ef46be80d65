-- Ardour 7 (its Lua session tool) with the LV2 bundle: a stereo track gets
-- the plug-in, two control ports are set through Ardour, the session is
-- saved, closed and loaded again, and the values and the latency that the
-- plug-in reports come back.
local dir = os.getenv ("VESK_SESSION_DIR")
assert (dir, "VESK_SESSION_DIR is not set")
local uri = "https://www.vesk.audio/plugins/orvo"

AudioEngine:set_backend ("None (Dummy)", "", "")
assert (AudioEngine:start () == 0, "the dummy audio engine did not start")
local s = create_session (dir, "orvo", 48000)
assert (s, "no session")
local tracks = s:new_audio_track (2, 2, nil, 1, "Bus", ARDOUR.PresentationInfo.max_order, ARDOUR.TrackMode.Normal, true)
local track = tracks:front ()
local p = ARDOUR.LuaAPI.new_plugin (s, uri, ARDOUR.PluginType.LV2, "")
assert (not p:isnil (), "Ardour found no plug-in " .. uri)
assert (p:display_name () == "Vesk Orvo", "name " .. p:display_name ())
assert (track:add_processor_by_index (p, 0, nil, true), "the track refused the plug-in")

-- Control parameters in port order: 0 Threshold ... 7 Oversampling.
assert (ARDOUR.LuaAPI.get_processor_param (p, 0, true) == 20, "default threshold")
assert (ARDOUR.LuaAPI.set_processor_param (p, 0, -10))
assert (ARDOUR.LuaAPI.set_processor_param (p, 7, 3)) -- 4x
assert (ARDOUR.LuaAPI.get_processor_param (p, 0, true) == -10)
s:save_state ("", false, false, false, false, false)
p = nil
track = nil
tracks = nil
s = nil
collectgarbage ()
close_session ()

-- References to routes and plug-ins are dropped before a session closes:
-- Ardour waits for them at exit otherwise.
local function check (session)
  for r in session:get_routes ():iter () do
    if r:name () == "Bus" then
      local q = r:nth_plugin (0)
      assert (not q:isnil () and q:display_name () == "Vesk Orvo", "the plug-in is gone after loading")
      local threshold = ARDOUR.LuaAPI.get_processor_param (q, 0, true)
      local oversampling = ARDOUR.LuaAPI.get_processor_param (q, 7, true)
      assert (threshold == -10, "threshold after loading: " .. tostring (threshold))
      assert (oversampling == 3, "oversampling after loading: " .. tostring (oversampling))
      print ("vesk-lv2-ardour: latency " .. tostring (q:signal_latency ()))
      return true
    end
  end
  return false
end

local again = load_session (dir, "orvo")
assert (again, "the saved session did not load")
assert (check (again), "no track after loading")
again = nil
collectgarbage ()
close_session ()
print ("vesk-lv2-ardour: ok")
