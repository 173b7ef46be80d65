// Test helpers: a headless platform per test and window procedures that
// record every message they receive.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "bridge/headless.h"
#include "bridge/native_bridge.h"

namespace bridgetest {

struct Message {
    std::string window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
    uint64_t time;
};

// Everything the recording procedures saw, in order.
struct Recorder {
    std::vector<Message> log;
    std::map<VeskWindow*, std::string> names;
    std::vector<void*> createParams;  // first field of each create record
    vesk::bridge::HeadlessPlatform* loop = nullptr;
    // Optional per-message hook, run after recording.
    intptr_t (*hook)(VeskWindow*, uint32_t, uintptr_t, intptr_t) = nullptr;

    std::string nameOf(VeskWindow* w) const {
        auto it = names.find(w);
        return it == names.end() ? std::string("?") : it->second;
    }
    // "name:message" for the messages in `only` (all when empty).
    std::vector<std::string> trace(std::vector<uint32_t> only = {}) const {
        std::vector<std::string> out;
        for (const Message& m : log) {
            bool keep = only.empty();
            for (uint32_t o : only) keep = keep || o == m.message;
            if (keep) out.push_back(m.window + ":" + std::to_string(m.message));
        }
        return out;
    }
    std::vector<Message> of(uint32_t message) const {
        std::vector<Message> out;
        for (const Message& m : log)
            if (m.message == message) out.push_back(m);
        return out;
    }
};

inline Recorder& recorder() {
    static Recorder r;
    return r;
}

inline intptr_t recordingProc(VeskWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    Recorder& r = recorder();
    // Name windows at creation from the creation parameter (a C string).
    if (message == kVeskCreate && lParam) {
        const auto* create = reinterpret_cast<const CREATESTRUCTW*>(lParam);
        r.createParams.push_back(*reinterpret_cast<void* const*>(create));
        if (create->lpCreateParams) r.names[w] = static_cast<const char*>(create->lpCreateParams);
    }
    r.log.push_back({r.nameOf(w), message, wParam, lParam, r.loop ? r.loop->now() : 0});
    return r.hook ? r.hook(w, message, wParam, lParam) : 0;
}

inline intptr_t otherProc(VeskWindow* w, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    recorder().log.push_back({"other", message, wParam, lParam, 0});
    return 0;
}

constexpr const wchar_t* kClass = L"Bridge_Test_Class";

// A fresh headless platform, a registered recording class and an empty log.
class BridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        recorder() = Recorder{};
        recorder().loop = &loop;
        WNDCLASSW cls{0, recordingProc, nullptr, kClass, nullptr};
        ASSERT_TRUE(RegisterClassW(&cls));
        host = loop.createHostView(319, 733);
    }
    void TearDown() override {
        for (VeskWindow* w : made) DestroyWindow(w);
        ReleaseCapture();
        SetFocus(nullptr);
        UnregisterClassW(kClass, nullptr);
        recorder().hook = nullptr;
        EXPECT_EQ(vesk::bridge::windowCount(), 0u) << "a test leaked windows";
    }

    // A child window directly in the host view (parent null: in `host`).
    VeskWindow* child(const char* name, VeskWindow* parent = nullptr, int x = 0, int y = 0, int w = 100,
                      int h = 50) {
        VeskWindow* win = CreateWindowExW(0, kClass, L"t", 0, x, y, w, h,
                                          parent ? parent : reinterpret_cast<VeskWindow*>(host), nullptr,
                                          nullptr, const_cast<char*>(name));
        if (win && !parent) made.push_back(win);
        return win;
    }
    VeskWindow* messageOnly(const char* name) {
        VeskWindow* win = CreateWindowExW(0, kClass, L"", 0, 0, 0, 0, 0, VESK_HWND_MESSAGE, nullptr, nullptr,
                                          const_cast<char*>(name));
        if (win) made.push_back(win);
        return win;
    }
    // Destroys a window made by child()/messageOnly() before TearDown does.
    bool destroy(VeskWindow* w) {
        made.erase(std::remove(made.begin(), made.end(), w), made.end());
        return DestroyWindow(w);
    }
    void clearLog() { recorder().log.clear(); }
    const Recorder& rec() const { return recorder(); }

    vesk::bridge::HeadlessPlatform loop;
    vesk::bridge::HeadlessPlatform::View* host = nullptr;
    std::vector<VeskWindow*> made;
};

}  // namespace bridgetest
