// The audio engine of the plug-in object: configuration from parameter values,
// the block processor, the sample frame and the model update.
#include <climits>
#include <cmath>

#include "plugin/tarrow.h"
#include "pluginterfaces/vst/ivstparameterchanges.h"

namespace VeskTarrow {

namespace {

// A power of two, since processFrame wraps its write index by masking with kDryRing - 1. The
// latency must stay below it, or the delayed read would come round to newer samples.
constexpr int kDryRing = 128;

// Input sample to the engine: not finite -> 0, clamped to +-1e6.
inline double sanitize(float s) {
    // Infinity ends as 0 and not at the limit, because this test comes before the clamps; NaN
    // would pass both clamps unchanged.
    if (!std::isfinite(s)) return 0.0;
    if (s > 1000000.0f) s = 1000000.0f;
    if (s < -1000000.0f) s = -1000000.0f;
    return static_cast<double>(s);
}


}  // namespace

// --- construction, setup and activation steps ------------------------------------------

bool Tarrow::generateCoefficients(double rate) {
    // Rates share three buckets, so going from 88200 to 96000 keeps the sets and the cascade's
    // history.
    const int32_t bucket = rate < 48000.0 ? 44100 : (rate < 88200.0 ? 48000 : 88200);
    if (bucket == coefficientRate) return true;
    // Bucket 48000 gives c = 0.5 - 0.4167 = 0.0833 and 0.2917 for the second set; bucket 44100
    // gives 0.0465, which is raised to 0.05.
    float c = 0.5f - 20000.0f / static_cast<float>(bucket);
    if (c < 0.05f) c = 0.05f;
    // The second set is not generated when the first fails. With coefficientRate at 0 no bucket
    // matches, so the next call generates both again.
    if (!cascade.coefficients[0].generate(c) || !cascade.coefficients[1].generate((c + 0.5f) * 0.5f)) {
        // the sets may be partly overwritten: no bucket is theirs any more
        coefficientRate = 0;
        return false;
    }
    coefficientRate = bucket;
    // History filtered with the old sets must not run on into the new ones. The latency is derived
    // from the sets' half values in configure, so it follows a new set only when configure runs
    // next.
    cascade.clear();
    return true;
}

void Tarrow::retimeRamps(double rate) {
    const long warm = std::lround(0.002 * rate);
    const long fade = std::lround(0.01 * rate);
    // At 44100 these are 88 and 441 frames; a very low rate still gets at least one.
    hpf.warmup.retime(warm < 1 ? 1 : static_cast<int>(warm));
    hpf.fade.retime(fade < 1 ? 1 : static_cast<int>(fade));
}

void Tarrow::clearDryDelay() {
    for (auto& line : dryDelay)
        for (double& v : line) v = 0.0;
    dryWrite = 0;
}

// Resets signal history only: applied values, coefficients and latency stay. A lastGain of 1.0 and
// a gainDb of 0.0 both mean no reduction, so the two agree.
void Tarrow::clearRunningState() {
    dynamics.clearState();
    gainDb = 0.0;
    lastGain = 1.0;
    cascade.clear();
    clearDryDelay();
    hpf.clearState();
}

// --- configuration ------------------------------------------------------------------------

bool Tarrow::configure() {
    // 1. make-up gain
    makeupDb = zovador::makeupTotalDb(applied[kMakeupGain], applied[kMakeupExtension]);
    // the make-up factor of every model update, computed once here
    makeupFactor = std::pow(10.0, makeupDb / 20.0);

    // 2. dry/wet
    mix = applied[kMix];

    // 3. oversampling factor
    const double twice = 2.0 * applied[kOversampling];
    long index = 0;
    // Values of 0, 0.5 and 1 give index 0, 1 and 2, so factors 1, 2 and 4. Halves round away from
    // zero: 0.25 gives 0.5, index 1 and factor 2. Only a number between 0 and 3 reaches lround,
    // and NaN fails both tests and leaves factor 1.
    if (twice >= 3.0)
        index = 2;
    else if (twice > 0.0)
        index = std::lround(twice);
    // Needed for values just under the first test: 2.9 rounds to 3.
    if (index > 2) index = 2;
    oversampling = index == 0 ? 1 : (index == 1 ? 2 : 4);

    // 4. switches
    compressorOut = applied[kCompressor] >= 0.5;
    bypassed = applied[kBypass] >= 0.5;
    // Clears a reading left from before the switch even if no frame follows.
    if (compressorOut || bypassed) meterDb.store(0.0, std::memory_order_relaxed);

    // 5. compressor model
    zovador::configureApproved(dynamics, applied[kThreshold], applied[kRatio], applied[kAttack],
                               applied[kRelease], oversampling * sampleRate, static_cast<int>(mainChannels));

    // 6. cascade shape
    const int stages = oversampling == 1 ? 0 : (oversampling == 2 ? 1 : 2);
    // The history is dropped only when the shape changes, so moving another parameter does not
    // interrupt the filters.
    if (stages != cascade.stages || static_cast<int>(mainChannels) != cascade.channels) {
        cascade.stages = stages;
        cascade.channels = static_cast<int>(mainChannels);
        cascade.clear();
    }

    // 7. sidechain high-pass
    const double h = applied[kSidechainHpf];
    // The range 0 to 1 maps to 20 to 185 Hz, so 0.5 gives 102.5 Hz; 0 does not mean 20 Hz but no
    // filter at all.
    if (h > 0.0 && std::isfinite(h))
        hpf.request(butterworthHighPass((h < 1.0 ? h : 1.0) * 165.0 + 20.0, sampleRate));
    else
        hpf.request(kHpfIdentity);

    // 8. latency
    const int32_t half0 = cascade.coefficients[0].half;
    const int32_t half1 = cascade.coefficients[1].half;
    // With halves of 20 and 6, for example, one stage gives 41 frames and two give 48.
    const int32_t latency = stages == 0 ? 0 : (stages == 1 ? 2 * half0 + 1 : 2 * half0 + half1 + 2);
    if (latency == latencySamples) return true;
    latencySamples = latency;
    // The read distance has changed, so samples stored for the old one would come out at the wrong
    // time. The dry path is then silent until the new latency has passed.
    clearDryDelay();
    // The flag is set before the attempt to post, and run tries again at the end of a block.
    restartPending.store(1);
    postRestart();
    return true;
}

// --- model update and frame ------------------------------------------------------------------

double Tarrow::advanceGain(double detector) {
    const double g = dynamics.update(detector);
    lastGain = g;
    gainDb = VeskTarrowModel::exponentToDb(dynamics.exponent);
    // The gain is rounded to float before the make-up is applied in double, as in processFrame;
    // another order could change the last bits.
    return makeupFactor * static_cast<double>(static_cast<float>(g));
}

template <bool Stereo>
inline void Tarrow::processFrame(double& left, double& right, double keyLeft, double keyRight, int framesLeft) {
    // 1. detector inputs
    double dL, dR;
    if (keyInUse) {
        dL = keyLeft;
        dR = keyRight;
    } else {
        dL = left;
        dR = Stereo ? right : left;
    }

    // 7. dry path, delayed by the latency of the oversampling path
    double dryL = left, dryR = right;
    // Runs ahead of the bypass and switched-out exits, so the ring stays filled and the signal
    // keeps the same delay when either switch moves.
    const int32_t latency = latencySamples;
    if (latency > 0) {
        const int32_t p = dryWrite & (kDryRing - 1);
        dryDelay[0][p] = left;
        dryDelay[1][p] = right;
        // The remainder of a negative number is negative in C++, hence the second step: p = 5 and
        // latency 41 give -36, then 92.
        const int32_t r = ((p - latency) % kDryRing + kDryRing) % kDryRing;
        dryL = dryDelay[0][r];
        dryR = dryDelay[1][r];
        dryWrite = (p + 1) & (kDryRing - 1);
    }

    // 2. bypassed: nothing of the detector runs
    if (bypassed) {
        // Returns before beginFrame, so the high-pass and the model hold their state during
        // bypass.
        left = dryL;
        right = dryR;
        meterDb.store(0.0, std::memory_order_relaxed);
        return;
    }

    // 3. high-pass
    hpf.beginFrame(framesLeft);
    const double hL = hpf.process(dL, 0);
    const double hR = Stereo ? hpf.process(dR, 1) : hL;

    // 4. compressor switched out
    if (compressorOut) {
        left = dryL;
        right = dryR;
        // The high-pass keeps running while the compressor is out, and this exit must close the
        // frame opened by beginFrame just as the normal one does. The model is not updated.
        hpf.endFrame();
        meterDb.store(0.0, std::memory_order_relaxed);
        return;
    }

    // 5. compression
    double wetL, wetR;
    if (oversampling == 1) {
        // Both channels drive one model in turn, so the right update starts from the state the
        // left one leaves. Swapping them would change both gains, and lastGain is the right
        // channel's.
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
        const float mainPair[2] = {static_cast<float>(left), static_cast<float>(right)};
        const float detectorPair[2] = {static_cast<float>(hL), static_cast<float>(hR)};
        // Starts from the stored gain and is overwritten by each model update the cascade asks
        // for, so the final one is what reaches lastGain.
        double last = lastGain;
        const VeskTarrowTrueOS::Pair out =
            cascade.process(mainPair, detectorPair, [this, &last](float x, int) {
                last = dynamics.update(static_cast<double>(x));
                return static_cast<float>(last);
            });
        lastGain = last;
        // Make-up is applied after the cascade, once per frame, and not inside the callback.
        wetL = makeupFactor * static_cast<double>(out.left);
        wetR = makeupFactor * static_cast<double>(out.right);
    }
    // gain of the last update of this frame; the earlier ones are not read
    gainDb = VeskTarrowModel::exponentToDb(dynamics.exponent);

    // 6. mix
    left = mix * wetL + (1.0 - mix) * dryL;
    right = mix * wetR + (1.0 - mix) * dryR;

    // 8. chunk count
    hpf.endFrame();

    // 9. meter
    const double reduction = gainDb > 0.0 ? 0.0 : (-gainDb < 40.0 ? 0.0 - gainDb : 40.0);
    meterDb.store(reduction, std::memory_order_relaxed);
}

void Tarrow::frame(double& left, double& right, double keyLeft, double keyRight, int framesLeft) {
    // A channel count other than 2 takes the mono path.
    if (mainChannels == 2)
        processFrame<true>(left, right, keyLeft, keyRight, framesLeft);
    else
        processFrame<false>(left, right, keyLeft, keyRight, framesLeft);
}

// --- block processor ---------------------------------------------------------------------------

template <bool Stereo>
void Tarrow::processFrames(ProcessData& data, Sample32** key, int32 keyChannels, int32 first, int32 end,
                           uint64& silence) {
    // channel pointers once per run of frames; a missing channel reads as 0
    Sample32* const* in = data.inputs[0].channelBuffers32;
    const Sample32* inL = in ? in[0] : nullptr;
    const Sample32* inR = Stereo && in ? in[1] : nullptr;
    const Sample32* keyL = nullptr;
    const Sample32* keyR = nullptr;
    // With the key in use but no buffers, both pointers stay null and the detector hears silence,
    // not the main input.
    if (keyInUse && key) {
        keyL = key[0];
        // A one-channel key feeds both detectors; a mono main reads only the first key channel.
        keyR = key[Stereo && keyChannels == 2 ? 1 : 0];
    }
    Sample32* const* out = data.outputs[0].channelBuffers32;
    Sample32* const outL = out[0];
    Sample32* const outR = Stereo ? out[1] : nullptr;
    uint64 quiet = silence;
    for (int32 i = first; i < end; ++i) {
        // All inputs of frame i are read before its outputs are written, so input and output may
        // share buffers.
        double left = inL ? sanitize(inL[i]) : 0.0;
        double right = Stereo ? (inR ? sanitize(inR[i]) : 0.0) : left;
        const double keyLeft = keyL ? sanitize(keyL[i]) : 0.0;
        const double keyRight = keyR ? sanitize(keyR[i]) : 0.0;
        // Counts to the end of the host's block, not of this run, so a split at an automation
        // point does not shorten what the high-pass is told.
        processFrame<Stereo>(left, right, keyLeft, keyRight, data.numSamples - i);
        const float l = static_cast<float>(left);
        outL[i] = l;
        // Negative zero counts as silence. One other sample clears the channel's bit for the rest
        // of the block.
        if (l != 0.0f) quiet &= ~uint64(1);
        if (Stereo) {
            const float r = static_cast<float>(right);
            outR[i] = r;
            if (r != 0.0f) quiet &= ~uint64(2);
        }
    }
    silence = quiet;
}

tresult Tarrow::run(ProcessData& data) {
    constexpr int kCount = zovador::kParamCount;

    // 1. make-up pair
    double makeup = applied[kMakeupGain];
    double extension = applied[kMakeupExtension];
    // If all three reads of the pair fail, the applied values stand. The odd sequence left here
    // then makes the write-back skip both.
    uint64_t seq1 = 1, seq12 = 1;
    {
        double m, e;
        uint64_t s1, s12;
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (readMakeupPair(m, e, &s1, &s12)) {
                makeup = m;
                extension = e;
                seq1 = s1;
                seq12 = s12;
                break;
            }
        }
    }

