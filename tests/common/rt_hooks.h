// Counters of allocations, locks and blocking calls made by the current
// thread while it is being watched. The hooks themselves live in
// rt_hooks.cpp, which replaces the allocation functions and interposes the
// locking calls of the C library for the whole test program.
#pragma once

#include <cstdint>

namespace rthooks {

struct Counts {
    uint64_t allocations = 0;
    uint64_t frees = 0;
    uint64_t locks = 0;
    uint64_t blockingCalls = 0;
};

// Starts or stops watching the calling thread.
void watch(bool on);
Counts counts();
void reset();

// RAII guard for one watched section.
struct Watch {
    Watch() { watch(true); }
    ~Watch() { watch(false); }
};

}  // namespace rthooks
