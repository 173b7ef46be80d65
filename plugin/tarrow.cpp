/*
 * Implements the plug-in object the host talks to: its life cycle, buses, processing gate,
 * parameters and state entry points. initialize creates the dispatch window, buses and parameters;
 * setupProcessing prepares the engine, and process hands blocks to run once that has succeeded.
 * Current parameter values sit in the atomic mailbox, each slot with a counter that shows whether
 * a write happened meanwhile. setActive copies the mailbox into applied, and the state functions
 * go through the same slots.
 */
#include "plugin/tarrow.h"

#include <cmath>
#include <cstring>

#include "bridge/native_bridge.h"
#include "editor/editor.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace VeskTarrow {

// A host without a usable run loop never fires the dispatch window's pump:
// its posted restart message then goes out at the next of these main-thread
// entries: setupProcessing, setActive, setProcessing and setParamNormalized.
// (With a run loop this does nothing.)
static void deliverPosts() { vesk::bridge::deliverPostedWithoutLoop(); }

// Hosts save this id with a session to find the plug-in again, so a changed value would leave
// existing sessions without it.
const ::Steinberg::FUID kTarrowClassId(0x1E6C4B7A, 0x9D3F4E21, 0xA5B8C0D2, 0x7F316A94);

// Fills the mailbox, the applied copy and the saved make-up pair with the same defaults, so
// readers find valid values before the host has set any.
Tarrow::Tarrow() {
    for (int i = 0; i < zovador::kParamCount; ++i) {
        mailbox[i].exchange(zovador::defaults[i]);
        mailboxSeq[i].store(0);
        applied[i] = zovador::defaults[i];
    }
    makeupSaved[0].store(zovador::defaults[kMakeupGain]);
    makeupSaved[1].store(zovador::defaults[kMakeupExtension]);
}

// Also covers an object that is released without terminate. After terminate the call finds no
// window left, because teardownDispatch swaps the pointer for null.
Tarrow::~Tarrow() { teardownDispatch(); }

// FUnknown is reachable through several base classes, so the cast names one path. The new object's
// first reference passes to the caller.
FUnknown* Tarrow::create(void*) { return static_cast<IComponent*>(new Tarrow()); }

tresult PLUGIN_API Tarrow::initialize(FUnknown* context) {
    if (initialized) return kResultFalse;
    const tresult result = SingleComponentEffect::initialize(context);
    if (result != kResultOk) return result;
    if (!createDispatchWindow()) return kResultFalse;

    // The order counts: activateBus and setBusArrangements take audio input 0 as the main input
    // and input 1 as the key input.
    addAudioInput(STR16("Input"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    addAudioInput(STR16("Key Input"), SpeakerArr::kStereo, kAux, 0);
    addAudioOutput(STR16("Output"), SpeakerArr::kStereo, kMain, BusInfo::kDefaultActive);
    // Added in index order; the container takes ownership of each parameter.
    for (int32_t i = 0; i < zovador::kParamCount; ++i) parameters.addParameter(new TarrowParameter(i));
    initialized = true;
    return kResultOk;
}

tresult PLUGIN_API Tarrow::terminate() {
    teardownDispatch();
    editorArtwork.reset();
    initialized = false;
    return SingleComponentEffect::terminate();
}

// --- buses ---------------------------------------------------------------------

static bool validDirection(BusDirection dir) { return dir == kInput || dir == kOutput; }

// The direction is checked before the base class is asked, so a value that is neither input nor
// output reports no buses.
int32 PLUGIN_API Tarrow::getBusCount(MediaType type, BusDirection dir) {
    if (!validDirection(dir)) return 0;
    return SingleComponentEffect::getBusCount(type, dir);
}

tresult PLUGIN_API Tarrow::getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) {
    if (!validDirection(dir) || index < 0) return kInvalidArgument;
    return SingleComponentEffect::getBusInfo(type, dir, index, bus);
}

tresult PLUGIN_API Tarrow::getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement& arr) {
    if (!validDirection(dir) || index < 0) return kInvalidArgument;
    return SingleComponentEffect::getBusArrangement(dir, index, arr);
}

tresult PLUGIN_API Tarrow::activateBus(MediaType type, BusDirection dir, int32 index, TBool state) {
    if (!validDirection(dir) || index < 0) return kInvalidArgument;
    const tresult result = SingleComponentEffect::activateBus(type, dir, index, state);
    // The flag follows the key input, and only after the base class has accepted the change. The
    // atomic or/and touch one bit, leaving the keyArranged bit that setBusArrangements keeps in
    // the same word.
    if (result == kResultOk && type == kAudio && dir == kInput && index == 1) {
        if (state)
            busFlags.fetch_or(keyActive);
        else
            busFlags.fetch_and(~keyActive);
    }
    return result;
}

