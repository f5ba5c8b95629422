#include "mex/workers.h"

#include <sched.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <ctime>

#include "mex/pool.h"

namespace {

// At most this many workers, whatever is asked for.
const int kMaxThreads = 256;
// Kernel terms of work that pay for one more worker: about 0.15 to 0.3
// ms (at 4 to 10 ns a term), a few times what waking a parked worker takes
// (30 to 150 microseconds, measured on a 15-core virtual machine). Below
// twice this a phase stays on the host's thread.
const double kTermsPerWorker = 1 << 15;
// Kernel terms per piece of a bounded distribution function's integral,
// per sample value, roughly: 13 evaluations of the density at first, a few
// more where a piece is refined.
const double kTermsPerPiece = 20;
// The work of reading one point's value off the integral, in kernel terms.
const double kTermsPerReadout = 200;
// Waiting for the other workers, the host's thread asks the host about
// Ctrl-C this often (seconds).
const double kStopAskS = 0.002;

// One batch of integrand nodes that the worker integrating a piece publishes
// so that idle workers can take some of its nodes. word holds the batch's
// generation (high half) and the next node to hand out (low half), so that
// a node is claimed by one compare-and-swap that fails for a batch that has
// since been replaced.
struct Batch {
    uint64_t word;
    int count;
    int done;
    CdfNodeFn node;
    void* arg;
    int busy; // held by the worker that publishes in it
};

// One phase: its items (pieces or points) handed out in shares.
enum Phase { PiecesPhase, PointsPhase };

struct Shared {
    EstimateJob* job;
    Phase phase;
    uint64_t count;
    int threads;
    uint64_t next; // the first item not yet handed out
    int stop;      // set by the host's thread on Ctrl-C
    int abandon;   // set once a worker ended its share early: hand out no more
    int outcome;   // the first early end a worker met (a stop wins)
    int owners;    // workers still taking pieces; the others help with their nodes
    StopFn hostStop;
    void* hostCtx;
    Batch batches[kMaxThreads];
};

// The workers' stop: the flag the host's thread sets, in the call's own record.
bool workerStop(void* ctx) { return __atomic_load_n(&static_cast<Shared*>(ctx)->stop, __ATOMIC_RELAXED) != 0; }

// One turn of a wait: a pause at first, then, as the wait goes on, the
// processor given up to the other threads, which may be the ones waited for
// on a machine busy with more threads than it has processors.
const int kSpinsBeforeYield = 256;

void relax(int* spins)
{
    if (++*spins < kSpinsBeforeYield) {
#if defined(__x86_64__) || defined(__i386__)
        __builtin_ia32_pause();
#endif
    } else {
        sched_yield();
    }
}

// Node k of the batch of generation gen, or -1 when it has none left.
int claim(Batch* b, uint64_t gen, int count)
{
    uint64_t w = __atomic_load_n(&b->word, __ATOMIC_ACQUIRE);
    for (;;) {
        if ((w >> 32) != gen || static_cast<int>(w & 0xffffffff) >= count)
            return -1;
        if (__atomic_compare_exchange_n(&b->word, &w, w + 1, true, __ATOMIC_ACQ_REL, __ATOMIC_ACQUIRE))
            return static_cast<int>(w & 0xffffffff);
    }
}

void runNode(Batch* b, CdfNodeFn node, void* arg, int k)
{
    node(k, arg);
    __atomic_fetch_add(&b->done, 1, __ATOMIC_RELEASE);
}

// One node of any published batch, if one is left; false if none is.
bool helpOnce(Shared* s)
{
    for (int i = 0; i < s->threads; ++i) {
        Batch* b = &s->batches[i];
        const uint64_t w = __atomic_load_n(&b->word, __ATOMIC_ACQUIRE);
        // Read after the word: a batch published since then fails the claim.
        const int count = __atomic_load_n(&b->count, __ATOMIC_RELAXED);
        const CdfNodeFn node = __atomic_load_n(&b->node, __ATOMIC_RELAXED);
        void* arg = __atomic_load_n(&b->arg, __ATOMIC_RELAXED);
        const int k = claim(b, w >> 32, count);
        if (k >= 0) {
            runNode(b, node, arg, k);
            return true;
        }
    }
    return false;
}

// The plan's spread: the nodes of one batch, by the worker that integrates
// the piece and by any idle workers; it returns when all are done. Waiting
// for the last of its nodes, the worker takes nodes of the other batches.
void spreadNodes(void* ctx, int count, CdfNodeFn node, void* arg)
{
    Shared* s = static_cast<Shared*>(ctx);
    Batch* b = nullptr;
    for (int i = 0; b == nullptr; i = (i + 1) % s->threads) {
        int free = 0;
        if (__atomic_compare_exchange_n(&s->batches[i].busy, &free, 1, false, __ATOMIC_ACQUIRE, __ATOMIC_RELAXED))
            b = &s->batches[i];
    }
    __atomic_store_n(&b->count, count, __ATOMIC_RELAXED);
    __atomic_store_n(&b->node, node, __ATOMIC_RELAXED);
    __atomic_store_n(&b->arg, arg, __ATOMIC_RELAXED);
    __atomic_store_n(&b->done, 0, __ATOMIC_RELAXED);
    const uint64_t gen = (__atomic_load_n(&b->word, __ATOMIC_RELAXED) >> 32) + 1;
    __atomic_store_n(&b->word, gen << 32, __ATOMIC_RELEASE);
    for (int k; (k = claim(b, gen, count)) >= 0;)
        runNode(b, node, arg, k);
    for (int spins = 0; __atomic_load_n(&b->done, __ATOMIC_ACQUIRE) < count;)
        if (helpOnce(s))
            spins = 0;
        else
            relax(&spins);
    __atomic_store_n(&b->busy, 0, __ATOMIC_RELEASE);
}

double seconds()
{
    timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return t.tv_sec + 1e-9 * t.tv_nsec;
}

// Takes nodes of the published batches until no worker integrates pieces;
// with stop (the host's thread), asking it every kStopAskS.
void helpWithNodes(Shared* s, StopFn stop, void* ctx)
{
    double asked = seconds();
    for (int spins = 0; __atomic_load_n(&s->owners, __ATOMIC_ACQUIRE) > 0;) {
        if (helpOnce(s))
            spins = 0;
        else
            relax(&spins);
        if (stop != nullptr && seconds() - asked > kStopAskS) {
            stop(ctx);
            asked = seconds();
        }
    }
}

// The next share of the items: one piece at a time; points in shares of a
// half of what is left over the workers, so that the shares shrink towards
// the end and the workers finish together however the cost of a point
// varies (Polychronopoulos and Kuck's guided self-scheduling, IEEE Trans.
// Computers 36, 1987, 1425-1439, with half shares). A share of a chunk of
// points or more is cut down to whole chunks: the sums of a chunk's points
// run side by side, and a distribution function's points cost up to 1.8
// times as much one at a time (timed on one thread at 1e5 values), so only
// the last, small shares leave a chunk part-filled.
bool takeShare(Shared* s, uint64_t* begin, uint64_t* end)
{
    uint64_t b = __atomic_load_n(&s->next, __ATOMIC_RELAXED);
    for (;;) {
        if (b >= s->count)
            return false;
        uint64_t grain = 1;
        if (s->phase == PointsPhase) {
            grain = (s->count - b) / (2 * static_cast<uint64_t>(s->threads));
            if (grain >= kEstimateChunk)
                grain -= grain % kEstimateChunk;
            grain = grain < 1 ? 1 : grain;
        }
        if (__atomic_compare_exchange_n(&s->next, &b, b + grain, true, __ATOMIC_RELAXED, __ATOMIC_RELAXED)) {
            *begin = b;
            *end = b + grain;
            return true;
        }
    }
}

EstimateOutcome runShare(EstimateJob* job, Phase phase, uint64_t begin, uint64_t end, StopFn stop, void* ctx)
{
    if (phase == PiecesPhase)
        return estimatePieces(job, begin, end, stop, ctx);
    return estimateRange(job, static_cast<uint32_t>(begin), static_cast<uint32_t>(end), stop, ctx);
}

// A worker's part of a phase: shares until none is left (or one ended
// early), then, in the pieces phase, nodes of the others' batches until no
// worker integrates pieces. host: the host's thread, whose stop asks the
// host.
void workLoop(Shared* s, StopFn stop, void* ctx, bool host)
{
    if (s->phase == PiecesPhase)
        __atomic_fetch_add(&s->owners, 1, __ATOMIC_ACQ_REL);
    uint64_t begin, end;
    while (!__atomic_load_n(&s->abandon, __ATOMIC_RELAXED) && takeShare(s, &begin, &end)) {
        const EstimateOutcome o = runShare(s->job, s->phase, begin, end, stop, ctx);
        if (o != EstimateDone) {
            int expected = EstimateDone;
            __atomic_compare_exchange_n(&s->outcome, &expected, o, false, __ATOMIC_RELAXED, __ATOMIC_RELAXED);
            __atomic_store_n(&s->abandon, 1, __ATOMIC_RELAXED);
        }
    }
    if (s->phase == PiecesPhase) {
        __atomic_fetch_sub(&s->owners, 1, __ATOMIC_RELEASE);
        helpWithNodes(s, host ? stop : nullptr, ctx);
    }
}

// The host's thread is a worker too, and the one that asks the host about
// Ctrl-C: its stop asks the host and tells the other workers.
bool hostStop(void* ctx)
{
    Shared* s = static_cast<Shared*>(ctx);
    if (__atomic_load_n(&s->stop, __ATOMIC_RELAXED))
        return true;
    if (s->hostStop == nullptr || !s->hostStop(s->hostCtx))
        return false;
    __atomic_store_n(&s->stop, 1, __ATOMIC_RELAXED);
    return true;
}

// A member of a phase's team: the host's thread asks the host about Ctrl-C;
// the workers read its flag.
void phaseMember(void* arg, bool host)
{
    Shared* s = static_cast<Shared*>(arg);
    if (host)
        workLoop(s, hostStop, s, true);
    else
        workLoop(s, workerStop, s, false);
}

void askHost(void* arg) { hostStop(arg); }

int affinityCount()
{
    cpu_set_t set;
    if (sched_getaffinity(0, sizeof set, &set) != 0)
        return 1;
    const int n = CPU_COUNT(&set);
    return n > 0 ? n : 1;
}

// The workers that pay for a phase of this many kernel terms: one per
// kTermsPerWorker, and at most one per part of the work (a point, or a
// node of a piece's first batch).
int workersFor(double terms, double parts, int threads)
{
    const double pay = terms / kTermsPerWorker;
    if (pay < threads)
        threads = static_cast<int>(pay);
    if (parts < threads)
        threads = static_cast<int>(parts);
    return threads;
}

// Runs one phase over count items, on workers when terms of work pay for
// them; the host's thread waits for the last of them, asking stop meanwhile.
EstimateOutcome runPhase(EstimateJob* job, Phase phase, uint64_t count, double parts, double terms, int threads,
                         StopFn stop, void* ctx)
{
    threads = workersFor(terms, parts, threads);
    if (threads <= 1)
        return runShare(job, phase, 0, count, stop, ctx);
    Shared shared = {};
    Shared* s = &shared;
    s->job = job;
    s->phase = phase;
    s->count = count;
    s->threads = threads;
    s->outcome = EstimateDone;
    if (phase == PiecesPhase) {
        job->cdf.spread = spreadNodes;
        job->cdf.spreadCtx = s;
    }
    s->hostStop = stop;
    s->hostCtx = ctx;
    poolRun(threads - 1, phaseMember, s, askHost, kStopAskS);
    EstimateOutcome outcome;
    if (s->stop || s->outcome == EstimateStopped)
        outcome = EstimateStopped;
    else
        outcome = static_cast<EstimateOutcome>(s->outcome);
    job->cdf.spread = nullptr;
    job->cdf.spreadCtx = nullptr;
    return outcome;
}

// Sample values per worker of the sort, at least: below that, waking a
// worker costs about what its share of the sort saves.
const uint32_t kSortPerWorker = 1024;
// Rounds of a sort: one of the runs, a merge round per halving of their
// count (at most 8 for 256 runs), and one to copy the result back.
const int kSortRounds = 10;

// One sort: the runs of the sample sorted, then merged in pairs, round by
// round, between the sample and a buffer. Every round is a list of items
// (a run to sort, a slice of a pair's merge, a run to copy back) that any
// member of the team takes; a member goes on to the next round once every
// item of this one is done, so the team may be of any size. Each round has
// about as many items as there are runs: the merges of the last rounds,
// fewer than the workers, are cut into slices of their output.
struct SortTeam {
    double* v;
    double* buf;
    int runs;
    uint32_t bounds[kMaxThreads + 1]; // run r is [bounds[r], bounds[r + 1])
    int rounds;
    int copyRound; // the round that copies the buffer back, or -1
    int items[kSortRounds];
    int slices[kSortRounds]; // of each merge of a merge round
    int next[kSortRounds];   // the first item not yet taken
    int done[kSortRounds];
};

// How many of a[0, na) are among the first d values of their merge with
// b[0, nb), where a value of a goes before an equal one of b, as in
// std::merge: the first i at which b[d - i - 1] < a[i] (Odeh, Green, Mwassi
// and Shmueli's merge path, IPDPS 2012, by bisection).
uint32_t coRank(const double* a, uint32_t na, const double* b, uint32_t nb, uint32_t d)
{
    uint32_t lo = d > nb ? d - nb : 0, hi = d < na ? d : na;
    while (lo < hi) {
        const uint32_t i = lo + (hi - lo) / 2;
        if (a[i] <= b[d - i - 1])
            lo = i + 1;
        else
            hi = i;
    }
    return lo;
}

void sortItem(SortTeam* t, int round, int k)
{
    const int runs = t->runs;
    if (round == 0) {
        std::sort(t->v + t->bounds[k], t->v + t->bounds[k + 1]);
        return;
    }
    if (round == t->copyRound) {
        std::copy(t->buf + t->bounds[k], t->buf + t->bounds[k + 1], t->v + t->bounds[k]);
        return;
    }
    // Merge round r reads what round r - 1 wrote: the sample after an even
    // number of merge rounds, the buffer after an odd one.
    const bool fromSample = round % 2 == 1;
    const double* src = fromSample ? t->v : t->buf;
    double* dst = fromSample ? t->buf : t->v;
    const int width = 1 << (round - 1);
    const int pair = k / t->slices[round], slices = t->slices[round], slice = k % slices;
    const uint32_t lo = t->bounds[std::min(2 * pair * width, runs)];
    const uint32_t mid = t->bounds[std::min((2 * pair + 1) * width, runs)];
    const uint32_t hi = t->bounds[std::min((2 * pair + 2) * width, runs)];
    // Slice j of the pair's merge: its output [d0, d1) of the hi - lo values.
    const uint64_t len = hi - lo;
    const uint32_t d0 = static_cast<uint32_t>(len * slice / slices),
                   d1 = static_cast<uint32_t>(len * (slice + 1) / slices);
    const double *a = src + lo, *b = src + mid;
    const uint32_t na = mid - lo, nb = hi - mid;
    const uint32_t i0 = coRank(a, na, b, nb, d0), i1 = coRank(a, na, b, nb, d1);
    std::merge(a + i0, a + i1, b + (d0 - i0), b + (d1 - i1), dst + lo + d0);
}

void sortMember(void* arg, bool)
{
    SortTeam* t = static_cast<SortTeam*>(arg);
    for (int r = 0; r < t->rounds; ++r) {
        for (int k; (k = __atomic_fetch_add(&t->next[r], 1, __ATOMIC_ACQ_REL)) < t->items[r];) {
            sortItem(t, r, k);
            __atomic_fetch_add(&t->done[r], 1, __ATOMIC_RELEASE);
        }
        for (int spins = 0; __atomic_load_n(&t->done[r], __ATOMIC_ACQUIRE) < t->items[r];)
            relax(&spins);
    }
}

} // namespace