    // 2. snapshot
    double snapshot[kCount];
    uint64_t captured[kCount];
    for (int i = 0; i < kCount; ++i) {
        if (i == kMakeupGain || i == kMakeupExtension) continue;
        // The sequence is loaded before the value, so a write that lands between the two makes the
        // exchange in the write-back fail instead of being overwritten.
        captured[i] = mailboxSeq[i].load(std::memory_order_acquire);
        snapshot[i] = mailbox[i].load(std::memory_order_acquire);
    }
    snapshot[kMakeupGain] = makeup;
    snapshot[kMakeupExtension] = extension;
    captured[kMakeupGain] = seq1;
    captured[kMakeupExtension] = seq12;

    // 3. change detection
    bool changed = false;
    for (int i = 0; i < kCount; ++i) {
        // Written as a negated equality so that NaN counts as a change.
        if (!(applied[i] == snapshot[i])) {
            applied[i] = snapshot[i];
            changed = true;
        }
    }
    if (changed) configure();

    // 4. queues by parameter index
    IParamValueQueue* queue[kCount] = {};
    int32 position[kCount] = {};
    if (IParameterChanges* changes = data.inputParameterChanges) {
        const int32 count = changes->getParameterCount();
        for (int32 q = 0; q < count; ++q) {
            IParamValueQueue* pq = changes->getParameterData(q);
            if (!pq) continue;
            const int index = zovador::indexOfId(pq->getParameterId());
            // Unknown ids are ignored, and of two queues for one parameter the later wins.
            if (index >= 0) queue[index] = pq;
        }
    }