tresult PLUGIN_API Tarrow::setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                              SpeakerArrangement* outputs, int32 numOuts) {
    // Main input and output must match, both mono or both stereo; the key input may be absent,
    // empty, mono or stereo. Every refusal comes before the first change, so a rejected proposal
    // leaves the current layout in place. A mono main with a stereo key is accepted and sets
    // mainChannels to 1.
    if (!inputs || !outputs || numIns < 1 || numIns > 2 || numOuts != 1) return kResultFalse;
    const SpeakerArrangement m = inputs[0];
    if (m != outputs[0] || (m != SpeakerArr::kMono && m != SpeakerArr::kStereo)) return kResultFalse;
    SpeakerArrangement k = SpeakerArr::kEmpty;
    if (numIns == 2) {
        k = inputs[1];
        if (k != SpeakerArr::kEmpty && k != SpeakerArr::kStereo && k != SpeakerArr::kMono)
            return kResultFalse;
    }
    // A bus pointer is null when the list is too short, as it is before initialize has added the
    // buses; the channel count and flag are still recorded.
    auto* mainIn = static_cast<AudioBus*>(audioInputs.size() > 0 ? audioInputs[0].get() : nullptr);
    auto* keyIn = static_cast<AudioBus*>(audioInputs.size() > 1 ? audioInputs[1].get() : nullptr);
    auto* mainOut = static_cast<AudioBus*>(audioOutputs.size() > 0 ? audioOutputs[0].get() : nullptr);
    engine.mainChannels = m == SpeakerArr::kMono ? 1 : 2;
    if (mainIn) mainIn->setArrangement(m);
    if (keyIn) keyIn->setArrangement(k);
    if (mainOut) mainOut->setArrangement(m);
    if (k != SpeakerArr::kEmpty)
        busFlags.fetch_or(keyArranged);
    else
        busFlags.fetch_and(~keyArranged);
    return kResultOk;
}

// --- processing ------------------------------------------------------------------

tresult PLUGIN_API Tarrow::canProcessSampleSize(int32 symbolicSampleSize) {
    return symbolicSampleSize == kSample32 ? kResultTrue : kResultFalse;
}

uint32 PLUGIN_API Tarrow::getLatencySamples() { return static_cast<uint32>(engine.latencySamples); }

uint32 PLUGIN_API Tarrow::getTailSamples() { return 0; }

tresult PLUGIN_API Tarrow::setupProcessing(ProcessSetup& setup) {
    deliverPosts();
    const double rate = setup.sampleRate;
    if (!std::isfinite(rate) || rate < 8000.0 || rate > 384000.0 || setup.maxSamplesPerBlock < 1 ||
        setup.symbolicSampleSize != kSample32)
        return kInvalidArgument;
    // Uses the channel count left by setBusArrangements, so a new layout reaches prepare with the
    // next setupProcessing.
    if (!engine.prepare(rate, engine.mainChannels)) return kResultFalse;
    configure();
    const tresult result = SingleComponentEffect::setupProcessing(setup);
    // process tests this before it lets audio through, so it becomes true only when both the
    // engine and the base class have accepted the setup.
    prepared = result == kResultOk;
    return result;
}

tresult PLUGIN_API Tarrow::setActive(TBool state) {
    deliverPosts();
    if (state) {
        // Takes over edits made while the plug-in was inactive, before configure runs and the
        // engine's running state is cleared.
        for (int i = 0; i < zovador::kParamCount; ++i) applied[i] = mailbox[i].load();
        configure();
        engine.clearRunningState();
    }
    // Reached on activation and deactivation alike, so the meter does not keep an old reading.
    engine.meterDb.store(0.0);
    return kResultOk;
}

tresult PLUGIN_API Tarrow::setProcessing(TBool state) {
    deliverPosts();
    if (!state) engine.meterDb.store(0.0);
    return kResultOk;
}

tresult PLUGIN_API Tarrow::process(ProcessData& data) {
    if (data.symbolicSampleSize != kSample32) return kInvalidArgument;
    if (data.numSamples < 0 || data.numInputs < 0 || data.numOutputs < 0) return kInvalidArgument;
    // A host may call with no samples, or with buses that have no channels, just to pass parameter
    // changes, and this is allowed before setup. 64 samples with a two-channel input are refused
    // until prepared is true.
    if (data.numSamples > 0 && !prepared && !carriesNoAudio(data)) return kNotInitialized;
    return run(data);
}

bool Tarrow::carriesNoAudio(const ProcessData& data) const {
    // Counts and array pointers are checked before the loops read through them. Malformed data
    // gives false, so an unprepared process call refuses it; a call with no buses at all gives
    // true.
    if (data.numInputs < 0 || data.numOutputs < 0 ||
        data.numInputs > static_cast<int32>(audioInputs.size()) ||
        data.numOutputs > static_cast<int32>(audioOutputs.size()) || (data.numInputs > 0 && !data.inputs) ||
        (data.numOutputs > 0 && !data.outputs))
        return false;
    for (int32 i = 0; i < data.numInputs; ++i)
        if (data.inputs[i].numChannels != 0) return false;
    for (int32 i = 0; i < data.numOutputs; ++i)
        if (data.outputs[i].numChannels != 0) return false;
    return true;
}

