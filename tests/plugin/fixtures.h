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
#include "tests/common/byte_stream.h"
#include "tests/common/host_doubles.h"

namespace vesktest {

using namespace Steinberg;
using namespace Steinberg::Vst;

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