    // 5. key bus in use
    const uint32_t flags = busFlags.load(std::memory_order_acquire);
    keyInUse = (flags & keyArranged) && (flags & keyActive);

    // 6. bus shape
    const int32 channels = static_cast<int32>(mainChannels);
    bool usable = false;
    Sample32** key = nullptr;
    int32 keyChannels = 0;
    if ((data.numInputs == 1 || data.numInputs == 2) && data.numOutputs == 1 && data.inputs && data.outputs &&
        data.inputs[0].numChannels == channels && data.outputs[0].numChannels == channels) {
        if (data.numInputs == 2 && (data.inputs[1].numChannels == 1 || data.inputs[1].numChannels == 2)) {
            key = data.inputs[1].channelBuffers32;
            keyChannels = data.inputs[1].numChannels;
        }
        Sample32** out = data.outputs[0].channelBuffers32;
        Sample32** in = data.inputs[0].channelBuffers32;
        usable = out != nullptr && channels > 0;
        for (int32 c = 0; usable && c < channels; ++c) {
            if (!out[c]) usable = false;
            const bool inputPresent = in && in[c];
            // A missing input channel is accepted only if the host flags it silent, and is then
            // read as zeros. The bound on c keeps the shift within the 64-bit mask.
            const bool flaggedSilent = c < 64 && ((data.inputs[0].silenceFlags >> c) & 1u);
            if (!inputPresent && !flaggedSilent) usable = false;
        }
    }

