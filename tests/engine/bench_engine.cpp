// process() of the real plug-in object on a music-like signal that compresses:
// 44.1 and 48 kHz, stereo and mono, factors 1, 2 and 4, blocks of 512.
// Prints ns per frame and how many times faster than real time.
//
// workloadBench is the comparison workload: the drums-and-bass signal of the
// reference renders at +11 dB threshold, 4:1, 10 ms, 0.3 s (about 6 dB of
// reduction at the peaks), with variants for AUTO release plus a 100 Hz
// detector high-pass, AUTO alone, a key input, mono, 44.1 kHz, blocks of 64, digital silence after
// every state has decayed, the fifth second of digital silence after the
// music (the envelopes still decaying), the same in negative zeros, and 64
// instances processed in turn.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "plugin/tarrow.h"
#include "pluginterfaces/vst/ivstaudioprocessor.h"
#include "tests/common/golden.h"

using namespace Steinberg;
using namespace Steinberg::Vst;
using namespace VeskTarrow;

namespace {

constexpr int kBlock = 512;
constexpr int kSignalBlocks = 64;  // about 0.7 s of signal, cycled

float musicSample(long n, double rate, int channel) {
    const double t = static_cast<double>(n) / rate;
    const double twoPi = 6.283185307179586;
    const double beat = std::fmod(t * 2.0, 1.0);
    const double hit = std::exp(-beat * 12.0);
    const double tone = 0.35 * std::sin(twoPi * 110.0 * t + channel) + 0.2 * std::sin(twoPi * 220.5 * t) +
                        0.12 * std::sin(twoPi * 659.3 * t + 0.5 * channel) +
                        0.05 * std::sin(twoPi * 3520.0 * t);
    const double swell = 0.6 + 0.4 * std::sin(twoPi * 0.25 * t);
    return static_cast<float>(tone * swell * (0.4 + 0.6 * hit));
}

void processBench(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    const int factor = static_cast<int>(state.range(2));

    auto* p = static_cast<Tarrow*>(static_cast<IComponent*>(Tarrow::create(nullptr)));
    p->initialize(nullptr);
    SpeakerArrangement arr = channels == 2 ? SpeakerArr::kStereo : SpeakerArr::kMono;
    SpeakerArrangement ins[1] = {arr}, outs[1] = {arr};
    p->setBusArrangements(ins, 1, outs, 1);
    // -6 dB threshold, 4:1, 3 ms, 0.4 s, 60 Hz detector high-pass, +3 dB
    p->setParamNormalized(kIds[kThreshold], 0.35);
    p->setParamNormalized(kIds[kRatio], 0.5);
    p->setParamNormalized(kIds[kAttack], 0.5);
    p->setParamNormalized(kIds[kRelease], 1.0 / 3.0);
    p->setParamNormalized(kIds[kSidechainHpf], 0.25);
    p->setParamNormalized(kIds[kMakeupGain], 0.4);
    p->setParamNormalized(kIds[kOversampling], factor == 1 ? 0.0 : (factor == 2 ? 0.5 : 1.0));
    ProcessSetup setup{kRealtime, kSample32, kBlock, rate};
    p->setupProcessing(setup);
    p->setActive(true);
    p->setProcessing(true);

    std::vector<float> in[2], out[2];
    for (int c = 0; c < 2; ++c) {
        in[c].resize(static_cast<size_t>(kBlock * kSignalBlocks));
        out[c].resize(kBlock);
        for (int i = 0; i < kBlock * kSignalBlocks; ++i) in[c][i] = musicSample(i, rate, c);
    }
    Sample32* inPtr[2] = {};
    Sample32* outPtr[2] = {out[0].data(), out[1].data()};
    AudioBusBuffers inBus{}, outBus{};
    inBus.numChannels = channels;
    inBus.channelBuffers32 = inPtr;
    outBus.numChannels = channels;
    outBus.channelBuffers32 = outPtr;
    ProcessData data{};
    data.processMode = kRealtime;
    data.symbolicSampleSize = kSample32;
    data.numSamples = kBlock;
    data.numInputs = 1;
    data.numOutputs = 1;
    data.inputs = &inBus;
    data.outputs = &outBus;

    double deepest = 0.0;
    int block = 0;
    for (auto _ : state) {
        const size_t at = static_cast<size_t>(block) * kBlock;
        inPtr[0] = in[0].data() + at;
        inPtr[1] = in[1].data() + at;
        p->process(data);
        benchmark::DoNotOptimize(out[0].data());
        deepest = std::max(deepest, p->engine.meterDb.load(std::memory_order_relaxed));
        block = block + 1 == kSignalBlocks ? 0 : block + 1;
    }
    state.counters["ns_per_frame"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] =
        benchmark::Counter(kBlock / rate, benchmark::Counter::kIsIterationInvariantRate);
    state.counters["max_reduction_dB"] = deepest;
    state.SetLabel(std::string(channels == 2 ? "stereo" : "mono") + " " + std::to_string(factor) + "x");

    p->setProcessing(false);
    p->setActive(false);
    p->terminate();
    p->release();
}

// The model alone: two interleaved updates per frame, as in stereo.
void modelBench(benchmark::State& state) {
    VeskTarrowModel::SourceDynamics d;
    zovador::configureApproved(d, 0.35, 0.5, 0.5, state.range(0) ? 1.0 : 1.0 / 3.0, 48000.0, 2);
    std::vector<float> x(static_cast<size_t>(kBlock * kSignalBlocks));
    for (size_t i = 0; i < x.size(); ++i) x[i] = musicSample(static_cast<long>(i), 48000.0, 0);
    size_t i = 0;
    double acc = 0.0;
    for (auto _ : state) {
        for (int k = 0; k < kBlock; ++k) {
            acc += d.update(x[i + k]);
            acc += d.update(-x[i + k]);
        }
        i = i + 2 * kBlock > x.size() ? 0 : i + kBlock;
    }
    benchmark::DoNotOptimize(acc);
    state.counters["ns_per_frame"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.SetLabel(state.range(0) ? "AUTO" : "timed");
}

// The cascade alone with a constant gain stage: filters only.
template <bool Simd>
void cascadeBench(benchmark::State& state) {
    VeskTarrowTrueOS::Cascade c;
    const float x0 = state.range(0) == 44100 ? 0.05f : 0.5f - 20000.0f / 48000.0f;
    c.coefficients[0].generate(x0);
    c.coefficients[1].generate((x0 + 0.5f) * 0.5f);
    c.stages = static_cast<int>(state.range(1));
    c.channels = 2;
    c.clear();
    std::vector<float> x(static_cast<size_t>(kBlock * kSignalBlocks));
    for (size_t i = 0; i < x.size(); ++i) x[i] = musicSample(static_cast<long>(i), 48000.0, 0);
    size_t i = 0;
    float acc = 0.0f;
    auto unity = [](float, int) { return 0.5f; };
    for (auto _ : state) {
        for (int k = 0; k < kBlock; ++k) {
            const float m[2] = {x[i + k], -x[i + k]};
            const VeskTarrowTrueOS::Pair p = Simd ? c.process(m, m, unity) : c.processScalar(m, m, unity);
            acc += p.left + p.right;
        }
        i = i + 2 * kBlock > x.size() ? 0 : i + kBlock;
    }
    benchmark::DoNotOptimize(acc);
    state.counters["ns_per_frame"] = benchmark::Counter(
        kBlock, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// One plug-in instance of the workload with its own buffers.
struct WorkloadInstance {
    Tarrow* p = nullptr;
    std::vector<float> out[2];
    Sample32* inPtr[2] = {};
    Sample32* outPtr[2] = {};
    Sample32* keyPtr[2] = {};
    AudioBusBuffers inBus[2] = {}, outBus{};
    ProcessData data{};

    // autoHpf: 0 the timed release, 1 AUTO with the 100 Hz high-pass, 2 AUTO
    // alone, 3 the timed release with a stereo key input
    WorkloadInstance(double rate, int channels, int block, int factor, int autoHpf) {
        p = static_cast<Tarrow*>(static_cast<IComponent*>(Tarrow::create(nullptr)));
        p->initialize(nullptr);
        // VESK_BENCH_SSE2=1 measures the SSE2 filter kernels and loops on a
        // CPU with AVX2
        if (std::getenv("VESK_BENCH_SSE2")) p->engine.loopSet = VeskTarrow::InstructionSet::sse2;
        // VESK_BENCH_AVX2=1 measures the AVX2 build of the envelopes' bulk
        // steps on a CPU with AVX-512F (what a CPU with AVX2 only runs)
        if (std::getenv("VESK_BENCH_AVX2")) p->engine.wideDecay = false;
        SpeakerArrangement arr = channels == 2 ? SpeakerArr::kStereo : SpeakerArr::kMono;
        SpeakerArrangement ins[2] = {arr, SpeakerArr::kStereo}, outs[1] = {arr};
        p->setBusArrangements(ins, autoHpf == 3 ? 2 : 1, outs, 1);
        if (autoHpf == 3) p->activateBus(kAudio, kInput, 1, true);
        // +11 dB, 4:1, 10 ms, 0.3 s; AUTO and 100 Hz in the second variant
        p->setParamNormalized(kIds[kThreshold], 31.0 / 40.0);
        p->setParamNormalized(kIds[kRatio], 0.5);
        p->setParamNormalized(kIds[kAttack], 0.6666666666666666);
        p->setParamNormalized(kIds[kRelease], autoHpf == 1 || autoHpf == 2 ? 1.0 : 0.16666666666666666);
        p->setParamNormalized(kIds[kSidechainHpf], autoHpf == 1 ? 80.0 / 165.0 : 0.0);
        p->setParamNormalized(kIds[kOversampling], factor == 1 ? 0.0 : (factor == 2 ? 0.5 : 1.0));
        ProcessSetup setup{kRealtime, kSample32, block, rate};
        p->setupProcessing(setup);
        p->setActive(true);
        p->setProcessing(true);
        for (int c = 0; c < 2; ++c) {
            out[c].assign(static_cast<size_t>(block), 0.0f);
            outPtr[c] = out[c].data();
        }
        inBus[0].numChannels = channels;
        inBus[0].channelBuffers32 = inPtr;
        inBus[1].numChannels = 2;
        inBus[1].channelBuffers32 = keyPtr;
        outBus.numChannels = channels;
        outBus.channelBuffers32 = outPtr;
        data.processMode = kRealtime;
        data.symbolicSampleSize = kSample32;
        data.numSamples = block;
        data.numInputs = autoHpf == 3 ? 2 : 1;
        data.numOutputs = 1;
        data.inputs = inBus;
        data.outputs = &outBus;
    }
    WorkloadInstance(const WorkloadInstance&) = delete;
    WorkloadInstance& operator=(const WorkloadInstance&) = delete;
    ~WorkloadInstance() {
        p->setProcessing(false);
        p->setActive(false);
        p->terminate();
        p->release();
    }

    // The key (when there is one) is a copy of the main.
    void run(const float* left, const float* right) {
        inPtr[0] = const_cast<float*>(left);
        inPtr[1] = const_cast<float*>(right);
        keyPtr[0] = inPtr[0];
        keyPtr[1] = inPtr[1];
        p->process(data);
    }
};

// Arguments: rate, channels, block, factor, AUTO + high-pass, silence (1:
// after every state has decayed, 2: the fifth second after the music, 3: the
// same in negative zeros), instances.
void workloadBench(benchmark::State& state) {
    const double rate = static_cast<double>(state.range(0));
    const int channels = static_cast<int>(state.range(1));
    const int block = static_cast<int>(state.range(2));
    const int factor = static_cast<int>(state.range(3));
    const int autoHpf = static_cast<int>(state.range(4));
    const bool silence = state.range(5) != 0;
    const int instances = static_cast<int>(state.range(6));

    // 1.5 s of the reference signal, cycled in whole blocks
    const int frames = golden::framesOf(golden::Row{"", rate, channels, block, golden::Key::none, {}, {}});
    const int blocks = frames / block;
    std::vector<float> in[2];
    for (int c = 0; c < 2; ++c) in[c] = golden::Signal::channel(rate, blocks * block, c);
    const std::vector<float> zeros(static_cast<size_t>(block), 0.0f);
    // silence 3: the same as 2 in negative zeros (what some hosts and plug-ins
    // before this one give)
    const std::vector<float> silent(static_cast<size_t>(block), state.range(5) == 3 ? -0.0f : 0.0f);

    std::vector<std::unique_ptr<WorkloadInstance>> set;
    for (int k = 0; k < instances; ++k) {
        set.push_back(std::make_unique<WorkloadInstance>(rate, channels, block, factor, autoHpf));
        // every instance at its own place in the signal
        for (int b = 0; b < (k * 7) % blocks; ++b)
            set.back()->run(in[0].data() + static_cast<size_t>(b) * block,
                            in[1].data() + static_cast<size_t>(b) * block);
    }
    if (state.range(5) == 1) {
        // music, then zeros for longer than the slowest envelope (the AUTO
        // slow one, about a minute in mono) needs to decay to exactly zero
        for (auto& w : set) {
            for (int b = 0; b < blocks; ++b)
                w->run(in[0].data() + static_cast<size_t>(b) * block,
                       in[1].data() + static_cast<size_t>(b) * block);
            const long quiet = static_cast<long>(rate * 150.0) / block;
            for (long b = 0; b < quiet; ++b) w->run(zeros.data(), zeros.data());
        }
    }

    // silence 2: the fifth second of zeros after the music, each round from
    // the same state (the music and the first four seconds untimed)
    const long secondBlocks = static_cast<long>(rate) / block;
    auto afterMusic = [&]() {
        for (auto& w : set) {
            for (int b = 0; b < blocks; ++b)
                w->run(in[0].data() + static_cast<size_t>(b) * block,
                       in[1].data() + static_cast<size_t>(b) * block);
            for (long b = 0; b < 4 * secondBlocks; ++b) w->run(silent.data(), silent.data());
        }
    };
    const bool fifthSecond = state.range(5) >= 2;
    if (fifthSecond) afterMusic();

    double deepest = 0.0;
    int at = 0;
    long timedBlocks = 0;
    for (auto _ : state) {
        if (fifthSecond) {
            for (long b = 0; b < secondBlocks; ++b)
                for (auto& w : set) w->run(silent.data(), silent.data());
            timedBlocks += secondBlocks;
            benchmark::DoNotOptimize(set[0]->out[0].data());
            deepest = std::max(deepest, set[0]->p->engine.meterDb.load(std::memory_order_relaxed));
            state.PauseTiming();
            afterMusic();
            state.ResumeTiming();
            continue;
        }
        const float* l = silence ? zeros.data() : in[0].data() + static_cast<size_t>(at) * block;
        const float* r = silence ? zeros.data() : in[1].data() + static_cast<size_t>(at) * block;
        for (auto& w : set) w->run(l, r);
        ++timedBlocks;
        benchmark::DoNotOptimize(set[0]->out[0].data());
        deepest = std::max(deepest, set[0]->p->engine.meterDb.load(std::memory_order_relaxed));
        at = at + 1 == blocks ? 0 : at + 1;
    }
    if (fifthSecond) {
        state.counters["ns_per_frame"] = benchmark::Counter(
            static_cast<double>(timedBlocks) * block * instances / static_cast<double>(state.iterations()),
            benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
        state.counters["max_reduction_dB"] = deepest;
        state.SetLabel(std::string(state.range(5) == 3 ? "-0 silence after music " : "silence after music ") +
                       (channels == 2 ? "stereo " : "mono ") + std::to_string(factor) + "x " +
                       std::to_string(static_cast<int>(rate)) + " block " + std::to_string(block) +
                       (autoHpf == 1 ? " AUTO+HPF" : (autoHpf == 2 ? " AUTO" : "")));
        return;
    }
    state.counters["ns_per_frame"] =
        benchmark::Counter(static_cast<double>(block) * instances,
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["max_reduction_dB"] = deepest;
    state.counters["instance_KiB"] = static_cast<double>(sizeof(Tarrow)) / 1024.0;
    std::string label = std::string(silence ? "silence " : "") + (channels == 2 ? "stereo " : "mono ") +
                        std::to_string(factor) + "x " + std::to_string(static_cast<int>(rate)) + " block " +
                        std::to_string(block);
    if (autoHpf == 1) label += " AUTO+HPF";
    if (autoHpf == 2) label += " AUTO";
    if (autoHpf == 3) label += " key";
    if (instances > 1) label += " x" + std::to_string(instances);
    state.SetLabel(label);
}

double fastest(const std::vector<double>& v) { return *std::min_element(v.begin(), v.end()); }

}  // namespace

// With --benchmark_repetitions=N, "_min" is the best repetition: on a shared
// machine the least disturbed one.
BENCHMARK(cascadeBench<true>)
    ->ArgNames({"bucket", "stages"})
    ->ArgsProduct({{44100, 48000}, {1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(cascadeBench<false>)
    ->ArgNames({"bucket", "stages"})
    ->ArgsProduct({{44100, 48000}, {1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);
BENCHMARK(modelBench)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->ComputeStatistics("min", fastest);

BENCHMARK(processBench)
    ->ArgNames({"rate", "ch", "factor"})
    ->ArgsProduct({{44100, 48000}, {2, 1}, {1, 2, 4}})
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

// rate, channels, block, factor, AUTO + high-pass, silence, instances
BENCHMARK(workloadBench)
    ->ArgNames({"rate", "ch", "block", "factor", "auto", "silence", "inst"})
    ->Args({48000, 2, 512, 1, 0, 0, 1})
    ->Args({48000, 2, 512, 2, 0, 0, 1})
    ->Args({48000, 2, 512, 4, 0, 0, 1})
    ->Args({48000, 2, 512, 1, 1, 0, 1})
    ->Args({48000, 2, 512, 2, 1, 0, 1})
    ->Args({48000, 2, 512, 4, 1, 0, 1})
    ->Args({48000, 2, 512, 2, 2, 0, 1})
    ->Args({48000, 2, 512, 4, 2, 0, 1})
    ->Args({48000, 2, 512, 2, 3, 0, 1})
    ->Args({48000, 2, 512, 4, 3, 0, 1})
    ->Args({48000, 1, 512, 1, 0, 0, 1})
    ->Args({48000, 1, 512, 2, 0, 0, 1})
    ->Args({48000, 1, 512, 4, 0, 0, 1})
    ->Args({44100, 2, 512, 1, 0, 0, 1})
    ->Args({44100, 2, 512, 2, 0, 0, 1})
    ->Args({44100, 2, 512, 4, 0, 0, 1})
    ->Args({44100, 1, 512, 2, 0, 0, 1})
    ->Args({44100, 1, 512, 4, 0, 0, 1})
    ->Args({96000, 2, 512, 1, 0, 0, 1})
    ->Args({96000, 2, 512, 2, 0, 0, 1})
    ->Args({96000, 2, 512, 4, 0, 0, 1})
    ->Args({48000, 2, 64, 1, 0, 0, 1})
    ->Args({48000, 2, 64, 2, 0, 0, 1})
    ->Args({48000, 2, 64, 4, 0, 0, 1})
    ->Args({48000, 1, 64, 2, 0, 0, 1})
    ->Args({48000, 1, 64, 4, 0, 0, 1})
    ->Args({48000, 2, 512, 1, 0, 1, 1})
    ->Args({48000, 2, 512, 2, 0, 1, 1})
    ->Args({48000, 2, 512, 4, 0, 1, 1})
    ->Args({48000, 2, 512, 1, 0, 2, 1})
    ->Args({48000, 2, 512, 2, 0, 2, 1})
    ->Args({48000, 2, 512, 4, 0, 2, 1})
    ->Args({48000, 2, 512, 1, 1, 2, 1})
    ->Args({48000, 2, 512, 2, 1, 2, 1})
    ->Args({48000, 2, 512, 4, 1, 2, 1})
    ->Args({48000, 1, 512, 4, 0, 2, 1})
    ->Args({48000, 2, 512, 1, 0, 3, 1})
    ->Args({48000, 2, 512, 2, 0, 3, 1})
    ->Args({48000, 2, 512, 4, 0, 3, 1})
    ->Args({48000, 2, 512, 4, 1, 3, 1})
    ->Args({48000, 1, 512, 4, 0, 3, 1})
    ->Args({48000, 2, 512, 1, 0, 0, 64})
    ->Args({48000, 2, 512, 4, 0, 0, 64})
    ->Unit(benchmark::kMicrosecond)
    ->ComputeStatistics("min", fastest);

BENCHMARK_MAIN();
