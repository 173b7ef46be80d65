// Reference renders: a deterministic drums-and-bass-like test signal, a table
// of settings, and the digest of the rendered output. Any host of the
// plug-in (VST 3 or LV2) can render the same rows and compare digests, so
// this header depends on nothing but the C++ library and the plug-in's
// parameter table (plain C++).
//
// The signal uses only integer arithmetic, sin and exp (no <random>
// distributions, whose output differs between library versions).
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

#include "params/params.h"

namespace golden {

// Parameter indices (kThreshold .. kMakeupExtension) are the plug-in's own.
using namespace VeskTarrow;

// What the Key Input bus carries.
enum class Key {
    none,      // the key bus is not arranged
    stereo,    // stereo key, different material left and right
    leftOnly,  // stereo key with material on the left only; the right is silent
};

struct Value {
    int index;
    double normalized;
};

// A value change at a frame of the whole render; a host splits it into the
// block that holds the frame (offset = frame - block start).
struct Point {
    int frame;
    int index;
    double normalized;
};

struct Row {
    const char* name;
    double rate;
    int channels;  // main channels, 1 or 2
    int block;     // frames per process call (the last one may be shorter)
    Key key;
    std::vector<Value> values;  // set before activation, over the defaults
    std::vector<Point> points;  // automation during the render, in frame order
};

// Length of every render.
constexpr double kSeconds = 1.5;

inline int framesOf(const Row& row) { return static_cast<int>(std::lround(row.rate * kSeconds)); }

// Settings that compress the test signal audibly: -10 dB threshold, 4:1,
// 3 ms attack, 0.3 s release, +3 dB make-up.
// clang-format off
#define GOLDEN_BASE {kThreshold, 0.25}, {kRatio, 0.5}, {kAttack, 0.5}, {kRelease, 1.0 / 6.0}, {kMakeupGain, 0.4}

inline const std::vector<Row>& rows() {
    static const std::vector<Row> table = {
        {"off-44k", 44100.0, 2, 512, Key::none, {GOLDEN_BASE}, {}},
        {"2x-44k", 44100.0, 2, 512, Key::none, {GOLDEN_BASE, {kOversampling, 0.5}}, {}},
        {"4x-44k", 44100.0, 2, 512, Key::none, {GOLDEN_BASE, {kOversampling, 1.0}}, {}},
        {"off-48k", 48000.0, 2, 512, Key::none, {GOLDEN_BASE}, {}},
        {"2x-48k", 48000.0, 2, 512, Key::none, {GOLDEN_BASE, {kOversampling, 0.5}}, {}},
        {"4x-48k", 48000.0, 2, 512, Key::none, {GOLDEN_BASE, {kOversampling, 1.0}}, {}},
        {"4x-96k", 96000.0, 2, 512, Key::none, {GOLDEN_BASE, {kOversampling, 1.0}}, {}},
        {"auto-release-48k", 48000.0, 2, 512, Key::none, {GOLDEN_BASE, {kRelease, 1.0}}, {}},
        {"auto-release-2x-44k", 44100.0, 2, 512, Key::none,
         {GOLDEN_BASE, {kRelease, 1.0}, {kOversampling, 0.5}}, {}},
        // the ratio and release positions that have no law point of their own
        {"5to1-release-0.2s-48k", 48000.0, 2, 512, Key::none,
         {GOLDEN_BASE, {kRatio, 0.5833333333333334}, {kRelease, 0.08333333333333333}}, {}},
        {"40to1-attack-0.1ms-48k", 48000.0, 2, 512, Key::none,
         {GOLDEN_BASE, {kRatio, 1.0}, {kAttack, 0.0}}, {}},
        {"hpf-48k", 48000.0, 2, 512, Key::none, {GOLDEN_BASE, {kSidechainHpf, 0.6}}, {}},
        {"hpf-4x-44k", 44100.0, 2, 512, Key::none,
         {GOLDEN_BASE, {kSidechainHpf, 1.0}, {kOversampling, 1.0}}, {}},
        {"key-stereo-48k", 48000.0, 2, 512, Key::stereo, {GOLDEN_BASE}, {}},
        {"key-stereo-2x-44k", 44100.0, 2, 512, Key::stereo, {GOLDEN_BASE, {kOversampling, 0.5}}, {}},
        {"key-left-only-48k", 48000.0, 2, 512, Key::leftOnly, {GOLDEN_BASE}, {}},
        {"mix-35-48k", 48000.0, 2, 512, Key::none, {GOLDEN_BASE, {kMix, 0.35}}, {}},
        {"mix-35-2x-44k", 44100.0, 2, 512, Key::none, {GOLDEN_BASE, {kMix, 0.35}, {kOversampling, 0.5}}, {}},
        {"mono-48k", 48000.0, 1, 512, Key::none, {GOLDEN_BASE}, {}},
        {"mono-4x-44k", 44100.0, 1, 512, Key::none, {GOLDEN_BASE, {kOversampling, 1.0}}, {}},
        {"mono-key-48k", 48000.0, 1, 512, Key::stereo, {GOLDEN_BASE}, {}},
        {"compressor-out-2x-48k", 48000.0, 2, 512, Key::none,
         {GOLDEN_BASE, {kCompressor, 1.0}, {kOversampling, 0.5}}, {}},
        {"bypass-4x-48k", 48000.0, 2, 512, Key::none, {GOLDEN_BASE, {kBypass, 1.0}, {kOversampling, 1.0}}, {}},
        {"makeup-extension-48k", 48000.0, 2, 512, Key::none, {GOLDEN_BASE, {kMakeupExtension, 0.4}}, {}},
        // the same settings and high-pass change in blocks of 64 and of 512
        // frames: a pending high-pass change starts at the next block start
        // or 128-frame chunk, here 54 frames apart
        {"hpf-block-64-48k", 48000.0, 2, 64, Key::none, {GOLDEN_BASE, {kSidechainHpf, 0.3}},
         {{16522, kSidechainHpf, 0.7}}},
        {"hpf-block-512-48k", 48000.0, 2, 512, Key::none, {GOLDEN_BASE, {kSidechainHpf, 0.3}},
         {{16522, kSidechainHpf, 0.7}}},
        // automation points inside blocks, applied at their frames
        {"automation-48k", 48000.0, 2, 512, Key::none, {GOLDEN_BASE},
         {{700, kThreshold, 0.1}, {1301, kRatio, 1.0}, {9000, kSidechainHpf, 0.8}, {20003, kOversampling, 0.5},
             {30001, kMix, 0.7}, {40000, kRelease, 1.0}, {50005, kMakeupExtension, 0.2}}},
    };
    return table;
}
// clang-format on

#undef GOLDEN_BASE

// Test signal. Channel 0 and 1 are the main left and right, 2 and 3 the key
// left and right; every channel has its own mix of the parts.
class Signal {
public:
    // 64-bit linear congruential generator; uniform in -1..1 from its top bits.
    struct Noise {
        uint64_t state;
        double next() {
            state = state * 6364136223846793005ull + 1442695040888963407ull;
            return static_cast<double>(state >> 40) / 8388608.0 - 1.0;
        }
    };