    // 7. gate
    if (data.numSamples > 0 && !usable && !carriesNoAudio(data)) return kInvalidArgument;

    // Applies the points of queue `index` up to frame i; true when a value changed.
    auto walk = [&](int index, int32 i) {
        IParamValueQueue* pq = queue[index];
        const int32 points = pq->getPointCount();
        bool valueChanged = false;
        // The position persists between calls, so each point is consumed once. The walk stops at
        // the first point beyond frame i, so points are taken to be in time order.
        while (position[index] < points) {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (pq->getPoint(position[index], offset, value) != kResultOk) {
                ++position[index];
                continue;
            }
            if (offset > i) break;
            ++position[index];
            // Such a point is already consumed, so it is dropped and cannot hold up those behind
            // it.
            if (offset < 0 || !std::isfinite(value)) continue;
            const double v = zovador::valid(index, value);
            if (!(v == applied[index])) {
                applied[index] = v;
                valueChanged = true;
            }
        }
        return valueChanged;
    };
    // Offset of the next point of queue `index` still to apply, INT_MAX when none.
    auto nextOffset = [&](int index) {
        // Only looks ahead: the position is left for walk to move.
        IParamValueQueue* pq = queue[index];
        const int32 points = pq->getPointCount();
        for (int32 p = position[index]; p < points; ++p) {
            int32 offset = 0;
            ParamValue value = 0.0;
            if (pq->getPoint(p, offset, value) != kResultOk) continue;
            return offset < 0 ? int32(0) : offset;
        }
        return int32(INT_MAX);
    };

