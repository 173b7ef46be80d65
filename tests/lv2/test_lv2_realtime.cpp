// The LV2 plug-in's run makes no allocation, lock or blocking call, whatever
// its ports do between calls.
#include <gtest/gtest.h>

#include "lv2_host.h"
#include "tests/common/rt_hooks.h"

namespace lv2test {
namespace {

using namespace VeskTarrow;

TEST(Lv2Realtime, RunNeverAllocatesLocksOrWaits) {
    Instance p(48000.0);
    ASSERT_TRUE(p);
    const std::vector<float> in = programme(48000.0, 0.02);
    const std::vector<float> key = programme(48000.0, 0.02, 0.7);
    for (size_t i = 0; i < 256; ++i) {
        p.in(0)[i] = in[2 * i];
        p.in(1)[i] = in[2 * i + 1];
        p.key(0)[i] = key[2 * i];
        p.key(1)[i] = key[2 * i + 1];
    }
    lilv_instance_run(p.instance, 256);

    // Every port moves while watched: oversampling (latency and cascade
    // changes), high-pass cross-fades, key, switches, the make-up pair, and
    // values a host should not send.
    const std::vector<std::pair<int, float>> moves = {
        {kOversampling, 2.0f}, {kSidechainHpf, 120.0f}, {kThreshold, -15.0f},
        {kOversampling, 4.0f}, {kExternalSc, 1.0f},     {kRelease, 6.0f},
        {kRatio, 40.0f},       {kMakeupGain, 15.0f},    {kMakeupExtension, 7.5f},
        {kMix, 30.0f},         {kCompressor, 1.0f},     {kBypass, 1.0f},
        {kBypass, 0.0f},       {kCompressor, 0.0f},     {kThreshold, std::nanf("")},
        {kAttack, 1e9f},       {kOversampling, 0.0f},   {kSidechainHpf, 0.0f},
        {kExternalSc, 0.0f},   {kMixLock, 1.0f},
    };
    rthooks::reset();
    {
        rthooks::Watch watch;
        for (const auto& [index, value] : moves) {
            p.control[index] = value;
            for (uint32_t n : {256u, 1u, 37u}) lilv_instance_run(p.instance, n);
        }
    }
    const rthooks::Counts c = rthooks::counts();
    EXPECT_EQ(c.allocations, 0u);
    EXPECT_EQ(c.frees, 0u);
    EXPECT_EQ(c.locks, 0u);
    EXPECT_EQ(c.blockingCalls, 0u);
    EXPECT_GT(p.latency, -1.0f);
}

TEST(Lv2Realtime, TheHooksSeeTheModulesAllocations) {
    // Guards the test above: instantiation inside the module allocates.
    rthooks::reset();
    {
        rthooks::Watch watch;
        Instance p(48000.0, false);
    }
    EXPECT_GT(rthooks::counts().allocations, 0u);
}

}  // namespace
}  // namespace lv2test
