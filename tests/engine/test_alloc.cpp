// The audio thread never allocates or locks: every allocation function and
// pthread_mutex_lock of this test binary are replaced by counting versions,
// and many process() calls with reconfiguration, oversampling switches,
// high-pass changes, bypass and latency restarts must leave the counts at zero.
#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine_fixtures.h"

extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {
std::atomic<bool> armed{false};
std::atomic<long> allocations{0};
std::atomic<long> locks{0};

inline void count() {
    if (armed.load(std::memory_order_relaxed)) allocations.fetch_add(1, std::memory_order_relaxed);
}

using LockFn = int (*)(pthread_mutex_t*);
LockFn realLock = nullptr;
}  // namespace

extern "C" {
void* malloc(size_t n) {
    count();
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    count();
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    count();
    return __libc_realloc(p, n);
}
void free(void* p) {
    count();
    __libc_free(p);
}
void* memalign(size_t a, size_t n) {
    count();
    return __libc_memalign(a, n);
}
void* aligned_alloc(size_t a, size_t n) {
    count();
    return __libc_memalign(a, n);
}
int posix_memalign(void** out, size_t a, size_t n) {
    count();
    *out = __libc_memalign(a, n);
    return *out ? 0 : ENOMEM;
}
int pthread_mutex_lock(pthread_mutex_t* m) {
    if (armed.load(std::memory_order_relaxed)) locks.fetch_add(1, std::memory_order_relaxed);
    if (!realLock) realLock = reinterpret_cast<LockFn>(dlsym(RTLD_NEXT, "pthread_mutex_lock"));
    return realLock(m);
}
}

void* operator new(size_t n) {
    count();
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n) { return operator new(n); }
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    count();
    return __libc_malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
void* operator new(size_t n, std::align_val_t a) {
    count();
    if (void* p = __libc_memalign(static_cast<size_t>(a), n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
void operator delete(void* p) noexcept {
    count();
    __libc_free(p);
}
void operator delete[](void* p) noexcept { operator delete(p); }
void operator delete(void* p, size_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t) noexcept { operator delete(p); }
void operator delete(void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, std::align_val_t) noexcept { operator delete(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { operator delete(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { operator delete(p); }

using namespace enginetest;
using namespace VeskTarrow;

namespace {

// process() with the counters armed.
tresult countedProcess(Tarrow* p, ProcessData& d) {
    armed.store(true);
    const tresult r = p->process(d);
    armed.store(false);
    return r;
}

}  // namespace

TEST(AudioThread, CountersSeeTheirOwnAllocationsAndLocks) {
    // the hooks work: an armed allocation and lock are counted
    armed.store(true);
    void* volatile p = std::malloc(16);
    std::free(p);
    int* volatile q = new int(3);
    delete q;
    pthread_mutex_t m = PTHREAD_MUTEX_INITIALIZER;
    pthread_mutex_lock(&m);
    armed.store(false);
    pthread_mutex_unlock(&m);
    EXPECT_EQ(allocations.exchange(0), 4);
    EXPECT_EQ(locks.exchange(0), 1);
}

TEST(AudioThread, NoAllocationOrLockInProcess) {
    for (bool stereo : {true, false}) {
        Plugin p(44100.0, stereo, {{kThreshold, 0.2}, {kRatio, 0.5}}, true);
        const int channels = stereo ? 2 : 1;

        // automation patterns prepared up front (building them allocates)
        constexpr int kPatterns = 6;
        Automation patterns[kPatterns];
        patterns[0].point(kIds[kOversampling], 100, 0.5);
        patterns[0].point(kIds[kSidechainHpf], 10, 0.4);
        patterns[1].point(kIds[kOversampling], 0, 1.0);
        patterns[1].point(kIds[kSidechainHpf], 300, 0.9);
        patterns[1].point(kIds[kMakeupGain], 5, 0.8);
        patterns[2].point(kBypassId, 64, 1.0);
        patterns[2].point(kIds[kMix], 1, 0.4);
        patterns[3].point(kBypassId, 0, 0.0);
        patterns[3].point(kIds[kCompressor], 200, 1.0);
        patterns[3].point(kIds[kOversampling], 200, 0.0);
        patterns[4].point(kIds[kCompressor], 0, 0.0);
        patterns[4].point(kIds[kRelease], 50, 1.0);
        patterns[4].point(kIds[kAttack], 51, 0.0);
        patterns[4].point(kMakeupExtensionId, 52, 0.6);
        for (int i = 0; i < 512; i += 8) patterns[5].point(kIds[kThreshold], i, (i % 64) / 64.0);  // dense

        Block b(512, channels, 2);
        Block noKey(512, channels);
        long frames = 0;
        bool latency59 = false, latency65 = false, transition = false, bypassed = false;
        for (int block = 0; block < 600; ++block) {
            for (int c = 0; c < channels; ++c)
                for (int i = 0; i < 512; ++i) {
                    b.in[c][i] = musicSample(frames + i, 44100.0, c);
                    b.key[c][i] = b.in[c][i];
                }
            frames += 512;
            // main-thread edits between blocks (not counted)
            if (block % 7 == 3) p->writeSlot(kOversampling, (block / 7) % 3 * 0.5);
            if (block % 11 == 5) p->writeSlot(kSidechainHpf, (block % 3) * 0.3);
            if (block % 13 == 0) p->writeSlot(kRatio, (block % 5) / 6.0);
            Block& blk = block % 9 == 4 ? noKey : b;
            blk.data.inputParameterChanges = block % 2 ? &patterns[(block / 2) % kPatterns].changes : nullptr;
            blk.data.numSamples = block % 17 == 0 ? 0 : (block % 5 == 0 ? 37 : 512);
            ASSERT_EQ(countedProcess(p.plugin, blk.data), kResultOk);
            latency59 = latency59 || p->latencySamples == 59;
            latency65 = latency65 || p->latencySamples == 65;
            transition = transition || p->hpf.running;
            bypassed = bypassed || p->bypassed;
        }
        EXPECT_EQ(allocations.exchange(0), 0) << (stereo ? "stereo" : "mono");
        EXPECT_EQ(locks.exchange(0), 0) << (stereo ? "stereo" : "mono");
        // the run did reach the states it was meant to
        EXPECT_TRUE(latency59 && latency65 && transition && bypassed);
    }
}

TEST(AudioThread, ConfigureAndRefusedBlocksDoNotAllocate) {
    Plugin p;
    Block bad(64, 2);
    bad.outputs[0].numChannels = 1;
    p->writeSlot(kOversampling, 1.0);
    ASSERT_EQ(countedProcess(p.plugin, bad.data), kInvalidArgument);
    armed.store(true);
    for (int i = 0; i < 100; ++i) {
        p->applied[kOversampling] = (i % 3) * 0.5;
        p->applied[kSidechainHpf] = (i % 4) * 0.25;
        p->configure();
    }
    armed.store(false);
    EXPECT_EQ(allocations.exchange(0), 0);
    EXPECT_EQ(locks.exchange(0), 0);
}
