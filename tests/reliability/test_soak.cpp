// An hour of audio in fast-forward (VESK_SOAK_SECONDS sets another length):
// random automation of every parameter and hostile input (silence,
// full-scale noise, DC, NaN bursts, 1e6 spikes, music). The output stays
// finite and the gain reduction within its bounds throughout.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>

#include "../engine/engine_fixtures.h"

using namespace enginetest;

TEST(Soak, AnHourOfHostileAudioWithRandomAutomation) {
    const char* env = std::getenv("VESK_SOAK_SECONDS");
    // An hour gives 3600 * 48000 / 512 = 337500 blocks. Text that does not start with a number
    // reads as 0 and gives no blocks.
    const double seconds = env ? std::atof(env) : 3600.0;
    const double rate = 48000.0;
    const int32 frames = 512;
    const int64_t totalBlocks = static_cast<int64_t>(seconds * rate / frames);

    Plugin p(rate, true, {}, true);
    Block block(frames, 2, 2);
    std::mt19937 rng(99);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    // A segment of 40 to 400 blocks lasts about 0.43 to 4.27 seconds.
    std::uniform_int_distribution<int> kind(0, 5), param(0, 12), segment(40, 400);

    int64_t clock = 0, nonFinite = 0, meterOut = 0, gainOut = 0, refused = 0;
    int current = 0, left = 0;
    double deepest = 0.0;
    const auto start = std::chrono::steady_clock::now();
    for (int64_t n = 0; n < totalBlocks; ++n) {
        // The count starts at 0, so the first block draws a kind. A drawn length of 40 covers the
        // current block and the next 40, that is 41 blocks.
        if (left-- <= 0) {
            current = kind(rng);
            left = segment(rng);
        }
        for (int32 i = 0; i < frames; ++i, ++clock) {
            for (int c = 0; c < 2; ++c) {
                float v;
                switch (current) {
                    case 0:
                        v = 0.0f;
                        break;
                    case 1:
                        v = noise(rng);
                        break;
                    case 2:
                        // Full-scale DC of opposite sign in the two channels.
                        v = c ? -1.0f : 1.0f;
                        break;
                    case 3:
                        // The first 8 of every 64 frames are NaN, which makes 64 of the 512 frames
                        // in each block.
                        v = (i & 63) < 8 ? std::numeric_limits<float>::quiet_NaN() : 0.5f * noise(rng);
                        break;
                    case 4:
                        // Four spikes per channel and block, at frames 0, 131, 262 and 393, with
                        // opposite signs left and right and silence between them.
                        v = (i % 131 == 0) ? (c ? -1.0e6f : 1.0e6f) : 0.0f;
                        break;
                    default:
                        v = musicSample(clock, rate, c);
                        break;
                }
                block.in[c][static_cast<size_t>(i)] = v;
                // The key falls silent while the main input is music; otherwise it carries the
                // music with its channels swapped.
                block.key[c][static_cast<size_t>(i)] = current == 5 ? 0.0f : musicSample(clock, rate, 1 - c);
            }
        }
        Automation automation;
        if (unit(rng) < 0.1) {
            for (int k = 0; k < 3; ++k)
                automation.point(VeskTarrow::kIds[param(rng)], static_cast<int32>(unit(rng) * frames),
                                 unit(rng));
            block.data.inputParameterChanges = &automation.changes;
        } else {
            // The automation object dies at the end of each pass, so the pointer must be cleared
            // or it would still point at the one from an earlier block.
            block.data.inputParameterChanges = nullptr;
        }
        // Faults are counted and checked once after the loop, so a long bad run ends in at most
        // four failure messages.
        if (block.process(p.plugin) != kResultOk) ++refused;
        for (int c = 0; c < 2; ++c)
            for (float v : block.out[c])
                if (!std::isfinite(v)) ++nonFinite;
        const double meter = p->engine.meterDb.load();
        // The range is written as a negated test because comparisons with NaN are false: a NaN
        // meter or gain counts as out of bounds.
        if (!(meter >= 0.0 && meter <= 40.0)) ++meterOut;
        if (!(p->engine.gainDb <= 0.0 && p->engine.gainDb >= -28.35)) ++gainOut;
        // A NaN gain does not replace the deepest value, since std::min keeps its first argument
        // when the comparison is false.
        deepest = std::min(deepest, p->engine.gainDb);
    }
    // The time includes making the input and checking the output, so the printed speed is lower
    // than that of process alone.
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("soak: %.0f s of audio (%lld blocks) in %.1f s wall, %.0fx real time; deepest gain %.3f dB\n",
                static_cast<double>(clock) / rate, static_cast<long long>(totalBlocks), wall,
                static_cast<double>(clock) / rate / wall, deepest);
    EXPECT_EQ(refused, 0);
    EXPECT_EQ(nonFinite, 0);
    EXPECT_EQ(meterOut, 0);
    EXPECT_EQ(gainOut, 0);
}