void sortOnWorkers(double* v, uint32_t n, AllocFn alloc, void* allocCtx, void* ctx)
{
    int runs = *static_cast<const int*>(ctx);
    if (n / kSortPerWorker < static_cast<uint32_t>(runs))
        runs = static_cast<int>(n / kSortPerWorker);
    double* buf = runs > 1 ? static_cast<double*>(alloc(sizeof(double) * n, allocCtx)) : nullptr;
    if (buf == nullptr) {
        std::sort(v, v + n);
        return;
    }
    SortTeam team = {};
    team.v = v;
    team.buf = buf;
    team.runs = runs;
    for (int r = 0; r <= runs; ++r)
        team.bounds[r] = static_cast<uint32_t>(uint64_t(n) * r / runs);
    team.items[team.rounds++] = runs;
    for (int left = runs; left > 1; left = (left + 1) / 2) {
        const int pairs = (left + 1) / 2;
        const int slices = (runs + pairs - 1) / pairs;
        team.slices[team.rounds] = slices;
        team.items[team.rounds] = pairs * slices;
        ++team.rounds;
    }
    team.copyRound = -1;
    if ((team.rounds - 1) % 2 == 1) {
        team.copyRound = team.rounds;
        team.items[team.rounds++] = runs;
    }
    poolRun(runs - 1, sortMember, &team, nullptr, 0);
}

