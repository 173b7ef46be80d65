// The plug-in object: audio component, audio processor, edit controller and
// the editor's host interface in one.
//
// Include this header before any other SDK controller header: the SDK's
// single-component base renames the controller's setState/getState to
// setEditorState/getEditorState while it includes them, which only works
// when it is the first to include them.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "engine/engine.h"
#include "params/params.h"
#include "params/uihost.h"
#include "public.sdk/source/vst/vstsinglecomponenteffect.h"

struct VeskWindow;

namespace VeskTarrow {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Fixed class id of the one registered class.
extern const ::Steinberg::FUID kTarrowClassId;

class TarrowParameter : public Parameter {
public:
    explicit TarrowParameter(int32_t index);

    void toString(ParamValue normalized, String128 string) const SMTG_OVERRIDE;
    bool fromString(const TChar* string, ParamValue& normalized) const SMTG_OVERRIDE;
    ParamValue toPlain(ParamValue normalized) const SMTG_OVERRIDE;
    ParamValue toNormalized(ParamValue plain) const SMTG_OVERRIDE;

    int32_t index;
};

class Tarrow : public SingleComponentEffect, public zovador::UiHost {
public:
    Tarrow();
    ~Tarrow() SMTG_OVERRIDE;

    static FUnknown* create(void*);

    // plug-in base
    tresult PLUGIN_API initialize(FUnknown* context) SMTG_OVERRIDE;
    tresult PLUGIN_API terminate() SMTG_OVERRIDE;

    // component
    int32 PLUGIN_API getBusCount(MediaType type, BusDirection dir) SMTG_OVERRIDE;
    tresult PLUGIN_API getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo& bus) SMTG_OVERRIDE;
    tresult PLUGIN_API activateBus(MediaType type, BusDirection dir, int32 index, TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API setActive(TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API setState(IBStream* stream) SMTG_OVERRIDE;
    tresult PLUGIN_API getState(IBStream* stream) SMTG_OVERRIDE;

    // audio processor
    tresult PLUGIN_API setBusArrangements(SpeakerArrangement* inputs, int32 numIns,
                                          SpeakerArrangement* outputs, int32 numOuts) SMTG_OVERRIDE;
    tresult PLUGIN_API getBusArrangement(BusDirection dir, int32 index,
                                         SpeakerArrangement& arr) SMTG_OVERRIDE;
    tresult PLUGIN_API canProcessSampleSize(int32 symbolicSampleSize) SMTG_OVERRIDE;
    uint32 PLUGIN_API getLatencySamples() SMTG_OVERRIDE;
    tresult PLUGIN_API setupProcessing(ProcessSetup& setup) SMTG_OVERRIDE;
    tresult PLUGIN_API setProcessing(TBool state) SMTG_OVERRIDE;
    tresult PLUGIN_API process(ProcessData& data) SMTG_OVERRIDE;
    uint32 PLUGIN_API getTailSamples() SMTG_OVERRIDE;

    // edit controller
    tresult PLUGIN_API setComponentState(IBStream* stream) SMTG_OVERRIDE;
    ParamValue PLUGIN_API getParamNormalized(ParamID id) SMTG_OVERRIDE;
    tresult PLUGIN_API setParamNormalized(ParamID id, ParamValue value) SMTG_OVERRIDE;
    IPlugView* PLUGIN_API createView(FIDString name) SMTG_OVERRIDE;

    // The controller's setState / getState (renamed by the SDK to keep them
    // apart from the component's); all read and write the same stream.
    tresult PLUGIN_API setEditorState(IBStream* stream) SMTG_OVERRIDE { return readState(stream); }
    tresult PLUGIN_API getEditorState(IBStream* stream) SMTG_OVERRIDE { return writeState(stream); }

    // zovador::UiHost
    double uiGet(unsigned id) override;
    void uiBegin(unsigned id) override;
    void uiSet(unsigned id, double normalized) override;
    void uiEnd(unsigned id) override;
    double uiMakeupDb() const override;
    void uiSetMakeupDb(double db) override;
    void uiRestoreMakeup(double makeupNormalized, double extensionNormalized) override;
    void uiNotify(unsigned id) override;
    uint32_t uiRetain() override;
    uint32_t uiRelease() override;
    double uiMeterDb() override;
    bool uiExternalSidechainActive() const override;

    // Audio path (plugin/tarrow_run.cpp). configure hands `applied` to the
    // engine and asks the host for a restart when the latency changed; run
    // is the host's side of a block; frame and advanceGain are the engine's.
    bool configure();
    tresult run(ProcessData& data);
    void frame(double& left, double& right, double keyLeft, double keyRight, int framesLeft);
    double advanceGain(double detector);

    // latency restart requests
    void postRestart();
    static intptr_t dispatchProc(VeskWindow* window, uint32_t message, uintptr_t wordParam,
                                 intptr_t longParam);

    OBJ_METHODS(Tarrow, SingleComponentEffect)

    // Bit values of busFlags.
    static constexpr uint32_t keyArranged = 1;
    static constexpr uint32_t keyActive = 2;

    // A well-formed bus description (counts within the declared buses, arrays
    // present where counts are non-zero) in which every bus has no channel.
    bool carriesNoAudio(const ProcessData& data) const;

    tresult readState(IBStream* stream);
    tresult writeState(IBStream* stream);

    // Mailbox protocol.
    void writeSlot(int index, double value);

    // The make-up pair (slots 1 and 12) as one consistent pair, with the slot
    // counters seen before the values (1, odd, when the pair came from
    // makeupSaved during a restore).
    struct MakeupPair {
        double makeup = 0.0;
        double extension = 0.0;
        uint64_t seq1 = 1;
        uint64_t seq12 = 1;
    };
    // Up to `attempts` tries; never waits. True when one saw a consistent
    // pair, which is then in `pair`; otherwise `pair` is left as it was.
    bool readMakeupPair(MakeupPair& pair, int attempts) const;

    // --- shared state --------------------------------------------------------
    std::atomic<double> mailbox[zovador::kParamCount];
    std::atomic<uint64_t> mailboxSeq[zovador::kParamCount];
    std::atomic<uint64_t> makeupSeq{0};
    // Written before makeupSeq turns odd, read while it is odd.
    std::atomic<double> makeupSaved[2];
    mutable double lastMakeupDb = 0.0;
    double applied[zovador::kParamCount];
    std::atomic<uint32_t> busFlags{keyArranged};
    bool prepared = false;
    // Between a successful initialize and terminate; a second initialize is
    // refused so that buses and parameters are never added twice.
    bool initialized = false;
    // The editor's decoded artwork, shared by the process's editors: kept
    // from the first opening until terminate, so that opening again costs
    // only the view's own buffers.
    std::shared_ptr<const void> editorArtwork;

    // --- latency restart requests ---------------------------------------------
    std::atomic<VeskWindow*> dispatchWindow{nullptr};
    std::atomic<uint8_t> restartPending{0};
    std::atomic<uint8_t> restartPosted{0};
    std::atomic<uint8_t> closing{0};

    // --- engine ----------------------------------------------------------------
    // The audio engine: its settings and running state, the sample rate, the
    // main channel count, the latency and the meter reading. Only the audio
    // thread touches it while processing.
    Engine engine;

    // Dispatch window of this instance (plugin/restart.cpp).
    bool createDispatchWindow();
    void teardownDispatch();
    static void unregisterDispatchClass();
};

}  // namespace VeskTarrow
