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
// Below this many kernel terms a call stays on the host's thread: starting
// workers would cost more than it saves.
const double kThreadedTerms = 1 << 18;
// Kernel terms per point of a bounded distribution function, roughly: the
// integrator takes 30 to 50 evaluations of the density per point.
const double kTermsPerIntegral = 40;

struct Shared {
    const EstimateJob* job;
    uint64_t m;
    uint64_t grain;
    uint64_t next; // the first point not yet handed out
    int stop;      // set by the host's thread on Ctrl-C
    int abandon;   // set once a worker stopped or missed: hand out no more points
    int stopped;
    int missed;
    int running;
};

// One call at a time, on the host's thread: the workers' stop function reads
// the flag of the current call.
Shared* current;

bool workerStop() { return __atomic_load_n(&current->stop, __ATOMIC_RELAXED) != 0; }

void* work(void* arg)
{
    Shared* s = static_cast<Shared*>(arg);
    Adapt adapt(1e-4);
    while (!__atomic_load_n(&s->abandon, __ATOMIC_RELAXED)) {
        const uint64_t begin = __atomic_fetch_add(&s->next, s->grain, __ATOMIC_RELAXED);
        if (begin >= s->m)
            break;
        const uint64_t end = begin + s->grain < s->m ? begin + s->grain : s->m;
        const EstimateOutcome o = estimateRange(s->job, static_cast<uint32_t>(begin), static_cast<uint32_t>(end),
                                                workerStop, &adapt);
        if (o != EstimateDone) {
            __atomic_store_n(o == EstimateStopped ? &s->stopped : &s->missed, 1, __ATOMIC_RELAXED);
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

EstimateOutcome estimatePoints(const EstimateJob* job, uint32_t m, int threads, StopFn stop, Adapt* adapt)
{
    const bool integrals = job->mode == BoundedDistribution;
    const double terms = double(m) * job->param.nData * (integrals ? kTermsPerIntegral : 1);
    const uint64_t grain = integrals ? 1 : kEstimateChunk;
    const uint64_t shares = (m + grain - 1) / grain;
    if (threads > static_cast<int>(shares))
        threads = static_cast<int>(shares);
    if (threads <= 1 || terms < kThreadedTerms)
        return estimateRange(job, 0, m, stop, adapt);

    Shared s = {job, m, grain, 0, 0, 0, 0, 0, threads};
    current = &s;
    pthread_t ids[kMaxThreads];
    int started = 0;
    for (; started < threads; ++started)
        if (pthread_create(&ids[started], nullptr, work, &s) != 0)
            break;
    __atomic_fetch_sub(&s.running, threads - started, __ATOMIC_RELEASE);
    if (started == 0) {
        current = nullptr;
        return estimateRange(job, 0, m, stop, adapt);
    }
    // Wait, asking the host about Ctrl-C every few milliseconds.
    const timespec pause = {0, 2000000};
    while (__atomic_load_n(&s.running, __ATOMIC_ACQUIRE) > 0) {
        nanosleep(&pause, nullptr);
        if (stop != nullptr && !s.stop && stop())
            __atomic_store_n(&s.stop, 1, __ATOMIC_RELAXED);
    }
    for (int k = 0; k < started; ++k)
        pthread_join(ids[k], nullptr);
    current = nullptr;
    if (s.stop || s.stopped)
        return EstimateStopped;
    return s.missed ? EstimateMissed : EstimateDone;
}
