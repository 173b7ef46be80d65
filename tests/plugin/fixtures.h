// Small host-side fixtures for tests of the plug-in object.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

// The plug-in header comes first: it includes the SDK's controller header
// in its own way (see plugin/tarrow.h).
#include "plugin/tarrow.h"
#include "pluginterfaces/base/ibstream.h"
#include "tests/common/host_doubles.h"

namespace vesktest {

using namespace Steinberg;
using namespace Steinberg::Vst;

// An IBStream over a byte vector; writes can be made to fail after a limit.
class ByteStream : public IBStream {
public:
    explicit ByteStream(std::vector<uint8_t> initial = {}) : bytes(std::move(initial)) {}

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        int32 n = 0;
        if (numBytes > 0 && pos < bytes.size())
            n = static_cast<int32>(std::min<size_t>(static_cast<size_t>(numBytes), bytes.size() - pos));
        if (n > 0) std::memcpy(buffer, bytes.data() + pos, static_cast<size_t>(n));
        pos += static_cast<size_t>(n);
        if (numBytesRead) *numBytesRead = n;
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        int32 n = numBytes;
        if (writeLimit >= 0) n = static_cast<int32>(std::min<long>(numBytes, writeLimit - static_cast<long>(pos)));
        if (n < 0) n = 0;
        if (pos + static_cast<size_t>(n) > bytes.size()) bytes.resize(pos + static_cast<size_t>(n));
        if (n > 0) std::memcpy(bytes.data() + pos, buffer, static_cast<size_t>(n));
        pos += static_cast<size_t>(n);
        if (numBytesWritten) *numBytesWritten = n;
        return n == numBytes ? kResultOk : kResultFalse;
    }
    tresult PLUGIN_API seek(int64 p, int32 mode, int64* result) override {
        int64 base = mode == kIBSeekSet ? 0 : (mode == kIBSeekCur ? static_cast<int64>(pos) : static_cast<int64>(bytes.size()));
        const int64 target = base + p;
        if (target < 0) return kResultFalse;
        pos = static_cast<size_t>(target);
        if (result) *result = target;
        return kResultOk;
    }
    tresult PLUGIN_API tell(int64* p) override {
        if (p) *p = static_cast<int64>(pos);
        return kResultOk;
    }
    tresult PLUGIN_API queryInterface(const TUID, void** obj) override {
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    void rewind() { pos = 0; }

    std::vector<uint8_t> bytes;
    size_t pos = 0;
    long writeLimit = -1;
};

// The plug-in object as a host holds it: created through `create`, released at the end.
struct Instance {
    Instance() {
        FUnknown* unknown = VeskTarrow::Tarrow::create(nullptr);
        plugin = static_cast<VeskTarrow::Tarrow*>(static_cast<IComponent*>(unknown));
    }
    ~Instance() {
        if (initialized) plugin->terminate();
        plugin->release();
    }
    Instance(const Instance&) = delete;
    Instance& operator=(const Instance&) = delete;

    VeskTarrow::Tarrow* operator->() const { return plugin; }

    // Initializes without a host context; a failure ends the test program,
    // since nothing after it would mean anything.
    void init() {
        if (plugin->initialize(nullptr) != kResultOk) {
            std::fprintf(stderr, "plug-in initialize failed\n");
            std::abort();
        }
        initialized = true;
    }

    VeskTarrow::Tarrow* plugin = nullptr;
    bool initialized = false;
};

inline ProcessSetup setupAt(double rate, int32 block = 512, int32 size = kSample32) {
    ProcessSetup s{};
    s.processMode = kRealtime;
    s.symbolicSampleSize = size;
    s.maxSamplesPerBlock = block;
    s.sampleRate = rate;
    return s;
}

}  // namespace vesktest
