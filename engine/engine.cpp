#include "engine/engine.h"

#include <cmath>
#include <cstddef>
#include <cstring>
#include <type_traits>

#include "engine/engine_frames.h"

namespace VeskTarrow {

using namespace frames;

Engine::Engine() {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2")) loopSet = InstructionSet::avx2;
    wideDecay = __builtin_cpu_supports("avx512f");
    generateCoefficients(48000.0);
}

// --- preparation --------------------------------------------------------------------------

bool Engine::generateCoefficients(double rate) {
    // One design per bucket rather than per rate: the passband edge follows
    // 20 kHz at the doubled rate, and rates in one bucket share its filters.
    const int32_t bucket = rate < 48000.0 ? 44100 : (rate < 88200.0 ? 48000 : 88200);
    if (bucket == coefficientRate) return true;
    provedZeros.proved = false;
    // The second stage runs at twice the rate with half the relative band
    // edge; the 0.05 floor keeps the first set within 119 taps at 44.1 kHz.
    float c = 0.5f - 20000.0f / static_cast<float>(bucket);
    if (c < 0.05f) c = 0.05f;
    if (!cascade.coefficients[0].generate(c) || !cascade.coefficients[1].generate((c + 0.5f) * 0.5f)) {
        // the sets may be partly overwritten: no bucket is theirs any more
        coefficientRate = 0;
        return false;
    }
    coefficientRate = bucket;
    clearFilters();
    return true;
}

void Engine::retimeRamps(double rate) {
    // 2 ms for the new filter to settle before it is heard, 10 ms of fade
    const long warm = std::lround(0.002 * rate);
    const long fade = std::lround(0.01 * rate);
    hpf.warmup.retime(warm < 1 ? 1 : static_cast<int>(warm));
    hpf.fade.retime(fade < 1 ? 1 : static_cast<int>(fade));
}

void Engine::clearDryDelay() {
    provedZeros.proved = false;
    for (auto& pair : dryDelay)
        for (double& v : pair) v = 0.0;
    dryWrite = 0;
}

bool Engine::prepare(double rate, int channels) {
    provedZeros.proved = false;
    mainChannels = channels == 1 ? 1 : 2;
    const double previous = sampleRate;
    sampleRate = rate;
    retimeRamps(rate);
    if (!generateCoefficients(rate)) return false;
    // a new rate in the same bucket keeps the sets, but the filter state
    // holds samples of the old rate
    if (rate != previous) clearFilters();
    return true;
}

void Engine::clearRunningState() {
    provedZeros.proved = false;
    dynamics.clearState();
    gainDb = 0.0;
    lastGain = 1.0;
    clearFilters();
    clearDryDelay();
    hpf.clearState();
}

// --- configuration ------------------------------------------------------------------------

bool Engine::configure(const double values[zovador::kParamCount]) {
    // a frame of zeros proved to leave the state as it is was proved with
    // the settings before
    provedZeros.proved = false;
    makeupDb = zovador::makeupTotalDb(values[kMakeupGain], values[kMakeupExtension]);
    // the make-up factor of every model update, computed once here
    makeupFactor = std::pow(10.0, makeupDb / 20.0);

    // unclamped: a host that sends a value outside 0..1 gets what it asked for
    mix = values[kMix];

    // Oversampling position 0, 0.5 or 1 to factor 1, 2 or 4. 2u is rounded
    // half away from zero (0.25 is already 2x); a NaN fails both tests and
    // means off, an infinity is caught before lround could overflow.
    const double twice = 2.0 * values[kOversampling];
    long index = 0;
    if (twice >= 3.0)
        index = 2;
    else if (twice > 0.0)
        index = std::lround(twice);
    if (index > 2) index = 2;
    oversampling = index == 0 ? 1 : (index == 1 ? 2 : 4);

    // A NaN switch compares false and counts as off. The meter drops at once:
    // neither path below updates it until the next frame.
    compressorOut = values[kCompressor] >= 0.5;
    bypassed = values[kBypass] >= 0.5;
    if (compressorOut || bypassed) meterDb.store(0.0, std::memory_order_relaxed);

    // The model is updated at the oversampled rate (its coefficients are per
    // update), and gets the raw values: it snaps them to its own tables.
    zovador::configureApproved(dynamics, values[kThreshold], values[kRatio], values[kAttack],
                               values[kRelease], oversampling * sampleRate, mainChannels);

    // Filter state of another shape (stage count or lane count) means nothing
    // in the new one; the coefficient sets depend on the rate alone.
    const int stages = oversampling == 1 ? 0 : (oversampling == 2 ? 1 : 2);
    if (stages != cascade.stages || mainChannels != cascade.channels) {
        cascade.stages = stages;
        cascade.channels = mainChannels;
        clearFilters();
    }

    // The detector is filtered before it is oversampled, so the high-pass is
    // designed for the base rate. An unchanged set starts no transition.
    const double h = values[kSidechainHpf];
    if (h > 0.0 && std::isfinite(h))
        hpf.request(butterworthHighPass((h < 1.0 ? h : 1.0) * 165.0 + 20.0, sampleRate));
    else
        hpf.request(kHpfIdentity);

    // Delay of the oversampling path in base-rate samples. An interpolator
    // and a decimator of half order b delay by 4b + 2 samples at their own
    // rate: 2b0 + 1 at the base rate for one stage; the second stage adds
    // b1 + 0.5 and the alignment delay the remaining half sample.
    const int32_t half0 = cascade.coefficients[0].half;
    const int32_t half1 = cascade.coefficients[1].half;
    const int32_t latency = stages == 0 ? 0 : (stages == 1 ? 2 * half0 + 1 : 2 * half0 + half1 + 2);
    if (latency == latencySamples) return false;
    latencySamples = latency;
    // the delayed dry samples belong to the old delay
    clearDryDelay();
    return true;
}

// --- model update and frame ------------------------------------------------------------------

double Engine::advanceGain(double detector) {
    const double g = dynamics.update(detector);
    lastGain = g;
    gainDb = VeskTarrowModel::exponentToDb(dynamics.exponent);
    return makeupFactor * static_cast<double>(static_cast<float>(g));
}

template <bool Stereo>
inline void Engine::processFrame(double& left, double& right, double keyLeft, double keyRight,
                                 int framesLeft) {
    double dL, dR;
    if (keyInUse) {
        dL = keyLeft;
        dR = keyRight;
    } else {
        dL = left;
        dR = Stereo ? right : left;
    }

    // The dry path is delayed by the latency of the oversampling path, also
    // while bypassed or switched out, so that switching never jumps in time.
    double dryL = left, dryR = right;
    const int32_t latency = latencySamples;
    if (latency > 0) delayDry(dryDelay, dryWrite, latency, left, right, dryL, dryR);

    // Bypassed: the detector and the high-pass's chunk count stand still, so a
    // transition resumes where it stopped.
    if (bypassed) {
        left = dryL;
        right = dryR;
        meterDb.store(0.0, std::memory_order_relaxed);
        return;
    }

    hpf.beginFrame(framesLeft);
    const double hL = hpf.process(dL, 0);
    const double hR = Stereo ? hpf.process(dR, 1) : hL;

    // Switched out: the high-pass keeps running (and its chunks counting), so
    // that switching back in finds a settled filter; the model rests.
    if (compressorOut) {
        left = dryL;
        right = dryR;
        hpf.endFrame();
        meterDb.store(0.0, std::memory_order_relaxed);
        return;
    }

    double wetL, wetR;
    if (oversampling == 1) {
        wetWithoutOversampling<Stereo>(dynamics, makeupFactor, hL, hR, left, right, wetL, wetR, lastGain);
    } else {
        // The cascade runs in single precision and applies the gain without
        // make-up at the oversampled rate; the make-up follows after the
        // decimation.
        const float mainPair[2] = {static_cast<float>(left), static_cast<float>(right)};
        const float detectorPair[2] = {static_cast<float>(hL), static_cast<float>(hR)};
        double last = lastGain;
        const VeskTarrowTrueOS::Pair out =
            cascade.process(mainPair, detectorPair, [this, &last](float x, int) {
                last = dynamics.update(static_cast<double>(x));
                return static_cast<float>(last);
            });
        lastGain = last;
        wetL = wetOversampled(makeupFactor, out.left);
        wetR = wetOversampled(makeupFactor, out.right);
    }
    // gain of the last update of this frame; the earlier ones are not read
    gainDb = VeskTarrowModel::exponentToDb(dynamics.exponent);

    left = mixed(mix, wetL, 1.0 - mix, dryL);
    right = mixed(mix, wetR, 1.0 - mix, dryR);

    hpf.endFrame();

    // Instantaneous reduction of the last update; the display does its own
    // ballistics.
    meterDb.store(meterReading(gainDb), std::memory_order_relaxed);
}

void Engine::frame(double& left, double& right, double keyLeft, double keyRight, int framesLeft) {
    putFilterCopies();
    if (mainChannels == 2)
        processFrame<true>(left, right, keyLeft, keyRight, framesLeft);
    else
        processFrame<false>(left, right, keyLeft, keyRight, framesLeft);
}

// --- resting state -------------------------------------------------------------------------

void Engine::clearFilters() {
    provedZeros.proved = false;
    cascade.clear();
    paired.drop();
    acrossHistories.drop();
}

void Engine::putFilterCopies() {
    if (paired.anyOut()) paired.put(cascade);
    acrossHistories.put(cascade);
}

bool Engine::atRest() const {
    if (paired.anyOut()) return false;
    if (acrossHistories.out) return false;
    return restingBesideFilters() && filtersAtRest();
}

bool Engine::restingBesideFilters() const { return modelAtRest() && quietBesideModel(); }

bool Engine::modelAtRest() const {
    using VeskTarrowModel::kFeedbackCap;
    const VeskTarrowModel::SourceDynamics& d = dynamics;
    // a zero detector sample gives u = 0, leaves zero envelopes at zero and
    // the gain at exactly 1, so the detector gain becomes the input gain
    const double restingFeedback = d.inputGain < kFeedbackCap ? d.inputGain : kFeedbackCap;
    // (+0 exactly: a negative zero envelope would become +0 on the next update)
    return positiveZero(d.envelope) && positiveZero(d.fastEnvelope) && positiveZero(d.slowEnvelope) &&
           d.feedbackGain == restingFeedback;
}

bool Engine::modelDecays() const {
    const VeskTarrowModel::SourceDynamics& d = dynamics;
    // a zero detector sample reads 0 whatever the (finite) feedback gain, and
    // a positive threshold makes that u = 0; each envelope at or below 0
    // then steps by e - c e with its rising coefficient c in 0..1
    auto inRange = [](double e) { return e >= -1e7 && e <= 0.0; };
    auto share = [](double c) { return c >= 0.0 && c <= 1.0; };
    return d.threshold > 0.0 && std::isfinite(d.feedbackGain) && d.feedbackGain >= 0.0 &&
           inRange(d.envelope) && inRange(d.fastEnvelope) && inRange(d.slowEnvelope) &&
           share(d.envelopeCoef[1]) && share(d.fastCoef[1]) && share(d.slowCoef);
}

bool Engine::factorsKeepZeros() const {
    // zero wet and dry samples mix to zeros only with finite factors
    return std::isfinite(mix) && std::isfinite(makeupFactor) && !hpf.running && !hpf.pendingChange;
}

bool Engine::quietBesideModel() const {
    if (!factorsKeepZeros()) return false;
    const HpfSlot& slot = hpf.slots[hpf.active];
    if (!slot.identity)
        for (const HpfSection& section : slot.sections)
            if (!positiveZero(section.s1) || !positiveZero(section.s2)) return false;
    return latencySamples <= 0 || allZeroBytes(dryDelay, sizeof dryDelay);
}

bool Engine::filtersAtRest() const {
    if (cascade.stages > 0) {
        if (cascade.stages == 2 && !allZeroBytes(cascade.align, sizeof cascade.align)) return false;
        for (int s = 0; s < cascade.stages; ++s)
            if (!allZeroBytes(&cascade.state[s], offsetof(VeskTarrowTrueOS::StageState, upPos))) return false;
    }
    return true;
}

void Engine::countChunks(int first, int end, int blockFrames) {
    // beginFrame and endFrame of frames first..end-1, as frame by frame
    int i = first;
    while (i < end) {
        if (hpf.chunkLeft == 0) hpf.chunkLeft = blockFrames - i < 128 ? blockFrames - i : 128;
        const int k = hpf.chunkLeft > 0 && hpf.chunkLeft < end - i ? hpf.chunkLeft : end - i;
        hpf.chunkLeft -= k;
        i += k;
    }
    if (end > first) hpf.weight = 1.0;
}

void Engine::advanceCounters(int first, int end, int blockFrames) {
    const int n = end - first;
    countChunks(first, end, blockFrames);
    // the ring positions of the cascade (its contents stay zero)
    for (int s = 0; s < cascade.stages; ++s) {
        VeskTarrowTrueOS::StageState& st = cascade.state[s];
        const int half = cascade.coefficients[s].half;
        const int window = 2 * half + 2;
        const int pushes = s == 0 ? n : 2 * n;
        st.upPos = static_cast<int>((st.upPos + static_cast<long>(pushes)) % window);
        st.downPos = static_cast<int>((st.downPos + static_cast<long>(pushes)) % window);
        // oddIndex counts down from half to 0 and wraps
        const int turn = half + 1;
        st.oddIndex = static_cast<int>(((st.oddIndex - static_cast<long>(pushes)) % turn + turn) % turn);
    }
    if (latencySamples > 0) dryWrite = (dryWrite + n) & (kDryRing - 1);
}

void Engine::restFrames(int first, int end, int blockFrames) {
    if (end <= first) return;
    advanceCounters(first, end, blockFrames);
    dynamics.exponent = 0.0;
    lastGain = 1.0;
    gainDb = 0.0;
    meterDb.store(0.0, std::memory_order_relaxed);
}

namespace {

// Frame i's output in single precision, and the silence flags without the
// channels it leaves heard.
template <bool Stereo>
inline uint64_t storeFrame(float* outL, float* outR, int i, double left, double right, uint64_t quiet) {
    const float l = static_cast<float>(left);
    outL[i] = l;
    if (l != 0.0f) quiet &= ~uint64_t(1);
    if (Stereo) {
        const float r = static_cast<float>(right);
        outR[i] = r;
        if (r != 0.0f) quiet &= ~uint64_t(2);
    }
    return quiet;
}

}  // namespace

void Engine::decayFrames(int first, int end, int blockFrames) {
    if (end <= first) return;
    advanceCounters(first, end, blockFrames);
    // every update of these frames has a zero detector sample: all but the
    // last move only the envelopes, the last is the whole update
    const long updates = static_cast<long>(end - first) * oversampling * mainChannels;
    if (loopSet >= InstructionSet::avx2 && wideDecay)
        decayEnvelopesAvx512(dynamics, updates - 1, decaySteps);
    else if (loopSet >= InstructionSet::avx2)
        decayEnvelopesAvx2(dynamics, updates - 1, decaySteps);
    else
        decayEnvelopesInTurn(dynamics, updates - 1);
    lastGain = dynamics.update(0.0);
    gainDb = VeskTarrowModel::exponentToDb(dynamics.exponent);
    meterDb.store(meterReading(gainDb), std::memory_order_relaxed);
}

// True when every filter value, delayed sample and high-pass state that a
// frame reads is a zero (of either sign) and each ring repeats itself with
// the period of its pushes per frame, so that no frame reads a ring at
// another phase than the frame before; z gets the values.
bool Engine::zeroState(ZeroState& z) const {
    int k = 0;
    // the next part gets the pattern
    auto repeats = [&z, &k](const void* p, size_t bytes, size_t pattern) {
        __m128i row[2];
        if (!zerosRepeat(p, bytes, pattern, row)) return false;
        _mm_store_si128(reinterpret_cast<__m128i*>(z.words[k]), row[0]);
        _mm_store_si128(reinterpret_cast<__m128i*>(z.words[k] + 4), row[1]);
        ++k;
        return true;
    };
    const VeskTarrowTrueOS::Cascade& c = cascade;
    for (int s = 0; s < c.stages; ++s) {
        const VeskTarrowTrueOS::StageState& st = c.state[s];
        const size_t window = 2 * static_cast<size_t>(c.coefficients[s].half) + 2;
        // the second stage pushes two samples per frame: its rings may
        // alternate, as its input does, where their length is even
        const size_t pushes = s == 0 ? 1 : 2;
        // the rings hold their window twice over; the interpolator's rows
        // are of four lanes in stereo, of two in mono (upPairs)
        const size_t upRow = c.channels == 2 ? sizeof st.up[0] : sizeof st.upPairs()[0];
        const size_t mainRow = sizeof st.down[0];
        const size_t odd = window / 2;  // b + 1 rows
        if (!repeats(st.up, 2 * window * upRow, pushes * upRow) ||
            !repeats(st.down, 2 * window * mainRow, pushes * mainRow) ||
            !repeats(st.odd, odd * mainRow, (odd % pushes == 0 ? pushes : 1) * mainRow))
            return false;
    }
    // the alignment delay and the high-pass sections are shift registers
    if (c.stages == 2 && !repeats(c.align, sizeof c.align, sizeof c.align)) return false;
    if (latencySamples > 0 && !repeats(dryDelay, sizeof dryDelay, sizeof dryDelay[0])) return false;
    const HpfSlot& slot = hpf.slots[hpf.active];
    static_assert(offsetof(HpfSection, s2) == offsetof(HpfSection, s1) + sizeof(double),
                  "s1, s2 side by side");
    if (!slot.identity)
        for (int ch = 0; ch < mainChannels; ++ch)
            if (!repeats(&slot.sections[ch].s1, 2 * sizeof(double), 2 * sizeof(double))) return false;
    // the parts not in use stay 0
    for (; k < kZeroParts; ++k)
        for (uint32_t& w : z.words[k]) w = 0;
    return true;
}

template <bool Stereo>
int Engine::steadyZeroFrames(const float* inL, const float* inR, const float* keyL, const float* keyR,
                             float* outL, float* outR, int first, int end, int blockFrames, uint64_t& quiet) {
    // the first frame's samples, the pattern the frames after it must repeat
    const uint32_t bits[4] = {inL ? bitsOf(inL[first]) : 0u, Stereo && inR ? bitsOf(inR[first]) : 0u,
                              keyL ? bitsOf(keyL[first]) : 0u, keyR ? bitsOf(keyR[first]) : 0u};
    if (((bits[0] | bits[1] | bits[2] | bits[3]) & 0x7fffffffu) != 0 || !factorsKeepZeros()) return 0;
    putFilterCopies();
    ZeroState now;
    if (!zeroState(now)) return 0;

    // Every value a frame computes from these zeros is a zero, whose sign
    // depends on the signs of the zeros it comes from, not on the model's
    // gain (above 0) or on a ring position (each ring repeating with the
    // period of its pushes). When one frame leaves every value as it found
    // it, so does each frame after it with the same samples, and each gives
    // the same output; the model sees zero detector samples, whatever their
    // sign. The proof holds until the settings change.
    SteadyZeros& p = provedZeros;
    const bool proved = p.proved && p.keyInUse == keyInUse && std::memcmp(p.bits, bits, sizeof bits) == 0 &&
                        std::memcmp(&p.state, &now, sizeof now) == 0;
    int from = first;
    if (!proved) {
        if (end - first < 2) return 0;
        // the first frame in full, and whether it left the state as it was
        quiet =
            framesOneByOne<Stereo>(inL, inR, keyL, keyR, outL, outR, first, first + 1, blockFrames, quiet);
        ZeroState after;
        if (!zeroState(after) || std::memcmp(&now, &after, sizeof now) != 0) return 1;
        p.proved = true;
        p.keyInUse = keyInUse;
        std::memcpy(p.bits, bits, sizeof bits);
        p.out[0] = outL[first];
        p.out[1] = Stereo ? outR[first] : 0.0f;
        p.state = now;
        from = first + 1;
    }
    const bool rests = modelAtRest();
    if (!rests && !modelDecays()) return from - first;
    const int n = repeatRun<false>(inL, Stereo ? inR : nullptr, keyL, keyR, from, end, bits);
    if (rests)
        restFrames(from, from + n, blockFrames);
    else
        decayFrames(from, from + n, blockFrames);
    // zeros: the silence flags stay as they are
    for (int i = from; i < from + n; ++i) outL[i] = p.out[0];
    if (Stereo)
        for (int i = from; i < from + n; ++i) outR[i] = p.out[1];
    return from - first + n;
}

// --- frames of a block -------------------------------------------------------------------------

template <bool Stereo>
uint64_t Engine::compressFrames(const float* inL, const float* inR, const float* keyL, const float* keyR,
                                float* outL, float* outR, int first, int end, int blockFrames,
                                uint64_t quiet) {
    // Settings are fixed for the run of frames and the model's state lives in
    // a local copy, so that it stays in registers; the arithmetic is that of
    // processFrame step by step.
    VeskTarrowModel::SourceDynamics d = dynamics;
    const double makeup = makeupFactor;
    const double wetShare = mix;
    const double dryShare = 1.0 - mix;
    const bool useKey = keyInUse;
    const int32_t latency = latencySamples;
    double last = lastGain;
    int32_t write = dryWrite;
    // With no high-pass change running or waiting, the active slot filters
    // the whole run: its two sections in locals, the chunk count afterwards.
    const bool steady = !hpf.running && !hpf.pendingChange;
    HpfSlot& slot = hpf.slots[hpf.active];
    const bool through = slot.identity;
    HpfSection sectionL = slot.sections[0], sectionR = slot.sections[1];
    for (int i = first; i < end; ++i) {
        double left = inL ? sanitize(inL[i]) : 0.0;
        double right = Stereo ? (inR ? sanitize(inR[i]) : 0.0) : left;
        double dL, dR;
        if (useKey) {
            dL = keyL ? sanitize(keyL[i]) : 0.0;
            dR = keyR ? sanitize(keyR[i]) : 0.0;
        } else {
            dL = left;
            dR = Stereo ? right : left;
        }

        double dryL = left, dryR = right;
        if (latency > 0) delayDry(dryDelay, write, latency, left, right, dryL, dryR);

        double hL, hR;
        if (steady) {
            hL = through ? dL : sectionL.step(dL);
            hR = Stereo ? (through ? dR : sectionR.step(dR)) : hL;
        } else {
            hpf.beginFrame(blockFrames - i);
            hL = hpf.process(dL, 0);
            hR = Stereo ? hpf.process(dR, 1) : hL;
        }

        double wetL, wetR;
        wetWithoutOversampling<Stereo>(d, makeup, hL, hR, left, right, wetL, wetR, last);
        left = mixed(wetShare, wetL, dryShare, dryL);
        right = mixed(wetShare, wetR, dryShare, dryR);

        if (!steady) hpf.endFrame();

        quiet = storeFrame<Stereo>(outL, outR, i, left, right, quiet);
    }
    if (steady && end > first) {
        slot.sections[0] = sectionL;
        slot.sections[1] = sectionR;
        countChunks(first, end, blockFrames);
    }
    if (end > first) finishRun(d, last, write);
    return quiet;
}

bool Engine::detectorRepeatsMain() const {
    if (keyInUse || hpf.running || hpf.pendingChange || !hpf.slots[hpf.active].identity) return false;
    // histories out go back mirrored if they were last run with the detector
    // the main signal, or their detector windows equal the main ones
    if (acrossHistories.out) return acrossHistories.detectorRepeatsMain(cascade);
    for (int s = 0; s < cascade.stages; ++s) {
        // a copy out was last run with the detector the main signal, and
        // comes back mirrored
        if (paired.upOut[s]) continue;
        const VeskTarrowTrueOS::StageState& state = cascade.state[s];
        const int rows = 2 * (2 * cascade.coefficients[s].half + 2);
        if (!(mainChannels == 2 ? state.upMirrored(rows) : state.upPairsMirrored(rows))) return false;
    }
    return true;
}

LoopInstance Engine::chooseLoop() const {
    const auto channels = static_cast<int8_t>(mainChannels);
    if (bypassed || compressorOut) return {BlockLoop::frameByFrame, channels};
    const auto stages = static_cast<int8_t>(cascade.stages);
    const bool steady = !hpf.running && !hpf.pendingChange;
    if (stages == 0) {
        // a high-pass change in mono: the portable loop
        if (channels == 1 && !steady) return {BlockLoop::plainPortable, channels};
        if (loopSet >= InstructionSet::avx2) return {BlockLoop::plainAvx2, channels};
        return {BlockLoop::plainSse2, channels};
    }
    const bool mirrored = detectorRepeatsMain();
    if (loopSet < InstructionSet::avx2)
        return {mirrored ? BlockLoop::pipelinedDetectorIsMainSse2 : BlockLoop::pipelinedSse2, channels,
                stages};
    // the orders fixed where they are the 44.1 and 48 kHz buckets'
    const bool fixed1 = stages == 1 || cascade.coefficients[1].half == kFixedSecondHalf;
    const int order0 = cascade.coefficients[0].half;
    const bool fixed0 = order0 == kFixedFirstHalves[0] || order0 == kFixedFirstHalves[1];
    const auto b1 = static_cast<int8_t>(stages == 2 ? kFixedSecondHalf : 0);
    const auto b0 = static_cast<int8_t>(order0);
    if (mirrored || steady) {
        const BlockLoop across = mirrored ? BlockLoop::acrossAvx2 : BlockLoop::acrossOwnDetectorAvx2;
        if (fixed1 && fixed0) return {across, channels, stages, b1, b0};
        return {across, channels, stages};
    }
    if (fixed1) {
        if (channels == 1 && fixed0) return {BlockLoop::pipelinedAvx2, channels, stages, b1, b0};
        if (channels == 2 && stages == 2) return {BlockLoop::pipelinedAvx2, channels, stages, b1};
    }
    return {BlockLoop::pipelinedAvx2, channels, stages};
}

template <bool Stereo, int Stages, bool OwnDetector>
uint64_t Engine::acrossOf(bool firstFixed, bool firstA, const float* inL, const float* inR, const float* keyL,
                          const float* keyR, float* outL, float* outR, int first, int end, int blockFrames,
                          uint64_t quiet) {
    constexpr int kB1 = Stages == 2 ? kFixedSecondHalf : 0;
    if (firstFixed && firstA)
        return acrossFrames<Stereo, Stages, OwnDetector, kB1, kFixedFirstHalves[0]>(
            inL, inR, keyL, keyR, outL, outR, first, end, blockFrames, quiet);
    if (firstFixed)
        return acrossFrames<Stereo, Stages, OwnDetector, kB1, kFixedFirstHalves[1]>(
            inL, inR, keyL, keyR, outL, outR, first, end, blockFrames, quiet);
    return acrossFrames<Stereo, Stages, OwnDetector, 0, 0>(inL, inR, keyL, keyR, outL, outR, first, end,
                                                           blockFrames, quiet);
}

template <bool Stereo, int Stages>
uint64_t Engine::runOversampled(const LoopInstance& loop, const float* inL, const float* inR,
                                const float* keyL, const float* keyR, float* outL, float* outR, int first,
                                int end, int blockFrames, uint64_t quiet) {
    // every loop but the one across time works on the rings
    const bool across = loop.loop == BlockLoop::acrossAvx2 || loop.loop == BlockLoop::acrossOwnDetectorAvx2;
    if (!across) acrossHistories.put(cascade);
    const bool firstFixed = loop.fixedFirstHalf != 0;
    const bool firstA = loop.fixedFirstHalf == kFixedFirstHalves[0];
    if (across) {
        if (loop.loop == BlockLoop::acrossAvx2)
            return acrossOf<Stereo, Stages, false>(firstFixed, firstA, inL, inR, keyL, keyR, outL, outR,
                                                   first, end, blockFrames, quiet);
        return acrossOf<Stereo, Stages, true>(firstFixed, firstA, inL, inR, keyL, keyR, outL, outR, first,
                                              end, blockFrames, quiet);
    }
    switch (loop.loop) {
        case BlockLoop::pipelinedAvx2:
            if constexpr (!Stereo) {
                constexpr int kB1 = Stages == 2 ? kFixedSecondHalf : 0;
                if (firstFixed && firstA)
                    return pipelinedFrames<Avx2Loops, false, Stages, false, kB1, kFixedFirstHalves[0]>(
                        inL, inR, keyL, keyR, outL, outR, first, end, blockFrames, quiet);
                if (firstFixed)
                    return pipelinedFrames<Avx2Loops, false, Stages, false, kB1, kFixedFirstHalves[1]>(
                        inL, inR, keyL, keyR, outL, outR, first, end, blockFrames, quiet);
            } else if constexpr (Stages == 2) {
                if (loop.fixedSecondHalf != 0)
                    return pipelinedFrames<Avx2Loops, true, 2, false, kFixedSecondHalf, 0>(
                        inL, inR, keyL, keyR, outL, outR, first, end, blockFrames, quiet);
            }
            return pipelinedFrames<Avx2Loops, Stereo, Stages, false, 0, 0>(inL, inR, keyL, keyR, outL, outR,
                                                                           first, end, blockFrames, quiet);
        case BlockLoop::pipelinedDetectorIsMainSse2:
            return pipelinedFrames<Sse2Loops, Stereo, Stages, true>(inL, inR, keyL, keyR, outL, outR, first,
                                                                    end, blockFrames, quiet);
        default:
            return pipelinedFrames<Sse2Loops, Stereo, Stages, false>(inL, inR, keyL, keyR, outL, outR, first,
                                                                     end, blockFrames, quiet);
    }
}

template <bool Stereo>
uint64_t Engine::runLoop(const LoopInstance& loop, const float* inL, const float* inR, const float* keyL,
                         const float* keyR, float* outL, float* outR, int first, int end, int blockFrames,
                         uint64_t quiet) {
    switch (loop.loop) {
        case BlockLoop::frameByFrame:
            return framesOneByOne<Stereo>(inL, inR, keyL, keyR, outL, outR, first, end, blockFrames, quiet);
        case BlockLoop::plainPortable:
            return compressFrames<Stereo>(inL, inR, keyL, keyR, outL, outR, first, end, blockFrames, quiet);
        case BlockLoop::plainAvx2:
            if (Stereo)
                return stereoFrames<Avx2Loops>(inL, inR, keyL, keyR, outL, outR, first, end, blockFrames,
                                               quiet);
            return monoFrames<Avx2Loops>(inL, keyL, outL, first, end, blockFrames, quiet);
        case BlockLoop::plainSse2:
            if (Stereo)
                return stereoFrames<Sse2Loops>(inL, inR, keyL, keyR, outL, outR, first, end, blockFrames,
                                               quiet);
            return monoFrames<Sse2Loops>(inL, keyL, outL, first, end, blockFrames, quiet);
        default:
            if (loop.stages == 1)
                return runOversampled<Stereo, 1>(loop, inL, inR, keyL, keyR, outL, outR, first, end,
                                                 blockFrames, quiet);
            return runOversampled<Stereo, 2>(loop, inL, inR, keyL, keyR, outL, outR, first, end, blockFrames,
                                             quiet);
    }
}

template <bool Stereo>
uint64_t Engine::framesOneByOne(const float* inL, const float* inR, const float* keyL, const float* keyR,
                                float* outL, float* outR, int first, int end, int blockFrames,
                                uint64_t quiet) {
    // the frame-by-frame path works on the rings
    if (first < end) putFilterCopies();
    for (int i = first; i < end; ++i) {
        double left = inL ? sanitize(inL[i]) : 0.0;
        double right = Stereo ? (inR ? sanitize(inR[i]) : 0.0) : left;
        const double keyLeft = keyL ? sanitize(keyL[i]) : 0.0;
        const double keyRight = keyR ? sanitize(keyR[i]) : 0.0;
        processFrame<Stereo>(left, right, keyLeft, keyRight, blockFrames - i);
        quiet = storeFrame<Stereo>(outL, outR, i, left, right, quiet);
    }
    return quiet;
}

template <bool Stereo>
uint64_t Engine::processFrames(const float* const* in, float* const* out, const float* const* key,
                               int keyChannels, int first, int end, int blockFrames, uint64_t silence) {
    // channel pointers once per run of frames; a missing channel reads as 0
    const float* inL = in ? in[0] : nullptr;
    const float* inR = Stereo && in ? in[1] : nullptr;
    const float* keyL = nullptr;
    const float* keyR = nullptr;
    if (keyInUse && key) {
        keyL = key[0];
        // a mono key feeds both detectors; a mono main reads the key's first
        keyR = key[Stereo && keyChannels == 2 ? 1 : 0];
    }
    float* const outL = out[0];
    float* const outR = Stereo ? out[1] : nullptr;

    // Leading frames of exact zeros on a resting state give exact zeros and
    // leave the state at rest (the filters' part of it read from the rings,
    // the loops' copies put back once the rest is).
    // The same frames on a state at rest but for the model's envelopes come
    // out as exact zeros too and leave the rest of the state as it is; only
    // the envelopes' steps are computed.
    BlockLoop quiet = BlockLoop::none;
    if (!bypassed && !compressorOut && first < end && zeroRun(inL, inR, keyL, keyR, first, first + 1) > 0 &&
        quietBesideModel()) {
        const bool modelRests = modelAtRest();
        if (modelRests || modelDecays()) {
            putFilterCopies();
            if (filtersAtRest()) {
                const int n = zeroRun(inL, inR, keyL, keyR, first, end);
                if (modelRests) {
                    restFrames(first, first + n, blockFrames);
                    quiet = BlockLoop::restingZeros;
                } else {
                    decayFrames(first, first + n, blockFrames);
                    quiet = BlockLoop::decayingZeros;
                }
                for (int i = first; i < first + n; ++i) outL[i] = 0.0f;
                if (Stereo)
                    for (int i = first; i < first + n; ++i) outR[i] = 0.0f;
                first += n;
            }
        }
    }
    // Frames of zeros of either sign on a state of zeros that they leave as
    // it is come out as the first of them, which is computed in full unless
    // it was proved before.
    if (!bypassed && !compressorOut && first < end) {
        const int n =
            steadyZeroFrames<Stereo>(inL, inR, keyL, keyR, outL, outR, first, end, blockFrames, silence);
        if (n > 0) quiet = BlockLoop::steadyZeros;
        first += n;
    }
    if (first >= end) {
        lastLoop = {quiet, static_cast<int8_t>(mainChannels)};
        return silence;
    }
    lastLoop = chooseLoop();
    return runLoop<Stereo>(lastLoop, inL, inR, keyL, keyR, outL, outR, first, end, blockFrames, silence);
}

uint64_t Engine::process(const float* const* in, float* const* out, const float* const* key, int keyChannels,
                         int first, int end, int blockFrames, uint64_t silence) {
    if (mainChannels == 2)
        return processFrames<true>(in, out, key, keyChannels, first, end, blockFrames, silence);
    return processFrames<false>(in, out, key, keyChannels, first, end, blockFrames, silence);
}

}  // namespace VeskTarrow
