/*
 * Loads the first audio effect of a VST 3 bundle, sets its parameters and runs audio through it in
 * blocks. The calls follow one order: load(), then state and parameter values, start(), process()
 * for each block and stop(). PluginHost::Impl holds the state they share. Parameter texts are
 * turned into values by the edit controller and collected in `pending`; the processor receives
 * them as parameter changes, either in the empty block that start() sends or in the next audio
 * block. Restart requests come back through ComponentHandler, where start() and
 * latencyChangedWhileRunning() look for latency changes.
 */
#include "tools/render/host.h"

#include <sys/stat.h>
#include <algorithm>
#include <cctype>
#include <cstring>

#include "pluginterfaces/base/funknownimpl.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "pluginterfaces/vst/ivstcomponent.h"
#include "pluginterfaces/vst/ivsteditcontroller.h"
#include "pluginterfaces/vst/ivstprocesscontext.h"
#include "public.sdk/source/common/memorystream.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"
#include "public.sdk/source/vst/hosting/module.h"
#include "public.sdk/source/vst/hosting/parameterchanges.h"
#include "public.sdk/source/vst/hosting/plugprovider.h"
#include "public.sdk/source/vst/hosting/processdata.h"
#include "public.sdk/source/vst/utility/stringconvert.h"

namespace vesk::render {

using namespace Steinberg;
using namespace Steinberg::Vst;

namespace {

// The host side of the controller: edits are accepted (nothing else listens
// to them offline) and restart requests are noted for the render loop.
class ComponentHandler : public U::Implements<U::Directly<IComponentHandler>> {
public:
    tresult PLUGIN_API beginEdit(ParamID) override { return kResultOk; }
    tresult PLUGIN_API performEdit(ParamID, ParamValue) override { return kResultOk; }
    tresult PLUGIN_API endEdit(ParamID) override { return kResultOk; }
    // Requests are only collected: the flags add up until start() clears them, and nothing is
    // restarted from inside the plug-in's own call.
    tresult PLUGIN_API restartComponent(int32 flags) override {
        restartFlags |= flags;
        return kResultOk;
    }
    int32 restartFlags = 0;
};

bool ok(tresult r) { return r == kResultOk || r == kResultTrue; }

// The cast to unsigned char is needed because tolower is undefined for negative values, which
// bytes of non-ASCII titles can have.
std::string lower(std::string s) {
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

const char* arrangementName(int channels) { return channels == 1 ? "mono" : "stereo"; }

// Any count other than 1 is taken as stereo, so callers must pass 1 or 2.
SpeakerArrangement arrangementFor(int channels) {
    return channels == 1 ? SpeakerArr::kMono : SpeakerArr::kStereo;
}

}  // namespace

struct PluginHost::Impl {
    IPtr<HostApplication> hostApp;
    VST3::Hosting::Module::Ptr module;
    IPtr<PlugProvider> provider;
    IPtr<IComponent> component;
    IPtr<IEditController> controller;
    FUnknownPtr<IAudioProcessor> processor;
    IPtr<ComponentHandler> handler;
    // True if component and controller are one object. It then shares its state by itself, and the
    // setComponentState() steps are left out.
    bool singleObject = false;
    std::string name;
    std::string vendor;
    std::array<char, 16> classId{};
    std::vector<ParamEntry> params;

    // Values to hand to the processor with the first block.
    std::vector<std::pair<ParamID, ParamValue>> pending;

    // `active` and `processing` record what the plug-in has been told, so deactivate() undoes just
    // that and may be called repeatedly.
    bool active = false;
    bool processing = false;
    int latency = 0;
    int maxBlock = 0;
    int mainChannels = 0;
    int keyChannels = 0;
    // Index of the key input among the audio inputs; -1 means none, which no bus index in
    // process() can match.
    int keyBus = -1;
    HostProcessData data;
    ParameterChanges changes{64};
    ProcessContext context{};