void endWorkers() { poolStop(); }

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
        const EstimateOutcome o = runPhase(job, PiecesPhase, pieces, double(pieces) * 13,
                                           double(pieces) * n * kTermsPerPiece, threads, stop, ctx);
        if (o != EstimateDone)
            return o;
    }
    estimateJobFinish(job);
    const double terms = double(job->m) * (job->mode == BoundedDistribution ? kTermsPerReadout : n);
    return runPhase(job, PointsPhase, job->m, job->m, terms, threads, stop, ctx);
}

namespace {

struct RangeTeam {
    uint64_t count, grain;
    KdeRangeFn fn;
    void* arg;
    const KdeEnv* env;
    std::atomic<uint64_t> next;
    std::atomic<bool> stopped;
};

void rangeMember(void* a, bool host)
{
    RangeTeam* t = static_cast<RangeTeam*>(a);
    for (;;) {
        if (t->stopped.load(std::memory_order_relaxed))
            return;
        if (host && t->env->stop != nullptr && t->env->stop(t->env->stopCtx)) {
            t->stopped.store(true, std::memory_order_relaxed);
            return;
        }
        const uint64_t begin = t->next.fetch_add(1, std::memory_order_relaxed) * t->grain;
        if (begin >= t->count)
            return;
        const uint64_t end = t->count - begin < t->grain ? t->count : begin + t->grain;
        t->fn(t->arg, static_cast<uint32_t>(begin), static_cast<uint32_t>(end));
    }
}

} // namespace

bool rangesOnWorkers(uint32_t count, uint32_t grain, KdeRangeFn fn, void* arg, const KdeEnv* env)
{
    const uint64_t items = (static_cast<uint64_t>(count) + grain - 1) / grain;
    const int threads = *static_cast<const int*>(env->parallelCtx);
    const int helpers = static_cast<int>(items < static_cast<uint64_t>(threads) ? items : threads) - 1;
    RangeTeam team;
    team.count = count;
    team.grain = grain;
    team.fn = fn;
    team.arg = arg;
    team.env = env;
    team.next.store(0);
    team.stopped.store(false);
    if (helpers > 0)
        poolRun(helpers, rangeMember, &team, nullptr, 0);
    else
        rangeMember(&team, true);
    return !team.stopped.load();
}
