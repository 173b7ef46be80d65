/*
 * Adds drum hits and bass notes into a double-precision stereo buffer, then scales the whole clip
 * once and interleaves it as floats. The voices write frame by frame through Mix::add, which cuts
 * whatever falls outside the clip. The drum voices draw from one shared Noise generator, so the
 * order of the calls in generateDemo shapes the result: adding or moving a hit changes the noise
 * of the hits generated after it.
 */
#include "tools/render/demo.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace vesk::render {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Xorshift generator with a fixed seed, so each run yields the same sequence. The state must not
// be zero, since the shifts would keep it there. Results lie in [-1, 1): state 0x80000000 gives 0.
struct Noise {
    uint32_t state = 0x9E3779B9u;
    double next() {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        return static_cast<double>(state) / 2147483648.0 - 1.0;
    }
};

struct Mix {
    std::vector<double> left, right;
    // A tail past the end is dropped here, so the voices need no check of their own. Only `left`
    // is measured: both vectors must have the same length.
    void add(int64_t at, double l, double r) {
        if (at < 0 || at >= static_cast<int64_t>(left.size())) return;
        left[at] += l;
        right[at] += r;
    }
};

void kick(Mix& m, int rate, int64_t start, double level, Noise& noise) {
    double phase = 0;
    const int64_t len = static_cast<int64_t>(0.6 * rate);
    for (int64_t i = 0; i < len; ++i) {
        const double t = static_cast<double>(i) / rate;
        // Falls from 165 Hz towards 45 Hz and is at about 89 Hz after 30 ms. The phase is summed
        // frame by frame, so the gliding pitch causes no jumps in the wave.
        const double f = 45.0 + 120.0 * std::exp(-t / 0.03);
        phase += 2 * kPi * f / rate;
        double s = std::sin(phase) * std::exp(-t / 0.32);
        if (t < 0.003) s += 0.5 * noise.next() * (1 - t / 0.003);
        const double attack = std::min(1.0, t / 0.001);
        m.add(start + i, level * attack * s, level * attack * s);
    }
}

void snare(Mix& m, int rate, int64_t start, double level, Noise& noise) {
    double prev = 0, phase = 0;
    const int64_t len = static_cast<int64_t>(0.35 * rate);
    for (int64_t i = 0; i < len; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += 2 * kPi * (185.0 + 40.0 * std::exp(-t / 0.01)) / rate;
        const double tone = std::sin(phase) * std::exp(-t / 0.06);
        const double raw = noise.next();
        const double bright = raw - prev;  // first difference: a gentle high-pass
        prev = raw;
        const double rattle = bright * std::exp(-t / 0.11);
        const double s = level * (0.55 * tone + 0.45 * rattle) * std::min(1.0, t / 0.0008);
        m.add(start + i, s * 1.05, s * 0.95);
    }
}

void hat(Mix& m, int rate, int64_t start, double level, double decay, Noise& noise) {
    double p1 = 0, p2 = 0;
    // Seven decay times, but at most 0.6 s: a decay of 0.025 lasts 0.175 s, one of 0.12 is cut
    // from 0.84 to 0.6 s.
    const int64_t len = static_cast<int64_t>(std::min(0.6, decay * 7) * rate);
    for (int64_t i = 0; i < len; ++i) {
        const double t = static_cast<double>(i) / rate;
        const double raw = noise.next();
        const double d1 = raw - p1;
        p1 = raw;
        const double d2 = d1 - p2;  // second difference: a steeper high-pass
        p2 = d1;
        const double s = level * 0.5 * d2 * std::exp(-t / decay);
        m.add(start + i, s * 0.8, s * 1.2);
    }
}

void bass(Mix& m, int rate, int64_t start, double seconds, double freq, double level) {
    double phase = 0, lp = 0;
    const int64_t len = static_cast<int64_t>(seconds * rate);
    const double cutoff = 420.0;
    // Coefficient of the one-pole low-pass applied to the saw; at 48000 Hz it is about 0.053.
    const double a = 1.0 - std::exp(-2 * kPi * cutoff / rate);
    for (int64_t i = 0; i < len; ++i) {
        const double t = static_cast<double>(i) / rate;
        phase += freq / rate;
        phase -= std::floor(phase);
        const double saw = 2.0 * phase - 1.0;
        lp += a * (saw - lp);
        // A 4 ms rise, a decay towards 60 % and a 10 ms fade at the end, so the note neither
        // starts nor stops with a click.
        const double env = std::min(1.0, t / 0.004) * (0.6 + 0.4 * std::exp(-t / 0.08)) *
                           std::min(1.0, (seconds - t) / 0.01);
        const double s = level * (lp + 0.35 * std::sin(2 * kPi * freq * t)) * env;
        m.add(start + i, s, s);
    }
}

}  // namespace

void generateDemo(int rate, double seconds, std::vector<float>& stereo) {
    const int64_t frames = std::max<int64_t>(1, static_cast<int64_t>(std::llround(seconds * rate)));
    Mix m;
    m.left.assign(frames, 0.0);
    m.right.assign(frames, 0.0);
    Noise noise;

    const double beat = 0.5;  // 120 BPM
    const double eighth = beat / 2;
    // Rounded up, so a clip that ends inside a bar still gets that bar's beginning: 8 s give 4
    // bars, 9 s give 5.
    const int bars = static_cast<int>(std::ceil(seconds / (4 * beat)));
    auto at = [&](double t) { return static_cast<int64_t>(std::llround(t * rate)); };

    // Bass line: A, A, -, A, C, -, E, G per bar, one octave of movement.
    const double notes[8] = {55.0, 55.0, 0.0, 55.0, 65.41, 0.0, 82.41, 98.0};
    for (int bar = 0; bar < bars; ++bar) {
        const double t0 = bar * 4 * beat;
        kick(m, rate, at(t0), 0.95, noise);
        kick(m, rate, at(t0 + 2 * beat), 0.95, noise);
        if (bar % 2 == 1) kick(m, rate, at(t0 + 2.5 * beat), 0.7, noise);
        snare(m, rate, at(t0 + beat), 0.8, noise);
        snare(m, rate, at(t0 + 3 * beat), 0.85, noise);
        for (int e = 0; e < 8; ++e) {
            const bool open = e == 7;
            hat(m, rate, at(t0 + e * eighth), (e % 2 ? 0.22 : 0.3), open ? 0.12 : 0.025, noise);
            if (notes[e] > 0) bass(m, rate, at(t0 + e * eighth), eighth * 0.9, notes[e], 0.45);
        }
    }

    // The tiny start value keeps the division defined for a silent clip: zero seconds give one
    // frame and no bars.
    double peak = 1e-9;
    for (int64_t i = 0; i < frames; ++i) peak = std::max({peak, std::fabs(m.left[i]), std::fabs(m.right[i])});
    const double gain = std::pow(10.0, -1.0 / 20.0) / peak;
    stereo.resize(static_cast<size_t>(frames) * 2);
    for (int64_t i = 0; i < frames; ++i) {
        stereo[2 * i] = static_cast<float>(m.left[i] * gain);
        stereo[2 * i + 1] = static_cast<float>(m.right[i] * gain);
    }
}

}  // namespace vesk::render