    void readParams() {
        params.clear();
        const int32 count = controller->getParameterCount();
        for (int32 i = 0; i < count; ++i) {
            ParameterInfo info{};
            // A parameter that gives no information is skipped, so a position in `params` need not
            // equal the plug-in's parameter index; use the id.
            if (!ok(controller->getParameterInfo(i, info))) continue;
            ParamEntry e;
            e.id = info.id;
            e.title = VST3::StringConvert::convert(info.title);
            e.steps = info.stepCount;
            e.flags = info.flags;
            e.defaultValue = info.defaultNormalizedValue;
            params.push_back(e);
        }
    }

    // Moves the pending values into the change list at sample offset 0. Both lists are cleared
    // along the way, so a value is delivered once and later blocks carry no old changes. Values
    // keep the order in which they were set, so for a parameter set twice the later one comes
    // last.
    void fillChanges() {
        changes.clearQueue();
        for (const auto& [id, v] : pending) {
            int32 index = 0;
            if (auto* q = changes.addParameterData(id, index)) q->addPoint(0, v, index);
        }
        pending.clear();
    }

    // Needs a finished setupProcessing(). The plug-in is made active before processing is switched
    // on, and deactivate() goes the opposite way. If activation fails, both flags stay false and
    // there is nothing to undo.
    bool activate(std::string& error) {
        if (!ok(component->setActive(true))) {
            error = "the plug-in failed to activate";
            return false;
        }
        active = true;
        processor->setProcessing(true);  // kNotImplemented is fine
        processing = true;
        return true;
    }

    void deactivate() {
        if (processing) processor->setProcessing(false);
        processing = false;
        if (active) component->setActive(false);
        active = false;
    }

