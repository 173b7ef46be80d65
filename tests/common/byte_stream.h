// Test state streams over memory.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

#include "pluginterfaces/base/ibstream.h"

namespace vesktest {

using namespace Steinberg;

// An IBStream over a byte vector; writes can be made to fail after a limit.
class ByteStream : public IBStream {
public:
    // Takes its own copy of the initial bytes; the position starts at 0, so a write to a
    // pre-filled stream overwrites from the front.
    explicit ByteStream(std::vector<uint8_t> initial = {}) : bytes(std::move(initial)) {}

    tresult PLUGIN_API read(void* buffer, int32 numBytes, int32* numBytesRead) override {
        int32 n = 0;
        // A seek may leave the position beyond the end, so it is compared first: the unsigned
        // subtraction would wrap otherwise. With 10 bytes and the position at 8, a request for 4
        // yields 2.
        if (numBytes > 0 && pos < bytes.size())
            n = static_cast<int32>(std::min<size_t>(static_cast<size_t>(numBytes), bytes.size() - pos));
        if (n > 0) std::memcpy(buffer, bytes.data() + pos, static_cast<size_t>(n));
        pos += static_cast<size_t>(n);
        if (numBytesRead) *numBytesRead = n;
        // The end of the data shows only in the count; a short or empty read still answers ok.
        return kResultOk;
    }
    tresult PLUGIN_API write(void* buffer, int32 numBytes, int32* numBytesWritten) override {
        int32 n = numBytes;
        // The limit is a stream position, not a size per call: with a limit of 10 and the position
        // at 8, writing 4 bytes stores 2 and returns kResultFalse.
        if (writeLimit >= 0)
            n = static_cast<int32>(std::min<long>(numBytes, writeLimit - static_cast<long>(pos)));
        if (n < 0) n = 0;
        // Grows only when the write passes the end, so overwriting in the middle keeps the tail. A
        // gap left by seeking past the end is filled with zeros.
        if (pos + static_cast<size_t>(n) > bytes.size()) bytes.resize(pos + static_cast<size_t>(n));
        if (n > 0) std::memcpy(bytes.data() + pos, buffer, static_cast<size_t>(n));
        pos += static_cast<size_t>(n);
        if (numBytesWritten) *numBytesWritten = n;
        return n == numBytes ? kResultOk : kResultFalse;
    }
    tresult PLUGIN_API seek(int64 p, int32 mode, int64* result) override {
        int64 base = mode == kIBSeekSet
                         ? 0
                         : (mode == kIBSeekCur ? static_cast<int64>(pos) : static_cast<int64>(bytes.size()));
        const int64 target = base + p;
        // A refused seek leaves the position and `result` untouched; a target past the end is
        // accepted.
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
    // Constant counts: releasing never deletes the stream, its creator owns it.
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    void rewind() { pos = 0; }

    std::vector<uint8_t> bytes;
    size_t pos = 0;
    // Negative means no limit; 0 makes every non-empty write fail.
    long writeLimit = -1;
};

}  // namespace vesktest
