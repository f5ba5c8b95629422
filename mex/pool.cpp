#include "mex/pool.h"

#include <linux/futex.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdint>
#include <ctime>

// The MATLAB module binds the thread functions to their first versions, so
// that using them does not raise the C library version the module needs.
#if defined(__x86_64__) && defined(__GLIBC__) && !defined(RAVLO_HOST_OCTAVE)
__asm__(".symver pthread_create,pthread_create@GLIBC_2.2.5");
__asm__(".symver pthread_join,pthread_join@GLIBC_2.2.5");
__asm__(".symver pthread_sigmask,pthread_sigmask@GLIBC_2.2.5");
#endif

namespace {

// At most this many workers.
const int kMaxWorkers = 255;
// A worker that has finished its part waits this long (seconds) for the
// next team before it parks: the teams of one call follow each other within
// microseconds, and waking a parked worker costs tens of them.
const double kLingerS = 0.0002;

// The team on offer: word holds its generation (bits 32 to 63), the places
// it offers (bits 16 to 31) and the places taken (bits 0 to 15), so that a
// worker takes a place by one compare-and-swap, which fails once the team
// has been closed or replaced.
struct Pool {
    pthread_t ids[kMaxWorkers];
    int size; // workers started
    uint64_t word;
    TeamFn fn;
    void* arg;
    int finished; // workers of the current team that are done
    int wake;     // the futex parked workers wait on: bumped per team
    int sleepers; // parked workers
    int quit;
    int held; // a poolRun is under way
};

Pool pool;

uint64_t generation(uint64_t w) { return w >> 32; }
int offered(uint64_t w) { return static_cast<int>((w >> 16) & 0xffff); }
int taken(uint64_t w) { return static_cast<int>(w & 0xffff); }

double seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

void spinPause()
{
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

void futexWait(int* word, int seen) { syscall(SYS_futex, word, FUTEX_WAIT_PRIVATE, seen, nullptr, nullptr, 0); }
void futexWake(int* word, int count) { syscall(SYS_futex, word, FUTEX_WAKE_PRIVATE, count, nullptr, nullptr, 0); }

// A place in the team of generation gen, if one is left.
bool takePlace(uint64_t gen)
{
    uint64_t w = __atomic_load_n(&pool.word, __ATOMIC_ACQUIRE);
    while (generation(w) == gen && taken(w) < offered(w))
        if (__atomic_compare_exchange_n(&pool.word, &w, w + 1, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return true;
    return false;
}

// A worker: joins every team it finds a place in, once, lingers a little
// after each, then parks until the next team or the end.
void* worker(void*)
{
    uint64_t last = generation(__atomic_load_n(&pool.word, __ATOMIC_ACQUIRE)) - 1;
    for (;;) {
        double since = seconds();
        for (int spins = 0;; ++spins) {
            if (__atomic_load_n(&pool.quit, __ATOMIC_ACQUIRE))
                return nullptr;
            const uint64_t w = __atomic_load_n(&pool.word, __ATOMIC_ACQUIRE);
            if (generation(w) != last) {
                last = generation(w);
                if (takePlace(last)) {
                    const TeamFn fn = pool.fn;
                    void* arg = pool.arg;
                    fn(arg, false);
                    __atomic_fetch_add(&pool.finished, 1, __ATOMIC_RELEASE);
                    since = seconds();
                }
            }
            spinPause();
            if (spins % 64 == 0 && seconds() - since > kLingerS)
                break;
        }
        // Park: counted first, so that a team published from here on either
        // shows in the word read below or changes wake before the wait.
        __atomic_fetch_add(&pool.sleepers, 1, __ATOMIC_SEQ_CST);
        const int seen = __atomic_load_n(&pool.wake, __ATOMIC_SEQ_CST);
        if (generation(__atomic_load_n(&pool.word, __ATOMIC_SEQ_CST)) == last &&
            !__atomic_load_n(&pool.quit, __ATOMIC_SEQ_CST))
            futexWait(&pool.wake, seen);
        __atomic_fetch_sub(&pool.sleepers, 1, __ATOMIC_SEQ_CST);
    }
}

// Starts workers up to count, with the host's signals blocked, so that the
// host's own threads take them; a fault is still raised on the thread that
// made it.
void grow(int count)
{
    if (count > kMaxWorkers)
        count = kMaxWorkers;
    if (pool.size >= count)
        return;
    sigset_t all, old;
    sigfillset(&all);
    const int faults[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL};
    for (int fault : faults)
        sigdelset(&all, fault);
    pthread_sigmask(SIG_SETMASK, &all, &old);
    while (pool.size < count && pthread_create(&pool.ids[pool.size], nullptr, worker, nullptr) == 0)
        ++pool.size;
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
}

void wakeParked(int count)
{
    __atomic_fetch_add(&pool.wake, 1, __ATOMIC_SEQ_CST);
    if (__atomic_load_n(&pool.sleepers, __ATOMIC_SEQ_CST) > 0)
        futexWake(&pool.wake, count);
}

// Ends the module's workers when it is unloaded without poolStop.
__attribute__((destructor)) void stopAtUnload() { poolStop(); }

} // namespace

int poolRun(int helpers, TeamFn fn, void* arg, void (*waiting)(void*), double waitingS)
{
    if (helpers > kMaxWorkers)
        helpers = kMaxWorkers;
    int free = 0;
    if (helpers < 1 || !__atomic_compare_exchange_n(&pool.held, &free, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED)) {
        fn(arg, true);
        return 0;
    }
    // No worker holds a place now: the last team was closed and waited for.
    pool.fn = fn;
    pool.arg = arg;
    __atomic_store_n(&pool.finished, 0, __ATOMIC_RELAXED);
    const uint64_t gen = generation(__atomic_load_n(&pool.word, __ATOMIC_RELAXED)) + 1;
    __atomic_store_n(&pool.word, gen << 32 | uint64_t(helpers) << 16, __ATOMIC_SEQ_CST);
    wakeParked(helpers);
    // Workers started now join the team as they come up.
    grow(helpers);
    fn(arg, true);
    // Close the team: the places not taken by now are withdrawn.
    uint64_t w = __atomic_load_n(&pool.word, __ATOMIC_ACQUIRE);
    while (!__atomic_compare_exchange_n(&pool.word, &w, (w & ~uint64_t(0xffff0000)) | uint64_t(taken(w)) << 16, true,
                                        __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE)) {}
    const int joined = taken(w);
    double asked = seconds();
    for (int spins = 0; __atomic_load_n(&pool.finished, __ATOMIC_ACQUIRE) < joined; ++spins) {
        if (spins < 256)
            spinPause();
        else
            sched_yield();
        if (waiting != nullptr && seconds() - asked > waitingS) {
            waiting(arg);
            asked = seconds();
        }
    }
    __atomic_store_n(&pool.held, 0, __ATOMIC_RELEASE);
    return joined;
}

void poolStop()
{
    if (pool.size == 0)
        return;
    __atomic_store_n(&pool.quit, 1, __ATOMIC_SEQ_CST);
    __atomic_fetch_add(&pool.wake, 1, __ATOMIC_SEQ_CST);
    futexWake(&pool.wake, kMaxWorkers);
    for (int k = 0; k < pool.size; ++k)
        pthread_join(pool.ids[k], nullptr);
    pool.size = 0;
    __atomic_store_n(&pool.quit, 0, __ATOMIC_SEQ_CST);
}

int poolSize() { return pool.size; }