    // A block without audio that hands over parameter values.
    bool flush(std::string& error) {
        fillChanges();
        // Zero samples make this a pure parameter update. The plug-in must already be active and
        // `data` prepared.
        data.numSamples = 0;
        data.inputParameterChanges = &changes;
        data.processContext = &context;
        const tresult r = processor->process(data);
        data.inputParameterChanges = nullptr;
        if (!ok(r)) {
            error = "the plug-in refused to take its parameter values (result " + std::to_string(r) + ")";
            return false;
        }
        return true;
    }
};

PluginHost::PluginHost() : impl_(new Impl) {}

// Also works if load() failed halfway or never ran. The handler is detached first, then the
// interfaces are dropped, then the provider; the module goes last because the code of all these
// objects lives in it.
PluginHost::~PluginHost() {
    stop();
    if (impl_->controller) impl_->controller->setComponentHandler(nullptr);
    impl_->processor = nullptr;
    impl_->controller = nullptr;
    impl_->component = nullptr;
    impl_->provider = nullptr;  // terminates the plug-in
    impl_->module.reset();
}

// On failure the members may be partly filled; the destructor copes with that.
bool PluginHost::load(const std::string& bundlePath, std::string& error) {
    struct stat st {};
    if (::stat(bundlePath.c_str(), &st) != 0) {
        error = "no VST 3 bundle at '" + bundlePath + "'";
        return false;
    }
    auto& m = *impl_;
    m.hostApp = owned(new HostApplication());
    // The provider takes its host context from this process-wide factory, so it has to be set
    // before the provider is initialized below.
    PluginContextFactory::instance().setPluginContext(m.hostApp);

    std::string why;
    m.module = VST3::Hosting::Module::create(bundlePath, why);
    if (!m.module) {
        // The loader's message may run over several lines; the tool says it in one.
        for (char& c : why)
            if (c == '\n' || c == '\r') c = ' ';
        while (!why.empty() && why.back() == ' ') why.pop_back();
        error = "cannot load '" + bundlePath + "': " + (why.empty() ? "not a VST 3 module" : why);
        return false;
    }
    const auto& factory = m.module->getFactory();
    factory.setHostContext(m.hostApp);
    m.vendor = factory.info().vendor();
    for (const auto& info : factory.classInfos()) {
        // A bundle may also list other classes, such as a separate controller. The first audio
        // effect ends the search, so further effects in the same bundle are ignored.
        if (info.category() != kVstAudioEffectClass) continue;
        m.provider = owned(new PlugProvider(factory, info, true));
        if (!m.provider->initialize()) {
            error = "cannot create the plug-in '" + info.name() + "' of '" + bundlePath + "'";
            m.provider = nullptr;
            return false;
        }
        m.name = info.name();
        std::memcpy(m.classId.data(), info.ID().data(), m.classId.size());
        break;
    }
    if (!m.provider) {
        error = "'" + bundlePath + "' holds no audio effect class";
        return false;
    }
    m.component = m.provider->getComponentPtr();
    m.controller = m.provider->getControllerPtr();
    // Asks the component for the interface; the pointer is null if it has none, which the next
    // check catches.
    m.processor = FUnknownPtr<IAudioProcessor>(m.component);
    if (!m.component || !m.controller || !m.processor) {
        error = "the plug-in '" + m.name + "' lacks an audio processor or an edit controller";
        return false;
    }
    // Two interface pointers to one object may differ in address, but asking an object for
    // FUnknown always gives the same pointer. So both are reduced to FUnknown before they are
    // compared.
    FUnknownPtr<FUnknown> a(m.component), b(m.controller);
    m.singleObject = a.get() == b.get();
    m.handler = owned(new ComponentHandler());
    m.controller->setComponentHandler(m.handler);

    // A separate controller starts from the component's state.
    if (!m.singleObject) {
        MemoryStream stream;
        // A component that cannot write its state is no error here: the controller just keeps its
        // own starting values.
        if (ok(m.component->getState(&stream))) {
            stream.seek(0, IBStream::kIBSeekSet, nullptr);
            m.controller->setComponentState(&stream);
        }
    }
    m.readParams();
    return true;
}

const std::string& PluginHost::pluginName() const { return impl_->name; }
const std::string& PluginHost::vendor() const { return impl_->vendor; }
const std::array<char, 16>& PluginHost::classId() const { return impl_->classId; }
const std::vector<ParamEntry>& PluginHost::params() const { return impl_->params; }

// Ignores case and returns the first match, or null. The pointer leads into `params` and is valid
// until the list is read anew.
const ParamEntry* PluginHost::find(const std::string& title) const {
    const std::string wanted = lower(title);
    for (const auto& p : impl_->params)
        if (lower(p.title) == wanted) return &p;
    return nullptr;
}

// Asks the controller, so a value set by setByText() shows here even before the processor has
// received it.
double PluginHost::value(uint32_t id) const { return impl_->controller->getParamNormalized(id); }

double PluginHost::plain(uint32_t id, double normalized) const {
    return impl_->controller->normalizedParamToPlain(id, normalized);
}

std::string PluginHost::text(uint32_t id, double normalized) const {
    String128 s{};
    if (!ok(impl_->controller->getParamStringByValue(id, normalized, s))) return "?";
    // Ends the string even if the plug-in filled all 128 characters.
    s[127] = 0;
    return VST3::StringConvert::convert(s);
}

// The plug-in itself interprets the text, so units and names of choices are whatever its
// controller understands. An empty text is refused without asking.
bool PluginHost::setByText(const ParamEntry& param, const std::string& text, std::string& error) {
    std::u16string wide = VST3::StringConvert::convert(text);
    ParamValue v = 0.0;
    if (text.empty() ||
        !ok(impl_->controller->getParamValueByString(param.id, const_cast<TChar*>(VST3::toTChar(wide)), v))) {
        error = param.title + ": the plug-in does not accept the value '" + text + "'";
        return false;
    }
    if (!ok(impl_->controller->setParamNormalized(param.id, v))) {
        error = param.title + ": the plug-in refused the value '" + text + "'";
        return false;
    }
    // The value is read back because the controller may adjust it: if it turned 0.52 into 0.5, the
    // processor would get 0.5 too.
    impl_->pending.emplace_back(param.id, impl_->controller->getParamNormalized(param.id));
    return true;
}

// Values queued by setByText() are not dropped here. They reach the processor later and so
// override the loaded state.
bool PluginHost::loadState(const std::vector<uint8_t>& bytes, std::string& error) {
    auto& m = *impl_;
    MemoryStream stream;
    int32 written = 0;
    if (!bytes.empty())
        stream.write(const_cast<uint8_t*>(bytes.data()), static_cast<int32>(bytes.size()), &written);
    stream.seek(0, IBStream::kIBSeekSet, nullptr);
    if (!ok(m.component->setState(&stream))) {
        error = "not a valid state for '" + m.name + "'";
        return false;
    }
    if (!m.singleObject) {
        // The component has read the stream to some point, so the controller needs it rewound to
        // see the same bytes.
        stream.seek(0, IBStream::kIBSeekSet, nullptr);
        m.controller->setComponentState(&stream);
    }
    return true;
}

// Takes the component's view. With a separate controller, values still in `pending` have not
// reached the component, so they can be absent until start() or process() hands them over.
bool PluginHost::saveState(std::vector<uint8_t>& bytes, std::string& error) {
    MemoryStream stream;
    if (!ok(impl_->component->getState(&stream))) {
        error = "the plug-in could not write its state";
        return false;
    }
    const char* p = stream.getData();
    // Copied, because the stream and its buffer end with this function.
    bytes.assign(p, p + stream.getSize());
    return true;
}

// Negotiates buses, sample format and rate while the plug-in is inactive, then activates it and
// sends the pending values. After a failure in the last part the plug-in may still be active;
// stop() or the destructor ends that.
bool PluginHost::start(double rate, int mainChannels, int keyChannels, int maxBlock, std::string& error) {
    auto& m = *impl_;
    const int32 numIns = m.component->getBusCount(kAudio, kInput);
    const int32 numOuts = m.component->getBusCount(kAudio, kOutput);
    if (numIns < 1 || numOuts < 1) {
        error = "the plug-in has no main audio input and output";
        return false;
    }
    m.keyBus = -1;
    if (keyChannels > 0) {
        // Bus 0 is the main input, so the search starts at 1 and takes the first auxiliary bus.
        for (int32 i = 1; i < numIns && m.keyBus < 0; ++i) {
            BusInfo info{};
            if (ok(m.component->getBusInfo(kAudio, kInput, i, info)) && info.busType == kAux) m.keyBus = i;
        }
        if (m.keyBus < 0) {
            error = "the plug-in has no key input bus";
            return false;
        }
    }

    std::vector<SpeakerArrangement> ins(numIns), outs(numOuts);
    // The request must cover all buses, so those the tool does not use are passed back with the
    // arrangement they already have.
    for (int32 i = 0; i < numIns; ++i) m.processor->getBusArrangement(kInput, i, ins[i]);
    for (int32 i = 0; i < numOuts; ++i) m.processor->getBusArrangement(kOutput, i, outs[i]);
    ins[0] = outs[0] = arrangementFor(mainChannels);
    if (m.keyBus >= 0) ins[m.keyBus] = arrangementFor(keyChannels);
    SpeakerArrangement gotIn = 0, gotOut = 0, gotKey = 0;
    const bool accepted = ok(m.processor->setBusArrangements(ins.data(), numIns, outs.data(), numOuts));
    m.processor->getBusArrangement(kInput, 0, gotIn);
    m.processor->getBusArrangement(kOutput, 0, gotOut);
    // The answer alone is not enough: the arrangement in force is read back and must equal the
    // request, or the channel counts in process() would not match the buses.
    if (!accepted || gotIn != ins[0] || gotOut != outs[0]) {
        error = std::string("the plug-in does not accept ") + arrangementName(mainChannels) + " audio";
        return false;
    }
    if (m.keyBus >= 0) {
        m.processor->getBusArrangement(kInput, m.keyBus, gotKey);
        if (gotKey != ins[m.keyBus]) {
            error =
                std::string("the plug-in does not accept a ") + arrangementName(keyChannels) + " key input";
            return false;
        }
    }
    m.component->activateBus(kAudio, kInput, 0, true);
    m.component->activateBus(kAudio, kOutput, 0, true);
    if (m.keyBus >= 0) m.component->activateBus(kAudio, kInput, m.keyBus, true);

    if (m.processor->canProcessSampleSize(kSample32) != kResultTrue) {
        error = "the plug-in cannot process 32-bit samples";
        return false;
    }
    ProcessSetup setup{kOffline, kSample32, maxBlock, rate};
    if (!ok(m.processor->setupProcessing(setup))) {
        char buf[64];
        std::snprintf(buf, sizeof buf, "%g", rate);
        error = std::string("the plug-in does not accept a sample rate of ") + buf + " Hz";
        return false;
    }
    m.mainChannels = mainChannels;
    m.keyChannels = keyChannels;
    m.maxBlock = maxBlock;
    // Allocates the channel buffers for `maxBlock` frames, and comes after the negotiation because
    // it asks the component for its channel counts. process() copies into these buffers, so its
    // `frames` must not exceed `maxBlock`.
    m.data.prepare(*m.component, maxBlock, kSample32);
    m.context = ProcessContext{};
    m.context.state = ProcessContext::kPlaying;
    m.context.sampleRate = rate;

    m.handler->restartFlags = 0;
    // The values go in before any audio, so a latency that depends on them is already in force
    // when it is read below.
    if (!m.activate(error) || !m.flush(error)) return false;
    // A latency change reported during set-up calls for a restart of the
    // processing before the latency is read.
    if (m.handler->restartFlags & kLatencyChanged) {
        // No second flush is needed: the values were delivered by the first one.
        m.deactivate();
        if (!m.activate(error)) return false;
    }
    // Cleared so that latencyChangedWhileRunning() sees only requests made from here on.
    m.handler->restartFlags = 0;
    m.latency = static_cast<int>(m.processor->getLatencySamples());
    return true;
}

int PluginHost::latency() const { return impl_->latency; }

// Uses two signs, since a plug-in may change its latency without reporting it: a flagged request,
// or a value that differs from the one read in start(), such as 128 after 64. Once stopped, only
// the flag counts.
bool PluginHost::latencyChangedWhileRunning() const {
    return (impl_->handler && (impl_->handler->restartFlags & kLatencyChanged)) ||
           (impl_->processor && impl_->active &&
            static_cast<int>(impl_->processor->getLatencySamples()) != impl_->latency);
}

// `in` and `out` hold one pointer per main channel and `key` one per key channel; a null `key`
// leaves the key bus silent. Audio passes through the plug-in's prepared buffers, so the caller's
// input is not modified unless it shares memory with `out`.
bool PluginHost::process(const float* const* in, const float* const* key, float* const* out, int frames,
                         std::string& error) {
    auto& m = *impl_;
    auto& d = m.data;
    for (int32 b = 0; b < d.numInputs; ++b) {
        auto& bus = d.inputs[b];
        for (int32 c = 0; c < bus.numChannels; ++c) {
            float* dst = bus.channelBuffers32[c];
            const float* src = nullptr;
            if (b == 0 && c < m.mainChannels) src = in[c];
            if (b == m.keyBus && key && c < m.keyChannels) src = key[c];
            // Channels without a source, including those of unused buses, get zeros instead of
            // samples left from the previous block.
            if (src)
                std::memcpy(dst, src, sizeof(float) * frames);
            else
                std::memset(dst, 0, sizeof(float) * frames);
        }
        bus.silenceFlags = 0;
    }
    // Cleared first, so a channel the plug-in does not write comes out silent and not as an old
    // block.
    for (int32 b = 0; b < d.numOutputs; ++b) {
        auto& bus = d.outputs[b];
        for (int32 c = 0; c < bus.numChannels; ++c)
            std::memset(bus.channelBuffers32[c], 0, sizeof(float) * frames);
        bus.silenceFlags = 0;
    }
    m.fillChanges();
    d.numSamples = frames;
    d.inputParameterChanges = &m.changes;
    d.processContext = &m.context;
    const tresult r = m.processor->process(d);
    d.inputParameterChanges = nullptr;
    if (!ok(r)) {
        error = "the plug-in refused an audio block (result " + std::to_string(r) + ")";
        return false;
    }
    for (int c = 0; c < m.mainChannels; ++c)
        std::memcpy(out[c], d.outputs[0].channelBuffers32[c], sizeof(float) * frames);
    // Moves on only after a successful block: with blocks of 512 frames the plug-in sees positions
    // 0, 512, 1024.
    m.context.projectTimeSamples += frames;
    return true;
}

void PluginHost::stop() { impl_->deactivate(); }

}  // namespace vesk::render
