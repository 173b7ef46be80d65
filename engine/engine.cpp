#include "engine/engine.h"

#include <cmath>

namespace VeskTarrow {

namespace {

// The dry delay ring: a power of two above the longest latency (65 samples
// at 4x and 44.1 kHz), so that positions wrap with a mask.
constexpr int kDryRing = 128;

// Input sample to the engine: not finite -> 0, clamped to +-1e6, so that no
// host buffer can put a NaN or an infinity into the envelopes or filters.
inline double sanitize(float s) {
    if (!std::isfinite(s)) return 0.0;
    if (s > 1000000.0f) s = 1000000.0f;
    if (s < -1000000.0f) s = -1000000.0f;
    return static_cast<double>(s);
}

}  // namespace

Engine::Engine() { generateCoefficients(48000.0); }

// --- preparation --------------------------------------------------------------------------

bool Engine::generateCoefficients(double rate) {
    // One design per bucket rather than per rate: the passband edge follows
    // 20 kHz at the doubled rate, and rates in one bucket share its filters.
    const int32_t bucket = rate < 48000.0 ? 44100 : (rate < 88200.0 ? 48000 : 88200);
    if (bucket == coefficientRate) return true;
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
    cascade.clear();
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
    for (auto& line : dryDelay)
        for (double& v : line) v = 0.0;
    dryWrite = 0;
}

bool Engine::prepare(double rate, int channels) {
    mainChannels = channels == 1 ? 1 : 2;
    const double previous = sampleRate;
    sampleRate = rate;
    retimeRamps(rate);
    if (!generateCoefficients(rate)) return false;
    // a new rate in the same bucket keeps the sets, but the filter state
    // holds samples of the old rate
    if (rate != previous) cascade.clear();
    return true;
}

void Engine::clearRunningState() {
    dynamics.clearState();
    gainDb = 0.0;
    lastGain = 1.0;
    cascade.clear();
    clearDryDelay();
    hpf.clearState();
}

// --- configuration ------------------------------------------------------------------------

bool Engine::configure(const double values[zovador::kParamCount]) {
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
        cascade.clear();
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
    if (latency > 0) {
        const int32_t p = dryWrite & (kDryRing - 1);
        dryDelay[0][p] = left;
        dryDelay[1][p] = right;
        const int32_t r = ((p - latency) % kDryRing + kDryRing) % kDryRing;
        dryL = dryDelay[0][r];
        dryR = dryDelay[1][r];
        dryWrite = (p + 1) & (kDryRing - 1);
    }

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
        // Stereo link: one model, updated left then right, each channel
        // getting the gain after its own update.
        const double gL = dynamics.update(hL);
        const double mL = makeupFactor * static_cast<double>(static_cast<float>(gL));
        double mR = mL;
        if (Stereo) {
            lastGain = dynamics.update(hR);
            mR = makeupFactor * static_cast<double>(static_cast<float>(lastGain));
        } else {
            lastGain = gL;
        }
        wetL = mL * left;
        wetR = mR * right;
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
        wetL = makeupFactor * static_cast<double>(out.left);
        wetR = makeupFactor * static_cast<double>(out.right);
    }
    // gain of the last update of this frame; the earlier ones are not read
    gainDb = VeskTarrowModel::exponentToDb(dynamics.exponent);

    left = mix * wetL + (1.0 - mix) * dryL;
    right = mix * wetR + (1.0 - mix) * dryR;

    hpf.endFrame();

    // Instantaneous reduction of the last update; the display does its own
    // ballistics. 40 dB bounds the scale (the model stops near 28.3 dB).
    const double reduction = gainDb > 0.0 ? 0.0 : (-gainDb < 40.0 ? 0.0 - gainDb : 40.0);
    meterDb.store(reduction, std::memory_order_relaxed);
}

void Engine::frame(double& left, double& right, double keyLeft, double keyRight, int framesLeft) {
    if (mainChannels == 2)
        processFrame<true>(left, right, keyLeft, keyRight, framesLeft);
    else
        processFrame<false>(left, right, keyLeft, keyRight, framesLeft);
}

// --- frames of a block -------------------------------------------------------------------------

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
    uint64_t quiet = silence;
    for (int i = first; i < end; ++i) {
        double left = inL ? sanitize(inL[i]) : 0.0;
        double right = Stereo ? (inR ? sanitize(inR[i]) : 0.0) : left;
        const double keyLeft = keyL ? sanitize(keyL[i]) : 0.0;
        const double keyRight = keyR ? sanitize(keyR[i]) : 0.0;
        processFrame<Stereo>(left, right, keyLeft, keyRight, blockFrames - i);
        const float l = static_cast<float>(left);
        outL[i] = l;
        if (l != 0.0f) quiet &= ~uint64_t(1);
        if (Stereo) {
            const float r = static_cast<float>(right);
            outR[i] = r;
            if (r != 0.0f) quiet &= ~uint64_t(2);
        }
    }
    return quiet;
}

uint64_t Engine::process(const float* const* in, float* const* out, const float* const* key, int keyChannels,
                         int first, int end, int blockFrames, uint64_t silence) {
    if (mainChannels == 2)
        return processFrames<true>(in, out, key, keyChannels, first, end, blockFrames, silence);
    return processFrames<false>(in, out, key, keyChannels, first, end, blockFrames, silence);
}

}  // namespace VeskTarrow
