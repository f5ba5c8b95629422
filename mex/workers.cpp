#include "mex/workers.h"

#include <pthread.h>
#include <sched.h>

#include <cstdlib>
#include <ctime>

// The MATLAB module binds the thread functions to their first versions, so
// that using them does not raise the C library version the module needs.
#if defined(__x86_64__) && defined(__GLIBC__) && !defined(RAVLO_HOST_OCTAVE)
__asm__(".symver pthread_create,pthread_create@GLIBC_2.2.5");
__asm__(".symver pthread_join,pthread_join@GLIBC_2.2.5");
#endif

namespace {

// At most this many workers, whatever is asked for.
const int kMaxThreads = 256;
// Below this many kernel terms a phase stays on the host's thread: starting
// workers would cost more than it saves.
const double kThreadedTerms = 1 << 18;
// Kernel terms per piece of a bounded distribution function's integral,
// per sample value, roughly: 13 evaluations of the density at first, a few
// more where a piece is refined.
const double kTermsPerPiece = 20;
// The work of reading one point's value off the integral, in kernel terms.
const double kTermsPerReadout = 200;

// One phase: its items (pieces or points) handed out grain at a time.
typedef EstimateOutcome (*PhaseFn)(EstimateJob* job, uint64_t begin, uint64_t end, StopFn stop, void* ctx);

struct Shared {
    EstimateJob* job;
    PhaseFn phase;
    uint64_t count;
    uint64_t grain;
    uint64_t next; // the first item not yet handed out
    int stop;      // set by the host's thread on Ctrl-C
    int abandon;   // set once a worker ended its share early: hand out no more
    int outcome;   // the first early end a worker met (a stop wins)
    int running;
};

// The workers' stop: the flag the host's thread sets, in the call's own record.
bool workerStop(void* ctx) { return __atomic_load_n(&static_cast<Shared*>(ctx)->stop, __ATOMIC_RELAXED) != 0; }

void* work(void* arg)
{
    Shared* s = static_cast<Shared*>(arg);
    while (!__atomic_load_n(&s->abandon, __ATOMIC_RELAXED)) {
        const uint64_t begin = __atomic_fetch_add(&s->next, s->grain, __ATOMIC_RELAXED);
        if (begin >= s->count)
            break;
        const uint64_t end = begin + s->grain < s->count ? begin + s->grain : s->count;
        const EstimateOutcome o = s->phase(s->job, begin, end, workerStop, s);
        if (o != EstimateDone) {
            int expected = EstimateDone;
            __atomic_compare_exchange_n(&s->outcome, &expected, o, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
            __atomic_store_n(&s->abandon, 1, __ATOMIC_RELAXED);
        }
    }
    __atomic_fetch_sub(&s->running, 1, __ATOMIC_RELEASE);
    return nullptr;
}

int affinityCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

// Runs one phase over count items, on workers when terms of work pay for them.
EstimateOutcome runPhase(EstimateJob* job, PhaseFn phase, uint64_t count, uint64_t grain, double terms, int threads,
                         StopFn stop, void* ctx)
{
    const uint64_t shares = (count + grain - 1) / grain;
    if (static_cast<uint64_t>(threads) > shares)
        threads = static_cast<int>(shares);
    if (threads <= 1 || terms < kThreadedTerms)
        return phase(job, 0, count, stop, ctx);

    Shared s = {job, phase, count, grain, 0, 0, 0, EstimateDone, threads};
    pthread_t ids[kMaxThreads];
    int started = 0;
    for (; started < threads; ++started)
        if (pthread_create(&ids[started], nullptr, work, &s) != 0)
            break;
    __atomic_fetch_sub(&s.running, threads - started, __ATOMIC_RELEASE);
    if (started == 0)
        return phase(job, 0, count, stop, ctx);
    // Wait, asking the host about Ctrl-C every few milliseconds.
    const timespec pause = {0, 2000000};
    while (__atomic_load_n(&s.running, __ATOMIC_ACQUIRE) > 0) {
        nanosleep(&pause, nullptr);
        if (stop != nullptr && !s.stop && stop(ctx))
            __atomic_store_n(&s.stop, 1, __ATOMIC_RELAXED);
    }
    for (int k = 0; k < started; ++k)
        pthread_join(ids[k], nullptr);
    if (s.stop || s.outcome == EstimateStopped)
        return EstimateStopped;
    return static_cast<EstimateOutcome>(s.outcome);
}

EstimateOutcome pointsPhase(EstimateJob* job, uint64_t begin, uint64_t end, StopFn stop, void* ctx)
{
    return estimateRange(job, static_cast<uint32_t>(begin), static_cast<uint32_t>(end), stop, ctx);
}

} // namespace

int requestedThreads()
{
    const char* v = std::getenv("RAVLO_THREADS");
    if (v == nullptr || *v == '\0')
        return 1;
    if (v[0] == 'a' && v[1] == 'u' && v[2] == 't' && v[3] == 'o' && v[4] == '\0')
        return affinityCount();
    int n = 0;
    for (const char* c = v; *c != '\0'; ++c) {
        if (*c < '0' || *c > '9')
            return 1;
        n = n * 10 + (*c - '0');
        if (n > kMaxThreads)
            n = kMaxThreads;
    }
    return n >= 1 ? n : 1;
}

EstimateOutcome estimateJob(EstimateJob* job, int threads, StopFn stop, void* ctx)
{
    const double n = job->param.nData;
    const uint64_t pieces = estimatePieceCount(job);
    if (pieces > 0) {
        const EstimateOutcome o = runPhase(job, estimatePieces, pieces, 1, double(pieces) * n * kTermsPerPiece, threads,
                                           stop, ctx);
        if (o != EstimateDone)
            return o;
    }
    estimateJobFinish(job);
    const double terms = double(job->m) * (job->mode == BoundedDistribution ? kTermsPerReadout : n);
    return runPhase(job, pointsPhase, job->m, kEstimateChunk, terms, threads, stop, ctx);
}