    static std::vector<float> channel(double rate, int frames, int which) {
        std::vector<float> out(static_cast<size_t>(frames));
        Noise noise{0x9E3779B97F4A7C15ull * static_cast<uint64_t>(which + 1)};
        const double twoPi = 6.283185307179586;
        const double beat = 60.0 / 174.0;  // seconds per beat
        double bassPhase = 0.0, kickPhase = 0.0, hatState = 0.0;
        // parts per channel: kick, snare, hats, bass
        static const double mixes[4][4] = {
            {1.0, 0.6, 0.5, 0.8},  // main left
            {0.9, 0.8, 0.2, 0.8},  // main right
            {1.0, 0.0, 0.0, 0.3},  // key left: kick and a little bass
            {0.0, 1.0, 0.7, 0.0},  // key right: snare and hats
        };
        const double* m = mixes[which & 3];
        for (int n = 0; n < frames; ++n) {
            const double t = n / rate;
            const double inBeat = std::fmod(t, beat);
            const int beatIndex = static_cast<int>(t / beat);
            // kick: a falling sine on every beat
            const double kickFreq = 45.0 + 110.0 * std::exp(-inBeat * 30.0);
            kickPhase += twoPi * kickFreq / rate;
            const double kick = std::sin(kickPhase) * std::exp(-inBeat * 9.0);
            // snare: noise and a body tone on the off beats
            const double white = noise.next();
            const double snare =
                (beatIndex & 1) ? (0.7 * white + 0.3 * std::sin(twoPi * 190.0 * t)) * std::exp(-inBeat * 22.0)
                                : 0.0;
            // hats: first difference of noise on every eighth
            const double eighth = std::fmod(t, beat * 0.5);
            const double hat = (white - hatState) * 0.5 * std::exp(-eighth * 60.0);
            hatState = white;
            // bass: a few partials of a gliding note, gated per beat
            const double bassFreq =
                (beatIndex % 4 < 2 ? 55.0 : 73.42) * (1.0 + 0.01 * std::sin(twoPi * 0.7 * t));
            bassPhase += twoPi * bassFreq / rate;
            const double gate = std::exp(-inBeat * 2.5);
            const double bass = (std::sin(bassPhase) + 0.5 * std::sin(2.0 * bassPhase + 0.3 * which) +
                                 0.25 * std::sin(3.0 * bassPhase)) *
                                0.5 * gate;
            const double s = 0.55 * (m[0] * kick + m[1] * snare + m[2] * hat + m[3] * bass);
            out[static_cast<size_t>(n)] = static_cast<float>(s);
        }
        return out;
    }
};

// FNV-1a 64 over raw bytes.
class Digest {
public:
    void add(const void* data, size_t size) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (size_t i = 0; i < size; ++i) {
            hash ^= p[i];
            hash *= 1099511628211ull;
        }
    }
    uint64_t value() const { return hash; }

private:
    uint64_t hash = 14695981039346656037ull;
};

// Digest of a render: the raw float bytes of frame 0 of every channel, then
// frame 1, and so on (channels interleaved, left first).
inline uint64_t digestOf(const std::vector<float>* channels, int channelCount) {
    Digest d;
    const size_t frames = channels[0].size();
    for (size_t i = 0; i < frames; ++i)
        for (int c = 0; c < channelCount; ++c) d.add(&channels[c][i], sizeof(float));
    return d.value();
}

}  // namespace golden
