#include "mex/kde2_workers.h"

#include "mex/entry.h"
#include "mex/pool.h"

namespace {

// Points a worker takes at a time: each costs a pass over the sample, so a
// few are enough to keep the handing out cheap beside the work.
const uint32_t kRange = 4;
// Points that pay for one more worker (each a pass over the sample, which
// for the samples worth the threads is longer than waking a worker).
const uint32_t kPointsPerWorker = 8;
// How often the waiting host's thread asks about Ctrl-C (seconds).
const double kStopAskS = 0.002;

struct Team {
    uint32_t count;
    Kde2RangeFn fn;
    void* arg;
    uint32_t next;
    int stop;
};

void member(void* a, bool host)
{
    Team* t = static_cast<Team*>(a);
    for (;;) {
        if (__atomic_load_n(&t->stop, __ATOMIC_RELAXED) != 0)
            return;
        const uint32_t begin = __atomic_fetch_add(&t->next, kRange, __ATOMIC_RELAXED);
        if (begin >= t->count)
            return;
        t->fn(begin, t->count - begin < kRange ? t->count : begin + kRange, t->arg);
        if (host && interrupted(nullptr))
            __atomic_store_n(&t->stop, 1, __ATOMIC_RELAXED);
    }
}

void waiting(void* a)
{
    if (interrupted(nullptr))
        __atomic_store_n(&static_cast<Team*>(a)->stop, 1, __ATOMIC_RELAXED);
}

} // namespace

bool kde2RunOnWorkers(uint32_t count, Kde2RangeFn fn, void* arg, void* ctx)
{
    int threads = *static_cast<const int*>(ctx);
    if (count / kPointsPerWorker < static_cast<uint32_t>(threads))
        threads = static_cast<int>(count / kPointsPerWorker);
    Team team = {count, fn, arg, 0, 0};
    if (threads > 1)
        poolRun(threads - 1, member, &team, waiting, kStopAskS);
    else
        member(&team, true);
    return team.stop == 0;
}
