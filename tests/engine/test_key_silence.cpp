// The key through the plug-in object while the host flags the main input
// silent: the Key Input bus arranged and active, the main channels sent as
// no buffers with their silence flags set (or as zeros), a loud key. The
// detector hears the key, from rest and after music, and the music that
// follows meets the reduced gain; the outputs stay flagged silent.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine_fixtures.h"

using namespace enginetest;
using namespace VeskTarrow;

namespace {

constexpr int kBlock = 256;

struct Host {
    explicit Host(std::vector<std::pair<int, double>> settings) : plugin(48000.0, true, settings, true) {}

    // One block: the main input music from frame `at` of the programme, or
    // flagged silent (no buffers, or zeros); the key music or zeros.
    Block block(bool mainMusic, bool keyMusic, bool noBuffers) {
        Block b(kBlock, 2, 2);
        for (int i = 0; i < kBlock; ++i) {
            for (int c = 0; c < 2; ++c) {
                if (mainMusic) b.in[c][static_cast<size_t>(i)] = musicSample(at + i, 48000.0, c);
                if (keyMusic) b.key[c][static_cast<size_t>(i)] = 1.5f * musicSample(at + i, 48000.0, c + 2);
            }
        }
        if (!mainMusic) {
            b.buses[0].silenceFlags = 3;
            if (noBuffers) b.inPtr[0] = b.inPtr[1] = nullptr;
        }
        b.outputs[0].silenceFlags = 0;
        EXPECT_EQ(b.process(plugin.plugin), kResultOk);
        at += kBlock;
        return b;
    }

    Plugin plugin;
    int64_t at = 0;
};

}  // namespace

TEST(KeySilence, TheKeyIsHeardWhileTheHostFlagsTheMainSilent) {
    const std::vector<std::pair<int, double>> settings = {
        {kThreshold, 0.3}, {kRatio, 0.6666666666666666}, {kAttack, 0.3333333333333333}, {kExternalSc, 1.0}};
    for (const double oversampling : {0.0, 0.5, 1.0}) {
        for (const bool noBuffers : {true, false}) {
            SCOPED_TRACE(std::string(noBuffers ? "no main buffers" : "main zeros") + ", oversampling " +
                         std::to_string(oversampling));
            std::vector<std::pair<int, double>> s = settings;
            s.push_back({kOversampling, oversampling});
            Host keyed(s), unkeyed(s);
            // at rest, then the key alone
            for (int n = 0; n < 20; ++n) {
                keyed.block(false, false, noBuffers);
                unkeyed.block(false, false, noBuffers);
            }
            for (int n = 0; n < 30; ++n) {
                const Block b = keyed.block(false, true, noBuffers);
                unkeyed.block(false, false, noBuffers);
                EXPECT_EQ(b.outputs[0].silenceFlags, 3u) << "block " << n;
            }
            EXPECT_GT(keyed.plugin->uiMeterDb(), 6.0) << "from rest";
            EXPECT_EQ(unkeyed.plugin->uiMeterDb(), 0.0);
            // music with the key, then the key alone again: still heard
            for (int n = 0; n < 30; ++n) keyed.block(true, true, noBuffers);
            for (int n = 0; n < 30; ++n) keyed.block(false, true, noBuffers);
            EXPECT_GT(keyed.plugin->uiMeterDb(), 6.0) << "after music";
            // the music that comes back with the key meets the reduced gain
            unkeyed.at = keyed.at;
            const Block loud = unkeyed.block(true, false, noBuffers);
            const Block ducked = keyed.block(true, true, noBuffers);
            double a = 0.0, b = 0.0;
            for (int i = 0; i < kBlock; ++i) {
                a += std::fabs(loud.out[0][static_cast<size_t>(i)]);
                b += std::fabs(ducked.out[0][static_cast<size_t>(i)]);
            }
            EXPECT_LT(b, 0.5 * a);
        }
    }
}
