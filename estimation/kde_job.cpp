#include "estimation/kde_job.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "estimation/bandwidth_mad.h"
#include "estimation/bound_tail.h"
#include "estimation/censoring.h"
#include "estimation/fast_bounded.h"
#include "estimation/fast_gauss.h"
#include "estimation/fast_quantile.h"
#include "estimation/gauss.h"
#include "estimation/quantile.h"

bool kdeRunRanges(uint32_t count, uint32_t grain, KdeRangeFn fn, void* arg, const KdeEnv* env)
{
    if (env->parallel != nullptr)
        return env->parallel(count, grain, fn, arg, env);
    for (uint32_t i = 0; i < count; i += grain) {
        if (env->stop != nullptr && env->stop(env->stopCtx))
            return false;
        fn(arg, i, count - i < grain ? count : i + grain);
    }
    return true;
}

namespace {

// The lowest and highest sample values.
void rangeOf(const double* x, uint32_t n, double* lo, double* hi)
{
    *lo = x[0];
    *hi = x[0];
    for (uint32_t i = 1; i < n; ++i) {
        *lo = std::fmin(*lo, x[i]);
        *hi = std::fmax(*hi, x[i]);
    }
}

// The bandwidth by the rule the request names, weighted by w (null: none),
// of the sample or, for the log transform, of its transformed values. Every
// rule needs two values not all equal.
KdeStatus chooseBandwidth(KdeJob* job, const KdeEnv* env)
{
    const KdeRequest& r = job->request;
    if (r.hGiven) {
        job->h = r.h;
        return KdeOk;
    }
    const double* x = job->y != nullptr ? job->y : r.x;
    double lo, hi;
    rangeOf(x, r.n, &lo, &hi);
    if (r.n < 2 || !(hi > lo))
        return KdeRuleNeedsSpread;
    BandwidthStatus status;
    if (r.method == KdeNormal) {
        status = normalBandwidthWeighted(x, r.w, r.n, &job->h);
    } else if (r.method == KdeMad) {
        ValueWeight* scratch = static_cast<ValueWeight*>(env->alloc(sizeof(ValueWeight) * r.n, env->allocCtx));
        if (scratch == nullptr)
            return KdeOutOfMemory;
        status = madBandwidthWeighted(x, r.w, r.n, scratch, env->stop, env->stopCtx, &job->h);
    } else {
        double* scratch = static_cast<double*>(env->alloc(sizeof(double) * r.n, env->allocCtx));
        if (scratch == nullptr)
            return KdeOutOfMemory;
        if (r.method == KdeSilverman)
            status = silvermanBandwidthWeighted(x, r.w, r.n, scratch, env->stop, env->stopCtx, &job->h);
        else if (r.method == KdeSheatherJones)
            status = sheatherJonesBandwidthWeighted(x, r.w, r.n, scratch, env->stop, env->stopCtx, &job->h);
        else
            status = ucvBandwidthWeighted(x, r.w, r.n, scratch, env->stop, env->stopCtx, &job->h);
    }
    job->rule = status;
    if (status == BandwidthOk)
        return KdeOk;
    return status == BandwidthNoWeightedForm ? KdeNoWeightedForm
                                             : (status == BandwidthStopped ? KdeStopped : KdeRuleRefused);
}

// An outcome of the driver as a status, with the numbers of an
// unresolvable piece.
KdeStatus statusOf(KdeJob* kde, const EstimateJob& job, EstimateOutcome outcome)
{
    switch (outcome) {
    case EstimateDone: return KdeOk;
    case EstimateStopped: return KdeStopped;
    case EstimateMissed: return KdeMissed;
    case EstimateUnresolvable: {
        const CdfPiece& piece = job.cdf.pieces[job.cdf.firstBad];
        kde->near = std::fabs(piece.a) > std::fabs(piece.b) ? piece.a : piece.b;
        kde->nearH = job.param.h;
        return KdeUnresolvable;
    }
    }
    return KdeMissed;
}

// The request of the driver for the points x[0, m): the bandwidth in use,
// the support as bounds where one is in force, read as written (an end at
// -+1e20 is an end, not ravlo's old spelling of no bounds).
EstimateRequest driverRequest(const KdeJob* job, const double* x, uint32_t m, bool distribution)
{
    EstimateRequest r = {};
    r.data = job->request.x;
    r.n = job->request.n;
    r.w = job->request.w;
    r.hGiven = true;
    r.h = job->h;
    r.boundsGiven = job->bounded;
    r.b0 = job->request.lb;
    r.b1 = job->request.ub;
    r.boundsAsWritten = true;
    r.x = x;
    r.m = m;
    r.distribution = distribution;
    return r;
}

// The points of a bounded density job from the fast corrected density.
struct BoundedTask {
    const FastCorrected* fast;
    const EstimateJob* job;
    double* bound; // null: not kept
};

void boundedRange(void* arg, uint32_t begin, uint32_t end)
{
    const BoundedTask* t = static_cast<const BoundedTask*>(arg);
    fastBoundedDensities(t->fast, &t->job->param, t->job->x, begin, end, t->job->out, t->bound);
}

KdeStatus fastDensities(const FastCorrected* fast, const EstimateJob* job, const KdeEnv* env, double* bound = nullptr)
{
    BoundedTask task = {fast, job, bound};
    return kdeRunRanges(job->m, kEstimateChunk * 64, boundedRange, &task, env) ? KdeOk : KdeStopped;
}

// Sets up, plans and runs one job of the driver; an unbounded distribution
// job with the kernel tail in place of gaussCdf (the same sums of another
// kernel, gaussUpper or gaussLower), where one is given.
KdeStatus runJob(KdeJob* kde, const EstimateRequest& request, EstimateJob* job, double* out, const KdeEnv* env,
                 KernelFn tail = nullptr)
{
    if (estimateJobSetup(job, &request) == SetupNarrowBounds)
        return KdeNarrowSupport;
    if (tail != nullptr && job->mode == UnboundedDistribution)
        job->param.kernel = tail;
    job->out = out;
    job->sort = env->sort;
    job->sortCtx = env->sortCtx;
    if (kde->fast != nullptr && job->mode == BoundedDensity)
        return fastDensities(kde->fast, job, env);
    const bool planned = kde->fast != nullptr && job->mode == BoundedDistribution
                             ? fastBoundedPlan(job, kde->fast, env->alloc, env->allocCtx)
                             : estimateJobPlan(job, env->alloc, env->allocCtx);
    if (!planned)
        return KdeOutOfMemory;
    return statusOf(kde, *job, env->run(job, env->runCtx));
}

// The mass of a distribution job over the support, positive and finite, or
// the failure of the piece that spoilt it.
KdeStatus massOf(KdeJob* kde, const EstimateJob& job)
{
    kde->mass = estimateMass(&job);
    if (job.mode == BoundedDistribution && job.cdf.firstBad < job.cdf.nPieces)
        return statusOf(kde, job,
                        job.cdf.pieces[job.cdf.firstBad].status == CdfPieceUnresolvable ? EstimateUnresolvable
                                                                                        : EstimateMissed);
    return kde->mass > 0 && kde->mass < INFINITY ? KdeOk : KdeBadMass;
}

// The survivor function (mass - F) / mass and the cumulative hazard
// -log(S), from the distribution function F and the mass it reaches. Where
// F / mass >= 1/2, mass - F is exact (Sterbenz), so S keeps its relative
// accuracy far into the upper tail, where 1 - F / mass would round to a
// multiple of 2^-53; below 1/2, H = -log1p(-F / mass), which keeps it for
// small F, where log(S) of a rounded S would not.
double survivor(double F, double mass) { return (mass - F) / mass; }

// Into [0, 1]; NaN stays NaN.
double unit(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// The driver's values f of the function at the points x made the function
// asked for. Normalised on a bounded support: the density divided by the
// mass; F taken as 0 at and below lb, as the mass at and above ub, NaN at
// NaN points (where the driver's bounded density and F read 0), and divided
// by the mass; lb and ub are the ends the driver works with (an open side
// at its finite stand-in, where the driver's F jumps to 1). With normalize,
// the distribution and survivor functions are put in [0, 1] (which the
// unbounded exact sums never leave); without, they are formed from the
// driver's F as it is, and may leave it.
void finish(const KdeJob* job, double lb, double ub, const double* x, double* f, uint32_t m)
{
    const KdeRequest& r = job->request;
    const bool normalise = r.normalize && job->bounded;
    const double mass = job->mass;
    const double scale = normalise ? mass : 1.0;
    for (uint32_t i = 0; i < m; ++i) {
        double F = f[i];
        if (r.function == KdePdf) {
            // The bounded density reads 0 at a NaN point, as its F does.
            f[i] = normalise ? (std::isnan(x[i]) ? NAN : F / mass) : F;
            continue;
        }
        if (normalise)
            F = std::isnan(x[i]) ? NAN : (x[i] <= lb ? 0 : (x[i] >= ub ? mass : F));
        double c = F / scale;
        double S = survivor(F, scale);
        if (r.normalize) {
            c = unit(c);
            S = unit(S);
        }
        if (r.function == KdeCdf)
            f[i] = c;
        else if (r.function == KdeSurvivor)
            f[i] = S;
        else
            f[i] = c < 0.5 ? -std::log1p(-c) : -std::log(S);
    }
}

// The survivor function or the cumulative hazard without bounds, each tail
// an exact sum of its own: S = (1/W) sum w_i Phi(-(x - X_i)/h) of gaussUpper
// terms, which keep their relative accuracy down to the subnormal range
// (gauss.h), where M - F is 0 from S = 2^-53 on; H = -log(S) where S <=
// 1/2, else -log1p(-F) with F = (1/W) sum w_i Phi((x - X_i)/h) of
// gaussLower terms, relatively accurate where H is small and F + 1 - 1
// would not be. The sums of at most 1 each in index order never pass W,
// so S and F stay in [0, 1].
KdeStatus unboundedTails(KdeJob* kde, const double* xi, double* f, uint32_t m, const KdeEnv* env)
{
    const EstimateRequest request = driverRequest(kde, xi, m, true);
    EstimateJob upper;
    KdeStatus status = runJob(kde, request, &upper, f, env, gaussUpper);
    if (status != KdeOk || kde->request.function == KdeSurvivor)
        return status;
    // F only at the points that take it (S above 1/2, or NaN), gathered in
    // order: each point's sum is its own, whichever points share its job.
    double* room = static_cast<double*>(env->alloc(sizeof(double) * (2 * m + 1), env->allocCtx));
    if (room == nullptr)
        return KdeOutOfMemory;
    double* at = room;
    double* F = room + m;
    uint32_t k = 0;
    for (uint32_t i = 0; i < m; ++i)
        if (!(f[i] <= 0.5))
            at[k++] = xi[i];
    EstimateJob lower;
    if ((status = runJob(kde, driverRequest(kde, at, k, true), &lower, F, env, gaussLower)) != KdeOk)
        return status;
    for (uint32_t i = 0, j = 0; i < m; ++i)
        f[i] = f[i] <= 0.5 ? -std::log(f[i]) : -std::log1p(-F[j++]);
    return KdeOk;
}

// The survivor function or the cumulative hazard on a bounded support,
// normalised: the tails of the plan of the distribution job `values`
// integrated as themselves, each to a relative tolerance, and read off the
// pieces' leaves where that keeps the tolerance (bound_tail.h), and their
// whole mass M (which they are normalised by, in place of the plan's own,
// so that S runs from exactly 1 at lb); S = (integral over [x, ub]) / M, H
// = -log(S) where S <= 1/2, else -log1p(-(integral over [lb, x]) / M).
KdeStatus boundedTails(KdeJob* kde, const EstimateJob& values, const double* xi, double* f, uint32_t m,
                       const KdeEnv* env)
{
    const KernelEstCdfPlan* plan = &values.cdf;
    const uint64_t n = plan->nPieces;
    const bool hazard = kde->request.function != KdeSurvivor;
    double* room = static_cast<double*>(env->alloc(sizeof(double) * (3 * n + 2), env->allocCtx));
    // The points in ascending order (NaN points apart, NaN at once), as the
    // pieces hold them; F, for the cumulative hazard, at the same points.
    uint32_t* order = static_cast<uint32_t*>(env->alloc(sizeof(uint32_t) * (2 * m + 1), env->allocCtx));
    TailRead* work = static_cast<TailRead*>(env->alloc(sizeof(TailRead) * (m + 1), env->allocCtx));
    double* F = hazard ? static_cast<double*>(env->alloc(sizeof(double) * (m + 1), env->allocCtx)) : nullptr;
    if (room == nullptr || order == nullptr || work == nullptr || (hazard && F == nullptr))
        return KdeOutOfMemory;
    double* below = room + n;
    double* above = below + n + 1;
    uint32_t k = 0;
    for (uint32_t i = 0; i < m; ++i)
        if (std::isnan(xi[i]))
            f[i] = NAN;
        else
            order[k++] = i;
    std::sort(order, order + k, [xi](uint32_t a, uint32_t b) { return xi[a] < xi[b]; });
    CdfPieceStatus s = kernelEstTailsRead(plan, room, below, above, xi, order, k, f, F, work, order + m, env->stop,
                                          env->stopCtx);
    if (s != CdfPieceDone)
        return s == CdfPieceStopped ? KdeStopped : KdeMissed;
    const double mass = above[0];
    kde->mass = mass;
    if (!(mass > 0 && mass < INFINITY))
        return KdeBadMass;
    for (uint32_t i = 0; i < m; ++i)
        f[i] = f[i] / mass;
    if (!hazard) {
        for (uint32_t i = 0; i < m; ++i)
            f[i] = unit(f[i]);
        return KdeOk;
    }
    for (uint32_t i = 0; i < m; ++i)
        f[i] = f[i] > 0.5 ? -std::log1p(-(F[i] / mass)) : -std::log(f[i]);
    return KdeOk;
}

// The quantiles of the probabilities p: the distribution function's plan
// alone, then its inverse.
KdeStatus quantiles(KdeJob* kde, const double* p, double* q, uint32_t m, const KdeEnv* env)
{
    EstimateJob job;
    KdeStatus status = runJob(kde, driverRequest(kde, nullptr, 0, true), &job, nullptr, env);
    if (status != KdeOk)
        return status;
    if (kde->bounded && kde->request.normalize && (status = massOf(kde, job)) != KdeOk)
        return status;
    if (job.mode != UnboundedDistribution)
        return statusOf(kde, job, estimateQuantiles(&job, kde->mass, p, q, m, env->stop, env->stopCtx));
    // Each probability's quantile alone: shared among the workers as
    // points are.
    if (!estimateQuantileIndex(&job, env->alloc, env->allocCtx))
        return KdeOutOfMemory;
    EstimateJob inverse = quantileJob(&job, kde->mass, p, q, m);
    return statusOf(kde, job, env->run(&inverse, env->runCtx));
}

// Items of the engine's phases taken at once: cells of moments, cells of
// points' polynomials, points (between two asks of stop on one thread);
// chunks of the sample are taken one at a time.
constexpr uint32_t kEngineCells = 16;
constexpr uint32_t kEngineTargets = 8;
constexpr uint32_t kEnginePoints = 4096;

struct EngineTask {
    FastGaussPlan* plan;
    const double* x;
    double* f;
    double* b;
};

void countRange(void* arg, uint32_t begin, uint32_t end)
{
    fastGaussCount(static_cast<EngineTask*>(arg)->plan, begin, end);
}

void scatterRange(void* arg, uint32_t begin, uint32_t end)
{
    fastGaussScatter(static_cast<EngineTask*>(arg)->plan, begin, end);
}

void momentRange(void* arg, uint32_t begin, uint32_t end)
{
    fastGaussCellMoments(static_cast<EngineTask*>(arg)->plan, begin, end);
}

void targetRange(void* arg, uint32_t begin, uint32_t end)
{
    fastGaussTargets(static_cast<EngineTask*>(arg)->plan, begin, end);
}

void pointRange(void* arg, uint32_t begin, uint32_t end)
{
    const EngineTask* t = static_cast<EngineTask*>(arg);
    fastGaussPoints(t->plan, t->x, begin, end, t->f, t->b);
}

// The sample placed by chunks and the plan's moments, on threads.
bool engineMoments(FastGaussPlan* plan, const KdeEnv* env)
{
    EngineTask task = {plan, nullptr, nullptr, nullptr};
    if (!kdeRunRanges(plan->chunks, 1, countRange, &task, env))
        return false;
    fastGaussCursors(plan);
    if (!kdeRunRanges(plan->chunks, 1, scatterRange, &task, env) ||
        !kdeRunRanges(plan->cells, kEngineCells, momentRange, &task, env))
        return false;
    fastGaussTotals(plan);
    return true;
}

// The engine's plan of the job's sample with its moments, its memory from
// env, the request's tolerance capped at 0.1; KdeMissed where the engine
// does not serve.
KdeStatus enginePlan(const KdeJob* job, FastGaussPlan* plan, const KdeEnv* env)
{
    const KdeRequest& r = job->request;
    const double eps = r.tolerance < 0.1 ? r.tolerance : 0.1;
    if (!fastGaussLayout(plan, r.x, r.w, r.n, job->h, eps))
        return KdeMissed;
    void* block = env->alloc(fastGaussBytes(plan), env->allocCtx);
    if (block == nullptr)
        return KdeOutOfMemory;
    fastGaussCarve(plan, block);
    return engineMoments(plan, env) ? KdeOk : KdeStopped;
}

// The kind's values and bounds at the points, on threads.
bool enginePoints(FastGaussPlan* plan, FastGaussKind kind, const double* x, double* f, double* b, uint32_t m,
                  const KdeEnv* env)
{
    fastGaussMark(plan, kind, x, m);
    EngineTask task = {plan, x, f, b};
    return kdeRunRanges(plan->targets, kEngineTargets, targetRange, &task, env) &&
           kdeRunRanges(m, kEnginePoints, pointRange, &task, env);
}

// The unbounded functions from the fast engine: the density, F, S (the
// upper tail as itself) and H, from F where F < 1/2 (-log1p(-F)) and from
// S beyond (-log S), each with a bound from its own: for H from F within
// b, |dH| <= log1p(b / (1 - F - b)); from S, log1p(b / (S - b)), plus
// log's four ulps. With normalize, F and S are put in [0, 1] as the exact
// sums' are, which only brings them nearer. KdeOk, KdeStopped, or KdeMissed where the
// engine does not serve (the caller then takes the exact sums).
KdeStatus planValues(FastGaussPlan& plan, KdeFunction function, bool normalize, const double* x, double* f,
                     double* bound, uint32_t m, const KdeEnv* env);

KdeStatus engineEstimate(const KdeJob* job, const double* x, double* f, double* bound, uint32_t m, const KdeEnv* env)
{
    const KdeRequest& r = job->request;
    FastGaussPlan plan;
    const KdeStatus made = enginePlan(job, &plan, env);
    if (made != KdeOk)
        return made;
    return planValues(plan, r.function, r.normalize, x, f, bound, m, env);
}

// The function's values and bounds at the points from a plan with its
// moments.
KdeStatus planValues(FastGaussPlan& plan, KdeFunction function, bool normalize, const double* x, double* f,
                     double* bound, uint32_t m, const KdeEnv* env)
{
    double* b = bound;
    if (b == nullptr &&
        (b = static_cast<double*>(env->alloc(sizeof(double) * (m > 0 ? m : 1), env->allocCtx))) == nullptr)
        return KdeOutOfMemory;
    const FastGaussKind kind = function == KdePdf        ? FastDensity
                               : function == KdeSurvivor ? FastSurvivor
                                                         : FastDistribution;
    if (!enginePoints(&plan, kind, x, f, b, m, env))
        return KdeStopped;
    if (function == KdePdf)
        return KdeOk;
    if (function == KdeCumhazard) {
        double* S = static_cast<double*>(env->alloc(sizeof(double) * 2 * (m > 0 ? m : 1), env->allocCtx));
        if (S == nullptr)
            return KdeOutOfMemory;
        double* bS = S + m;
        if (!enginePoints(&plan, FastSurvivor, x, S, bS, m, env))
            return KdeStopped;
        for (uint32_t i = 0; i < m; ++i) {
            const double F = normalize ? unit(f[i]) : f[i], s = normalize ? unit(S[i]) : S[i];
            double H, dH;
            if (F < 0.5) {
                H = -std::log1p(-F);
                dH = std::log1p(b[i] / (1 - F - b[i]));
            } else {
                H = -std::log(s);
                dH = s > bS[i] ? std::log1p(bS[i] / (s - bS[i])) : INFINITY;
            }
            f[i] = H;
            b[i] = std::isnan(H) ? H : dH * (1 + 0x1p-50) + std::fabs(H) * 0x1p-51;
        }
        return KdeOk;
    }
    if (normalize)
        for (uint32_t i = 0; i < m; ++i)
            f[i] = unit(f[i]);
    return KdeOk;
}

// The corrected density's two sums on the fast engine for a bounded
// support (fast_corrected.h), into fc: the moments and the polynomials of
// every cell of points that meets the support, on threads. KdeOk,
// KdeStopped, KdeOutOfMemory, or KdeMissed where the engine does not serve.
KdeStatus engineCorrected(const KdeJob* job, FastCorrected* fc, const KdeEnv* env)
{
    const KdeRequest& r = job->request;
    const double eps = r.tolerance < 0.1 ? r.tolerance : 0.1;
    if (!fastGaussLayout(&fc->density, r.x, r.w, r.n, job->h, eps))
        return KdeMissed;
    void* block = env->alloc(fastGaussBytes(&fc->density), env->allocCtx);
    if (block == nullptr)
        return KdeOutOfMemory;
    fastGaussCarve(&fc->density, block);
    if (!engineMoments(&fc->density, env))
        return KdeStopped;
    if (!fastCorrectedPrepare(fc, r.lb, r.ub, env->alloc, env->allocCtx))
        return KdeOutOfMemory;
    EngineTask density = {&fc->density, nullptr, nullptr, nullptr};
    EngineTask slope = {&fc->slope, nullptr, nullptr, nullptr};
    if (!kdeRunRanges(fc->density.targets, kEngineTargets, targetRange, &density, env) ||
        !kdeRunRanges(fc->slope.targets, kEngineTargets, targetRange, &slope, env))
        return KdeStopped;
    return KdeOk;
}

struct QuantileTask {
    const FastGaussPlan* plan;
    double lo, hi;
    const double* p;
    double* q;
};

void quantileRange(void* arg, uint32_t begin, uint32_t end)
{
    const QuantileTask* t = static_cast<const QuantileTask*>(arg);
    fastQuantiles(t->plan, 1, t->lo, t->hi, t->p, t->q, begin, end);
}

// The unbounded quantiles from the engine's distribution function
// (fast_quantile.h), on threads: F's polynomials on every cell of points,
// then the search for each probability. KdeMissed where the engine does not
// serve.
KdeStatus engineQuantiles(const KdeJob* job, const double* p, double* q, uint32_t m, const KdeEnv* env)
{
    const KdeRequest& r = job->request;
    FastGaussPlan plan;
    const KdeStatus made = enginePlan(job, &plan, env);
    if (made != KdeOk)
        return made;
    fastGaussMarkRange(&plan, FastDistribution, -INFINITY, INFINITY);
    // No fine polynomials: with every cell marked they were made for the
    // cells out to 40 bandwidths beyond the sample, where F's series
    // converges slowly (four times a cell's work each: 0.21 s of 0.26 at
    // 1e5 values), while the search visits few points there; a point whose
    // cell's polynomial misses takes the series at the point itself.
    plan.fineReady = nullptr;
    EngineTask targets = {&plan, nullptr, nullptr, nullptr};
    if (!kdeRunRanges(plan.targets, kEngineTargets, targetRange, &targets, env))
        return KdeStopped;
    // The data's reach: kPdfReach bandwidths beyond the values of positive
    // weight, the ends the exact search gives for p = 0 and 1 (quantile.h).
    double lo = INFINITY, hi = -INFINITY;
    for (uint32_t i = 0; i < r.n; ++i)
        if (r.w == nullptr || r.w[i] > 0) {
            lo = std::fmin(lo, r.x[i]);
            hi = std::fmax(hi, r.x[i]);
        }
    lo = std::fmax(lo - kPdfReach * job->h, -DBL_MAX);
    hi = std::fmin(hi + kPdfReach * job->h, DBL_MAX);
    QuantileTask task = {&plan, lo, hi, p, q};
    return kdeRunRanges(m, 1, quantileRange, &task, env) ? KdeOk : KdeStopped;
}

} // namespace

namespace {

// The Kaplan-Meier jumps of a censored request as its weights.
KdeStatus censoredWeights(KdeJob* job, const KdeEnv* env)
{
    KdeRequest& r = job->request;
    double* jumps = static_cast<double*>(env->alloc(sizeof(double) * r.n, env->allocCtx));
    uint32_t* order = static_cast<uint32_t*>(env->alloc(sizeof(uint32_t) * r.n, env->allocCtx));
    if (jumps == nullptr || order == nullptr)
        return KdeOutOfMemory;
    kaplanMeierWeights(r.x, r.censored, r.w, r.n, order, jumps);
    r.w = jumps;
    return KdeOk;
}

// The log transform's values, none of them on a bound.
KdeStatus logValues(KdeJob* job, const KdeEnv* env)
{
    const KdeRequest& r = job->request;
    const LogTransform t = {r.lb, r.ub};
    double* y = static_cast<double*>(env->alloc(sizeof(double) * r.n, env->allocCtx));
    if (y == nullptr)
        return KdeOutOfMemory;
    for (uint32_t i = 0; i < r.n; ++i) {
        y[i] = logForward(&t, r.x[i]);
        if (!std::isfinite(y[i])) {
            job->far = i;
            return KdeLogOnBound;
        }
    }
    job->y = y;
    return KdeOk;
}

} // namespace

KdeStatus kdeSetup(KdeJob* job, const KdeRequest* request, const KdeEnv* env)
{
    *job = KdeJob{};
    job->request = *request;
    job->bounded = request->lb > -INFINITY || request->ub < INFINITY;
    job->methods = methodPathNeeded(request->kernel, request->boundary, job->bounded);
    job->rule = BandwidthOk;
    job->mass = 1;
    KdeStatus status = KdeOk;
    if (request->censored != nullptr)
        status = censoredWeights(job, env);
    if (status == KdeOk && job->bounded && request->boundary == BoundaryLog)
        status = logValues(job, env);
    // Every support, every scale of the sample and every span of its values
    // leaves an estimate to form: an open side is open (bounds.h), a
    // support's width in bandwidths may overflow (its far end's moments are
    // the full-line ones), and quantiles are searched over any span
    // (quantile_points.h).
    return status == KdeOk ? chooseBandwidth(job, env) : status;
}

// Where the width b - a overflows, each point is (1 - t) a + t b instead of
// a + t (b - a): finite, and increasing in t all the same. The quantiles'
// probabilities leave out 0 and 1, which on an open side are the data's far
// reach, tens of bandwidths out.
void kdeDefaultGrid(const KdeJob* job, double* xi, uint32_t m)
{
    const KdeRequest& r = job->request;
    if (r.function == KdeIcdf) {
        for (uint32_t k = 0; k < m; ++k)
            xi[k] = static_cast<double>(k + 1) / static_cast<double>(m + 1);
        return;
    }
    double lo, hi;
    rangeOf(job->y != nullptr ? job->y : r.x, r.n, &lo, &hi);
    double a = lo - 3 * job->h, b = hi + 3 * job->h;
    if (job->y != nullptr) {
        // Three bandwidths beyond the transformed values, mapped back.
        const LogTransform t = {r.lb, r.ub};
        a = logInverse(&t, logIncreasing(&t) ? a : b);
        b = logInverse(&t, logIncreasing(&t) ? b : lo - 3 * job->h);
    }
    a = std::fmax(r.lb, std::fmax(-DBL_MAX, a));
    b = std::fmin(r.ub, std::fmin(DBL_MAX, b));
    const double width = b - a;
    for (uint32_t k = 0; k + 1 < m; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(m - 1);
        xi[k] = width < INFINITY ? a + width * t : (1 - t) * a + t * b;
    }
    xi[m - 1] = b;
}

namespace {

// The points [begin, end) of a task on the path of kde_methods.h.
struct MethodTask {
    MethodJob* job;
    const double* x;
    double* f;
    KdeFunction function;
    double mass;
};

void methodRange(void* arg, uint32_t begin, uint32_t end)
{
    const MethodTask* t = static_cast<const MethodTask*>(arg);
    for (uint32_t i = begin; i < end; ++i) {
        if (t->function == KdeIcdf)
            t->f[i] = methodQuantile(t->job, t->x[i], t->mass);
        else if (t->function == KdePdf)
            t->f[i] = methodDensity(t->job, t->x[i]);
        else
            t->f[i] = methodDistribution(t->job, t->x[i]);
    }
}

// The quantiles of the normal kernel's reflection and log transform: those
// of the unbounded distribution function G of the sample on the line
// (kde_methods.h, methodLineSample), by bisection over the unbounded
// search's grid on the index's approximation of G (exact to the rounding of
// its sums), and on G's exact sums within 1e-4 of 0 and 1, the
// probabilities shared among the workers, then mapped back; where the
// sample is too wide to index, by the search over G's exact sums alone.
KdeStatus lineQuantiles(KdeJob* job, MethodJob* mj, const MethodLine& line, const double* p, double* q, uint32_t m,
                        const KdeEnv* env)
{
    EstimateRequest request = {};
    request.data = line.y;
    request.n = line.n;
    request.w = line.w;
    request.hGiven = true;
    request.h = mj->request.h;
    request.distribution = true;
    EstimateJob g;
    KdeStatus status = runJob(job, request, &g, nullptr, env);
    if (status != KdeOk)
        return status;
    double* level = static_cast<double*>(env->alloc(sizeof(double) * (m + 1), env->allocCtx));
    if (level == nullptr || !estimateQuantileIndex(&g, env->alloc, env->allocCtx))
        return KdeOutOfMemory;
    // The bisection on the index's approximation (quantile_search.h,
    // seriesQuantiles).
    g.quantiles.seriesOnly = g.quantiles.indexed;
    const double fHi = mj->path == PathReflection ? methodDistribution(mj, mj->lineHi) : 1;
    for (uint32_t i = 0; i < m; ++i)
        level[i] = methodLineLevel(mj, &line, p[i], job->mass, fHi);
    EstimateJob inverse = quantileJob(&g, 1, level, q, m);
    if ((status = statusOf(job, g, env->run(&inverse, env->runCtx))) != KdeOk)
        return status;
    for (uint32_t i = 0; i < m; ++i)
        q[i] = methodLineQuantile(mj, q[i], p[i], job->mass, level[i]);
    return KdeOk;
}

// The estimate on the path of kde_methods.h: the points in ranges, on the
// workers where the host gives them, asking stop between ranges.
KdeStatus methodsEstimate(KdeJob* job, const double* xi, double* f, uint32_t m, const KdeEnv* env)
{
    const KdeRequest& r = job->request;
    const bool normalise = r.normalize && job->bounded;
    const MethodRequest q = {r.x, r.n, r.w, job->h, r.lb, r.ub, r.kernel, job->bounded ? r.boundary : BoundaryLinear};
    MethodJob mj;
    const bool distribution = r.function != KdePdf || normalise;
    switch (methodJobPlan(&mj, &q, distribution, env->alloc, env->allocCtx, env->stop, env->stopCtx)) {
    case MethodReady: break;
    case MethodNoMemory: return KdeOutOfMemory;
    case MethodStopped: return KdeStopped;
    case MethodMissed: return KdeMissed;
    }
    if (normalise) {
        job->mass = methodMass(&mj);
        if (!(job->mass > 0 && job->mass < INFINITY))
            return KdeBadMass;
    }
    if (r.function == KdeIcdf) {
        MethodLine line;
        if (!methodLineSample(&mj, env->alloc, env->allocCtx, &line))
            return KdeOutOfMemory;
        if (line.n > 0)
            return lineQuantiles(job, &mj, line, xi, f, m, env);
    }
    MethodTask task = {&mj, xi, f, r.function, job->mass};
    // The compact correction's F records a missed tolerance in the job, so
    // its points stay on the calling thread; on the other paths a point only
    // reads the job, and its value is its own whatever the split.
    if (mj.path == PathCompactLinear && r.function != KdePdf) {
        for (uint32_t i = 0; i < m; i += kEstimateChunk) {
            if (env->stop != nullptr && env->stop(env->stopCtx))
                return KdeStopped;
            methodRange(&task, i, m - i < kEstimateChunk ? m : i + kEstimateChunk);
        }
    } else if (!kdeRunRanges(m, r.function == KdeIcdf ? 1 : kEstimateChunk, methodRange, &task, env)) {
        return KdeStopped;
    }
    if (mj.path == PathCompactLinear && mj.plan.missed)
        return KdeMissed;
    if (r.function != KdeIcdf)
        finish(job, r.lb, r.ub, xi, f, m);
    return KdeOk;
}

} // namespace

KdeStatus kdeSummaryEstimate(const FastSummary* summary, KdeFunction function, bool normalize, double tolerance,
                             const double* xi, double* f, double* bound, uint32_t m, const KdeEnv* env,
                             uint32_t* missed)
{
    FastGaussPlan plan;
    const SummaryStatus status = summaryPlan(&plan, summary, tolerance, env->alloc, env->allocCtx);
    if (status == SummaryOutOfMemory)
        return KdeOutOfMemory;
    if (status != SummaryOk)
        return KdeMissed;
    const KdeStatus done = planValues(plan, function, normalize, xi, f, bound, m, env);
    *missed = 0;
    for (uint32_t i = 0; done == KdeOk && i < m; ++i)
        *missed += !(bound[i] <= tolerance * std::fmax(std::fabs(f[i]), DBL_MIN) * (function == KdeCumhazard ? 2 : 1));
    return done;
}

KdeStatus kdeEstimate(KdeJob* job, const double* xi, double* f, uint32_t m, const KdeEnv* env, double* bound)
{
    const KdeRequest& r = job->request;
    if (r.tolerance > 0 && !job->methods && !job->bounded && r.function != KdeIcdf && r.n >= kKdeEngineMin) {
        const KdeStatus status = engineEstimate(job, xi, f, bound, m, env);
        if (status != KdeMissed)
            return status;
    }
    if (r.tolerance > 0 && !job->methods && !job->bounded && r.function == KdeIcdf && r.n >= kKdeEngineMin) {
        const KdeStatus status = engineQuantiles(job, xi, f, m, env);
        if (status != KdeMissed) {
            if (bound != nullptr)
                for (uint32_t i = 0; i < m; ++i)
                    bound[i] = NAN;
            return status;
        }
    }
    if (r.tolerance > 0 && !job->methods && job->bounded && r.n >= kKdeEngineMin) {
        FastCorrected* fc = static_cast<FastCorrected*>(env->alloc(sizeof(FastCorrected), env->allocCtx));
        if (fc == nullptr)
            return KdeOutOfMemory;
        const KdeStatus status = engineCorrected(job, fc, env);
        if (status == KdeOk)
            job->fast = fc;
        else if (status != KdeMissed)
            return status;
        if (job->fast != nullptr && r.function == KdePdf && !r.normalize) {
            // Unnormalised, the density is the engine's alone: with its
            // bound (fast_bounded.h).
            EstimateJob values;
            const EstimateRequest request = driverRequest(job, xi, m, false);
            if (estimateJobSetup(&values, &request) == SetupNarrowBounds)
                return KdeNarrowSupport;
            values.out = f;
            return fastDensities(job->fast, &values, env, bound);
        }
    }
    if (bound != nullptr)
        for (uint32_t i = 0; i < m; ++i)
            bound[i] = NAN;
    if (job->methods)
        return methodsEstimate(job, xi, f, m, env);
    const KdeFunction function = job->request.function;
    if (function == KdeIcdf)
        return quantiles(job, xi, f, m, env);
    const bool tails = function == KdeSurvivor || function == KdeCumhazard;
    if (tails && !job->bounded)
        return unboundedTails(job, xi, f, m, env);
    EstimateJob values;
    const EstimateRequest request = driverRequest(job, xi, m, job->request.function != KdePdf);
    KdeStatus status = runJob(job, request, &values, f, env);
    if (status != KdeOk)
        return status;
    if (job->bounded && job->request.normalize) {
        // The density's mass from a distribution job of no points.
        EstimateJob massJob;
        const EstimateJob* from = &values;
        if (job->request.function == KdePdf) {
            if ((status = runJob(job, driverRequest(job, nullptr, 0, true), &massJob, nullptr, env)) != KdeOk)
                return status;
            from = &massJob;
        }
        if ((status = massOf(job, *from)) != KdeOk)
            return status;
        if (tails)
            return boundedTails(job, values, xi, f, m, env);
    }
    finish(job, values.param.lb, values.param.ub, xi, f, m);
    return KdeOk;
}