// --- parameters --------------------------------------------------------------------

// Main-thread write of one slot. The counter is odd while a writer holds the
// slot, so that the audio thread's write-back (one compare-and-swap from the
// even value it saw at block start) fails against this write instead of
// overwriting it. The spin only waits for that write-back, which holds the
// slot for one store; main-thread writers never overlap one another.
void Tarrow::writeSlot(int index, double value) {
    auto& seq = mailboxSeq[index];
    uint64_t c = seq.load(std::memory_order_acquire);
    for (;;) {
        while (c & 1u) c = seq.load(std::memory_order_acquire);
        // A failed exchange reloads c, which may now be odd, so the loop waits again before
        // retrying. A write that starts at 4 holds the slot at 5 and leaves it at 6.
        if (seq.compare_exchange_weak(c, c + 1, std::memory_order_acq_rel, std::memory_order_acquire)) break;
    }
    mailbox[index].store(value);
    // Moves the counter on even when the value is unchanged, so others can tell that a write took
    // place. The release order makes the value visible before the even counter.
    seq.store(c + 2, std::memory_order_release);
}

// Reads gain and extension as a matching pair without a lock. It returns false, with pair
// untouched, when each attempt was disturbed; writeState then yields and calls again.
bool Tarrow::readMakeupPair(MakeupPair& pair, int attempts) const {
    for (int attempt = 0; attempt < attempts; ++attempt) {
        const uint64_t p = makeupSeq.load();
        if (p & 1u) {
            // a restore is running: the pair as it was before it began
            const double m = makeupSaved[0].load();
            const double e = makeupSaved[1].load();
            if (makeupSeq.load() != p) continue;
            // The slot counters were not read on this path. The 1s are odd and so differ from the
            // counter of a slot at rest, which is even.
            pair = {m, e, 1, 1};
            return true;
        }
        const uint64_t s1 = mailboxSeq[kMakeupGain].load();
        const uint64_t s12 = mailboxSeq[kMakeupExtension].load();
        const double m = mailbox[kMakeupGain].load();
        const double e = mailbox[kMakeupExtension].load();
        // The counters are read again after the values: if a write moves the gain's counter from 6
        // to 8 in between, the two values may not belong together and the attempt is dropped.
        if (mailboxSeq[kMakeupGain].load() != s1 || mailboxSeq[kMakeupExtension].load() != s12 ||
            makeupSeq.load() != p)
            continue;
        pair = {m, e, s1, s12};
        return true;
    }
    return false;
}

ParamValue PLUGIN_API Tarrow::getParamNormalized(ParamID id) {
    const int index = zovador::indexOfId(id);
    // Answers from the mailbox rather than the base class's copy; an unknown id reads as 0.0.
    return index < 0 ? 0.0 : mailbox[index].load();
}

tresult PLUGIN_API Tarrow::setParamNormalized(ParamID id, ParamValue value) {
    deliverPosts();
    const int index = zovador::indexOfId(id);
    // Non-finite values are refused here because valid would quietly turn them into the default.
    if (index < 0 || !std::isfinite(value)) return kInvalidArgument;
    const double v = zovador::valid(index, value);
    writeSlot(index, v);
    // The base class gets the snapped value, the same one the mailbox holds: attack sent as 0.4 is
    // stored in both as 0.3333333333333333.
    return EditControllerEx1::setParamNormalized(id, v);
}

// The editor loads its artwork while it is constructed; without the whole
// artwork (the photograph at exactly 827 x 1902 pixels and the six overlays)
// no view opens, and releasing the editor gives back its reference on us.
IPlugView* PLUGIN_API Tarrow::createView(FIDString name) {
    if (!name || std::strcmp(name, "editor") != 0) return nullptr;
    auto* editor = new zovador::Editor(this);
    if (!editor->artworkReady()) {
        editor->release();
        return nullptr;
    }
    // Keeps the artwork held beyond this editor's life, until terminate resets it.
    editorArtwork = editor->artworkHold();
    return static_cast<IPlugView*>(editor);
}

// Component and controller are one object with one stream, so both calls restore everything; a
// host that makes both applies the same values twice.
tresult PLUGIN_API Tarrow::setComponentState(IBStream* stream) { return readState(stream); }
tresult PLUGIN_API Tarrow::setState(IBStream* stream) { return readState(stream); }
tresult PLUGIN_API Tarrow::getState(IBStream* stream) { return writeState(stream); }

}  // namespace VeskTarrow
