/*
 * Counts the allocations, frees, lock calls and blocking calls that a thread makes while it has
 * watching switched on, by defining the C and C++ functions themselves and passing each call on to
 * the C library. Allocation goes straight to glibc's own entry points; the other calls go through
 * pointers looked up at load time or on first use. A measurement resets the counters, turns
 * watching on around the code under test and reads the counts afterwards. The watching flag
 * belongs to one thread, while the counters are shared by all threads.
 */
#include "rt_hooks.h"

#include <dlfcn.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdlib>
#include <new>

extern "C" {
// Calling these directly avoids looking up the real malloc with dlsym, which may allocate and so
// re-enter the wrapper.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {

// Per thread, so background threads add nothing to the counts unless they call `watch` themselves.
thread_local bool watching = false;
// Atomic because several watched threads may count at once. The increments are relaxed: they are
// plain tallies and order no other data.
std::atomic<uint64_t> allocations{0}, frees{0}, locks{0}, blocking{0};

inline void countAlloc() {
    if (watching) allocations.fetch_add(1, std::memory_order_relaxed);
}
// Freeing null releases nothing, so it is not counted.
inline void countFree(void* p) {
    if (watching && p) frees.fetch_add(1, std::memory_order_relaxed);
}
inline void countLock() {
    if (watching) locks.fetch_add(1, std::memory_order_relaxed);
}
inline void countBlocking() {
    if (watching) blocking.fetch_add(1, std::memory_order_relaxed);
}

// RTLD_NEXT searches the objects loaded after this one, so it finds the library's function instead
// of the wrapper here, which would call itself forever. The cast is unchecked: F must match the
// function's real signature.
template <typename F>
F next(const char* name) {
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

}  // namespace

namespace rthooks {
void watch(bool on) { watching = on; }
// Four separate loads, not one snapshot; the numbers belong together only while no watched thread
// is running.
Counts counts() { return {allocations.load(), frees.load(), locks.load(), blocking.load()}; }
// Clears the totals only; a thread that is watching goes on watching.
void reset() {
    allocations = 0;
    frees = 0;
    locks = 0;
    blocking = 0;
}
}  // namespace rthooks

// --- allocation ---------------------------------------------------------------

extern "C" void* malloc(size_t n) {
    countAlloc();
    return __libc_malloc(n);
}
extern "C" void* calloc(size_t n, size_t size) {
    countAlloc();
    return __libc_calloc(n, size);
}
// Counts as one allocation whatever the call does, even when it shrinks the block or extends it in
// place; the release of a moved block is not added to `frees`.
extern "C" void* realloc(void* p, size_t n) {
    countAlloc();
    return __libc_realloc(p, n);
}
extern "C" void free(void* p) {
    countFree(p);
    __libc_free(p);
}
extern "C" void* memalign(size_t alignment, size_t n) {
    countAlloc();
    return __libc_memalign(alignment, n);
}
extern "C" void* aligned_alloc(size_t alignment, size_t n) {
    countAlloc();
    return __libc_memalign(alignment, n);
}
// Failure is reported by the return value, unlike the other allocation functions, which return
// null.
extern "C" int posix_memalign(void** out, size_t alignment, size_t n) {
    countAlloc();
    *out = __libc_memalign(alignment, n);
    return *out ? 0 : ENOMEM;
}

// Uses __libc_malloc, not the malloc above, so that one `new` counts once. A size of 0 becomes 1
// because operator new must not return null for an empty request.
void* operator new(size_t n) {
    countAlloc();
    if (void* p = __libc_malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting.
void* operator new[](size_t n) { return operator new(n); }
// Counts like the throwing form, but hands a failure back as null.
void* operator new(size_t n, const std::nothrow_t&) noexcept {
    countAlloc();
    return __libc_malloc(n ? n : 1);
}
void* operator new[](size_t n, const std::nothrow_t& t) noexcept { return operator new(n, t); }
// Over-aligned types arrive here; the block comes from __libc_memalign, and __libc_free accepts it
// like any other.
void* operator new(size_t n, std::align_val_t a) {
    countAlloc();
    if (void* p = __libc_memalign(static_cast<size_t>(a), n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](size_t n, std::align_val_t a) { return operator new(n, a); }
// All the delete forms end in the free above, which counts them; counting here as well would
// double the figure.
void operator delete(void* p) noexcept { free(p); }
void operator delete[](void* p) noexcept { free(p); }
void operator delete(void* p, size_t) noexcept { free(p); }
void operator delete[](void* p, size_t) noexcept { free(p); }
void operator delete(void* p, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { free(p); }
void operator delete(void* p, size_t, std::align_val_t) noexcept { free(p); }
void operator delete[](void* p, size_t, std::align_val_t) noexcept { free(p); }

// --- locks and blocking calls ----------------------------------------------------

// The real functions, looked up once before main so that no lookup (which
// may allocate) happens inside a watched section.
namespace {
using Fn_pthread_mutex_lock = int (*)(pthread_mutex_t*);
Fn_pthread_mutex_lock real_pthread_mutex_lock = nullptr;
using Fn_pthread_mutex_trylock = int (*)(pthread_mutex_t*);
Fn_pthread_mutex_trylock real_pthread_mutex_trylock = nullptr;
using Fn_pthread_rwlock_rdlock = int (*)(pthread_rwlock_t*);
Fn_pthread_rwlock_rdlock real_pthread_rwlock_rdlock = nullptr;
using Fn_pthread_rwlock_wrlock = int (*)(pthread_rwlock_t*);
Fn_pthread_rwlock_wrlock real_pthread_rwlock_wrlock = nullptr;
using Fn_pthread_spin_lock = int (*)(pthread_spinlock_t*);
Fn_pthread_spin_lock real_pthread_spin_lock = nullptr;
using Fn_pthread_cond_wait = int (*)(pthread_cond_t*, pthread_mutex_t*);
Fn_pthread_cond_wait real_pthread_cond_wait = nullptr;
using Fn_sem_wait = int (*)(sem_t*);
Fn_sem_wait real_sem_wait = nullptr;
using Fn_nanosleep = int (*)(const struct timespec*, struct timespec*);
Fn_nanosleep real_nanosleep = nullptr;
using Fn_usleep = int (*)(useconds_t);
Fn_usleep real_usleep = nullptr;
using Fn_sched_yield = int (*)();
Fn_sched_yield real_sched_yield = nullptr;
using Fn_write = ssize_t (*)(int, const void*, size_t);
Fn_write real_write = nullptr;

// Runs while the program is loading. Constructors of other objects may take a lock before this one
// has run, which is why each wrapper also checks its pointer for null.
__attribute__((constructor)) void resolveReal() {
    real_pthread_mutex_lock = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    real_pthread_mutex_trylock = next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    real_pthread_rwlock_rdlock = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    real_pthread_rwlock_wrlock = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    real_pthread_spin_lock = next<int (*)(pthread_spinlock_t*)>("pthread_spin_lock");
    // glibc can export two versions of this function with different condition variable layouts,
    // and a plain dlsym may return the old one. The version is therefore named, here and in the
    // wrapper's fallback.
    real_pthread_cond_wait =
        reinterpret_cast<Fn_pthread_cond_wait>(dlvsym(RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2"));
    real_sem_wait = next<int (*)(sem_t*)>("sem_wait");
    real_nanosleep = next<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    real_usleep = next<int (*)(useconds_t)>("usleep");
    real_sched_yield = next<int (*)()>("sched_yield");
    real_write = next<ssize_t (*)(int, const void*, size_t)>("write");
}
}  // namespace

// The pattern of all the wrappers below: look up the real function if needed, count, then forward
// and return its result unchanged. Counting comes first, so a call is counted even if it then
// waits or fails.
extern "C" int pthread_mutex_lock(pthread_mutex_t* m) {
    if (!real_pthread_mutex_lock)
        real_pthread_mutex_lock = next<int (*)(pthread_mutex_t*)>("pthread_mutex_lock");
    auto real = real_pthread_mutex_lock;
    countLock();
    return real(m);
}
// Counted as a lock although it never waits, and also when the mutex is busy and the attempt
// fails.
extern "C" int pthread_mutex_trylock(pthread_mutex_t* m) {
    if (!real_pthread_mutex_trylock)
        real_pthread_mutex_trylock = next<int (*)(pthread_mutex_t*)>("pthread_mutex_trylock");
    auto real = real_pthread_mutex_trylock;
    countLock();
    return real(m);
}
// Shared and exclusive acquisitions go into the same lock total.
extern "C" int pthread_rwlock_rdlock(pthread_rwlock_t* l) {
    if (!real_pthread_rwlock_rdlock)
        real_pthread_rwlock_rdlock = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_rdlock");
    auto real = real_pthread_rwlock_rdlock;
    countLock();
    return real(l);
}
extern "C" int pthread_rwlock_wrlock(pthread_rwlock_t* l) {
    if (!real_pthread_rwlock_wrlock)
        real_pthread_rwlock_wrlock = next<int (*)(pthread_rwlock_t*)>("pthread_rwlock_wrlock");
    auto real = real_pthread_rwlock_wrlock;
    countLock();
    return real(l);
}
extern "C" int pthread_spin_lock(pthread_spinlock_t* l) {
    if (!real_pthread_spin_lock)
        real_pthread_spin_lock = next<int (*)(pthread_spinlock_t*)>("pthread_spin_lock");
    auto real = real_pthread_spin_lock;
    countLock();
    return real(l);
}
// One count per call, however long it waits; a caller that loops after a spurious wake-up counts
// again. It goes to `blocking`, not `locks`.
extern "C" int pthread_cond_wait(pthread_cond_t* c, pthread_mutex_t* m) {
    if (!real_pthread_cond_wait)
        real_pthread_cond_wait =
            reinterpret_cast<Fn_pthread_cond_wait>(dlvsym(RTLD_NEXT, "pthread_cond_wait", "GLIBC_2.3.2"));
    auto real = real_pthread_cond_wait;
    countBlocking();
    return real(c, m);
}
// Counted even when the semaphore is already positive and the call returns at once.
extern "C" int sem_wait(sem_t* s) {
    if (!real_sem_wait) real_sem_wait = next<int (*)(sem_t*)>("sem_wait");
    auto real = real_sem_wait;
    countBlocking();
    return real(s);
}
extern "C" int nanosleep(const struct timespec* req, struct timespec* rem) {
    if (!real_nanosleep)
        real_nanosleep = next<int (*)(const struct timespec*, struct timespec*)>("nanosleep");
    auto real = real_nanosleep;
    countBlocking();
    return real(req, rem);
}
extern "C" int usleep(useconds_t us) {
    if (!real_usleep) real_usleep = next<int (*)(useconds_t)>("usleep");
    auto real = real_usleep;
    countBlocking();
    return real(us);
}
// Does not sleep, but gives up the processor, so it is tallied with the blocking calls.
extern "C" int sched_yield() {
    if (!real_sched_yield) real_sched_yield = next<int (*)()>("sched_yield");
    auto real = real_sched_yield;
    countBlocking();
    return real();
}
// Counts for any descriptor, so logging to the terminal inside a watched section shows up as
// blocking too.
extern "C" ssize_t write(int fd, const void* buf, size_t n) {
    if (!real_write) real_write = next<ssize_t (*)(int, const void*, size_t)>("write");
    auto real = real_write;
    countBlocking();
    return real(fd, buf, n);
}
