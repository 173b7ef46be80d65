// PostMessageW from a second thread while the UI thread pumps.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "bridge/headless.h"
#include "bridge/native_bridge.h"

namespace {

std::vector<uint32_t>* delivered = nullptr;
// Read by the poster, which must not touch the vector the UI thread fills.
std::atomic<size_t> deliveries{0};

intptr_t collect(VeskWindow*, uint32_t message, uintptr_t, intptr_t) {
    if (message > 3 && delivered) {
        delivered->push_back(message);
        deliveries.fetch_add(1, std::memory_order_release);
    }
    return 0;
}

}  // namespace

TEST(PostStress, EveryNumberArrivesAtMostOnceAndTheLastAlways) {
    vesk::bridge::HeadlessPlatform loop;
    WNDCLASSW cls{0, collect, nullptr, L"Post_Stress", nullptr};
    ASSERT_TRUE(RegisterClassW(&cls));
    VeskWindow* w =
        CreateWindowExW(0, L"Post_Stress", L"", 0, 0, 0, 0, 0, VESK_HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(w, nullptr);
    std::vector<uint32_t> got;
    delivered = &got;
    deliveries = 0;

    // The poster stops halfway until the pump has delivered one of its
    // numbers, so pumping and posting overlap however the threads are
    // scheduled (on a loaded machine the poster can otherwise run to the end
    // before the UI thread pumps once). Both waits are on real conditions;
    // the deadlines only turn a hang into a failure.
    constexpr uint32_t kPosts = 200000;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    std::atomic<bool> done{false}, go{false}, overlapped{false};
    std::thread poster([&] {
        while (!go) std::this_thread::yield();
        for (uint32_t i = 0; i < kPosts; ++i) {
            if (i == kPosts / 2) {
                while (deliveries.load(std::memory_order_acquire) == 0 &&
                       std::chrono::steady_clock::now() < deadline)
                    std::this_thread::yield();
                overlapped = deliveries.load(std::memory_order_acquire) != 0;
            }
            PostMessageW(w, 0x10000 + i, 0, 0);
            if (i % 64 == 0) std::this_thread::yield();
        }
        done = true;
    });
    int pumps = 0;
    loop.advance(12);
    go = true;
    for (; !done && std::chrono::steady_clock::now() < deadline; ++pumps) loop.advance(12);
    poster.join();
    loop.advance(12);
    loop.advance(12);

    EXPECT_TRUE(overlapped) << "the pump delivered nothing while the poster waited";
    ASSERT_FALSE(got.empty());
    for (size_t i = 1; i < got.size(); ++i) ASSERT_LT(got[i - 1], got[i]) << "at " << i;
    EXPECT_EQ(got.back(), 0x10000 + kPosts - 1);
    RecordProperty("pumps", pumps);
    RecordProperty("deliveries", static_cast<int>(got.size()));
    EXPECT_GT(got.size(), 1u) << "the poster never overlapped the pump";
    delivered = nullptr;
    DestroyWindow(w);
    UnregisterClassW(L"Post_Stress", nullptr);
}