    // 8. a block without samples applies the points at offset 0
    if (data.numSamples == 0) {
        bool any = false;
        for (int index = 0; index < kCount; ++index)
            if (queue[index] && walk(index, 0)) any = true;
        if (any) configure();
    }

    // 9. the high-pass transition starts a chunk at the first frame
    hpf.chunkLeft = 0;

    // 10. frames, split at automation points
    uint64 silence = channels == 2 ? 3 : 1;
    int32 i = 0;
    while (i < data.numSamples) {
        // a. automation at frame i
        bool any = false;
        int32 next = data.numSamples;
        for (int index = 0; index < kCount; ++index) {
            if (!queue[index]) continue;
            if (walk(index, i)) any = true;
            const int32 o = nextOffset(index);
            // In a block of 256 with points at 40 and 100 in different queues, the runs are 0 to
            // 39, 40 to 99 and 100 to 255.
            if (o < next) next = o;
        }
        // Configures once after all queues are walked, so points sharing a frame take effect
        // together.
        if (any) configure();
        // Guarantees progress of at least one frame, so the loop ends whatever offsets the host
        // gives.
        if (next <= i) next = i + 1;

        // b-d. frames i..next-1 carry no automation point
        if (usable) {
            if (channels == 2)
                processFrames<true>(data, key, keyChannels, i, next, silence);
            else
                processFrames<false>(data, key, keyChannels, i, next, silence);
        }
        i = next;
    }

    // 11. silence flags
    if (usable) data.outputs[0].silenceFlags = silence;

    // 12. write-back of automated values
    for (int index = 0; index < kCount; ++index) {
        if (applied[index] == snapshot[index]) continue;
        uint64_t s = captured[index];
        if (s & 1u) continue;
        // Succeeds only if the sequence has not moved since the snapshot, so a newer value from
        // elsewhere wins over the automated one. A captured 6 becomes 7 during the store and 8
        // after it; odd marks a write in progress.
        if (mailboxSeq[index].compare_exchange_strong(s, s + 1, std::memory_order_acq_rel,
                                                      std::memory_order_relaxed)) {
            mailbox[index].store(applied[index], std::memory_order_release);
            mailboxSeq[index].store(captured[index] + 2, std::memory_order_release);
        }
    }

    // 13. restart post attempt
    postRestart();
    return kResultOk;
}

}  // namespace VeskTarrow
