#include "estimation/kde2_job.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "estimation/bandwidth.h"
#include "estimation/gauss.h"
#include "estimation/kde2_engine.h"
#include "estimation/kde2_mass.h"
#include "estimation/kde2_reflect.h"

namespace {

void rangeOf(const double* x, const double* w, uint32_t n, double* lo, double* hi)
{
    *lo = INFINITY;
    *hi = -INFINITY;
    for (uint32_t i = 0; i < n; ++i)
        if (w == nullptr || w[i] > 0) {
            *lo = std::fmin(*lo, x[i]);
            *hi = std::fmax(*hi, x[i]);
        }
}

const double* column(const Kde2Request& r, int j) { return j == 0 ? r.x1 : r.x2; }

// The values the sums run over in variable j: the request's, or their log
// transform.
const double* valuesOf(const Kde2Job* job, int j) { return j == 0 ? job->param.x1 : job->param.x2; }

// One variable's bandwidth by the request's rule: 'normal' the
// two-variable reference, the others their one-variable choice for that
// variable alone (Scott, Multivariate Density Estimation, 1992, 6.3.1: the
// product kernel's bandwidths are chosen per variable).
Kde2Status chooseOne(Kde2Job* job, int j, const Kde2Env* env)
{
    const Kde2Request& r = job->request;
    const double* x = valuesOf(job, j);
    double lo, hi;
    rangeOf(x, nullptr, r.n, &lo, &hi);
    job->column = j;
    if (r.n < 2 || !(hi > lo))
        return Kde2RuleNeedsSpread;
    BandwidthStatus status = BandwidthOk;
    if (r.method == KdeNormal) {
        job->h[j] = kde2NormalBandwidth(x, r.w, r.n);
        // As the one-variable rules: a bandwidth below the normal doubles
        // is an underflow (its u = (x - X) / h would not scale).
        status = job->h[j] >= DBL_MIN ? (job->h[j] < INFINITY ? BandwidthOk : BandwidthOverflow) : BandwidthUnderflow;
    } else {
        double* scratch = static_cast<double*>(env->alloc(sizeof(double) * r.n, env->allocCtx));
        if (scratch == nullptr)
            return Kde2OutOfMemory;
        if (r.method == KdeSilverman)
            status = silvermanBandwidthWeighted(x, r.w, r.n, scratch, env->stop, env->stopCtx, &job->h[j]);
        else if (r.method == KdeSheatherJones)
            status = sheatherJonesBandwidthWeighted(x, r.w, r.n, scratch, env->stop, env->stopCtx, &job->h[j]);
        else
            status = ucvBandwidthWeighted(x, r.w, r.n, scratch, env->stop, env->stopCtx, &job->h[j]);
    }
    job->rule = status;
    if (status == BandwidthOk)
        return Kde2Ok;
    return status == BandwidthNoWeightedForm ? Kde2NoWeightedForm
                                             : (status == BandwidthStopped ? Kde2Stopped : Kde2RuleRefused);
}

struct Points {
    const Kde2Job* job;
    const double* x1;
    const double* x2;
    double* f;
};

void densityRange(void* arg, uint32_t begin, uint32_t end)
{
    const Points* p = static_cast<const Points*>(arg);
    kde2Pdfs(p->x1 + begin, p->x2 + begin, p->f + begin, end - begin, &p->job->param);
}

void unboundedCdfRange(void* arg, uint32_t begin, uint32_t end)
{
    const Points* p = static_cast<const Points*>(arg);
    kde2Cdfs(p->x1 + begin, p->x2 + begin, p->f + begin, end - begin, &p->job->param);
}

void boundedCdfRange(void* arg, uint32_t begin, uint32_t end)
{
    const Points* p = static_cast<const Points*>(arg);
    for (uint32_t i = begin; i < end; ++i)
        p->f[i] = kde2GridCdf(&p->job->grid, &p->job->param, p->x1[i], p->x2[i]);
}

void reflectionRange(void* arg, uint32_t begin, uint32_t end)
{
    const Points* p = static_cast<const Points*>(arg);
    const bool F = p->job->request.distribution;
    for (uint32_t i = begin; i < end; ++i)
        p->f[i] = F ? kde2ReflectionCdf(p->x1[i], p->x2[i], &p->job->param)
                    : kde2ReflectionPdf(p->x1[i], p->x2[i], &p->job->param);
}

// A point's coordinate in variable j on the scale the sums run on: the
// transform's value inside the support; for F, -inf at and below the lower
// end and +inf at and above the upper (where F of the variable is 0 and
// 1), and the value itself for a variable left alone.
double scaledPoint(const Kde2Job* job, int j, double x)
{
    if (!job->transformed[j])
        return x;
    const LogTransform* t = &job->transform[j];
    if (!(x > t->lb))
        return -INFINITY;
    if (!(x < t->ub))
        return INFINITY;
    const double y = logForward(t, x);
    return logIncreasing(t) ? y : -y;
}

// The inverse of scaledPoint inside the support.
double unscaledPoint(const Kde2Job* job, int j, double y)
{
    const LogTransform* t = &job->transform[j];
    return logInverse(t, logIncreasing(t) ? y : -y);
}

// The log transform: the density of the transformed pair at the point's
// image times the Jacobians of the transformed variables, 0 outside the
// support and on its bounds (the limit there: the transformed density
// vanishes faster than the Jacobian grows, as in one variable); F the
// transformed pair's F at the image, each map increasing (the upper end's
// alone taken as -log(ub - x)), so that P(X1 <= x1, X2 <= x2) = P(Y1 <= y1,
// Y2 <= y2).
void logRange(void* arg, uint32_t begin, uint32_t end)
{
    const Points* p = static_cast<const Points*>(arg);
    const Kde2Job* job = p->job;
    const Kde2Request& r = job->request;
    for (uint32_t i = begin; i < end; ++i) {
        const double x[2] = {p->x1[i], p->x2[i]};
        if (std::isnan(x[0]) || std::isnan(x[1])) {
            p->f[i] = NAN;
            continue;
        }
        double y[2], J = 1;
        bool inside = true;
        for (int j = 0; j < 2; ++j) {
            y[j] = scaledPoint(job, j, x[j]);
            if (job->transformed[j]) {
                inside = inside && x[j] > r.lb[j] && x[j] < r.ub[j];
                if (inside)
                    J = J * logJacobian(&job->transform[j], x[j]);
            } else
                inside = inside && x[j] >= r.lb[j] && x[j] <= r.ub[j];
        }
        if (r.distribution) {
            kde2Cdfs(&y[0], &y[1], &p->f[i], 1, &job->param);
            continue;
        }
        double g = 0;
        if (inside)
            kde2Pdfs(&y[0], &y[1], &g, 1, &job->param);
        p->f[i] = inside ? g * J : 0;
    }
}

// Points between two questions to stop on the calling thread, and a
// worker's share at a time: each costs a pass over the sample (or its
// window), so a few are enough to keep the handing out cheap.
const uint32_t kPointsPerRange = 16;
const uint32_t kWorkerGrain = 4;

bool run(uint32_t count, KdeRangeFn fn, void* arg, const Kde2Env* env)
{
    return kdeRunRanges(count, env->parallel != nullptr ? kWorkerGrain : kPointsPerRange, fn, arg, env);
}

bool linear(const Kde2Job* job) { return job->bounded && job->request.boundary == BoundaryLinear; }

// The log transform of each variable with a finite end, into memory from
// env: Kde2LogOnBound where a value lies on a bound.
Kde2Status transformValues(Kde2Job* job, const Kde2Env* env)
{
    const Kde2Request& r = job->request;
    for (int j = 0; j < 2; ++j) {
        if (!(r.lb[j] > -INFINITY || r.ub[j] < INFINITY))
            continue;
        job->transformed[j] = true;
        job->transform[j] = LogTransform{r.lb[j], r.ub[j]};
        double* y = static_cast<double*>(env->alloc(sizeof(double) * r.n, env->allocCtx));
        if (y == nullptr)
            return Kde2OutOfMemory;
        const double* x = column(r, j);
        for (uint32_t i = 0; i < r.n; ++i) {
            if (!(x[i] > r.lb[j] && x[i] < r.ub[j])) {
                job->column = j;
                job->far = i;
                return Kde2LogOnBound;
            }
            y[i] = scaledPoint(job, j, x[i]);
        }
        (j == 0 ? job->param.x1 : job->param.x2) = y;
    }
    return Kde2Ok;
}

// The pairs (and their weights) sorted by the first variable, ties in the
// pairs' order, into memory from env, for a compact kernel's windows.
Kde2Status sortPairs(Kde2Job* job, const Kde2Env* env)
{
    Kde2Param& p = job->param;
    const uint32_t n = p.n;
    uint32_t* order = static_cast<uint32_t*>(env->alloc(sizeof(uint32_t) * (n > 0 ? n : 1), env->allocCtx));
    double* v = static_cast<double*>(env->alloc(sizeof(double) * 3 * (n > 0 ? n : 1), env->allocCtx));
    if (order == nullptr || v == nullptr)
        return Kde2OutOfMemory;
    for (uint32_t i = 0; i < n; ++i)
        order[i] = i;
    const double* x1 = p.x1;
    std::sort(order, order + n, [x1](uint32_t a, uint32_t b) { return x1[a] < x1[b] || (x1[a] == x1[b] && a < b); });
    for (uint32_t i = 0; i < n; ++i) {
        v[i] = p.x1[order[i]];
        v[n + i] = p.x2[order[i]];
        v[2 * n + i] = p.wt.w != nullptr ? p.wt.w[order[i]] : 0;
    }
    p.x1 = v;
    p.x2 = v + n;
    if (p.wt.w != nullptr)
        p.wt = sampleWeights(v + 2 * n, n, 1);
    p.sorted1 = true;
    return Kde2Ok;
}

Kde2Status makeGrid(Kde2Job* job, const Kde2Env* env)
{
    const Kde2Request& r = job->request;
    double lo1, hi1, lo2, hi2;
    rangeOf(job->param.x1, job->param.wt.w, r.n, &lo1, &hi1);
    rangeOf(job->param.x2, job->param.wt.w, r.n, &lo2, &hi2);
    switch (kde2GridMake(&job->grid, &job->param, lo1, hi1, lo2, hi2, env)) {
    case Kde2GridOk: break;
    case Kde2GridOverLimit: return Kde2GridTooLarge;
    case Kde2GridOutOfMemory: return Kde2OutOfMemory;
    case Kde2GridStopped: return Kde2Stopped;
    }
    job->mass = job->grid.mass;
    return job->mass > 0 && job->mass < INFINITY ? Kde2Ok : Kde2BadMass;
}

Kde2Status compactMass(Kde2Job* job, const Kde2Env* env)
{
    Kde2Mass m;
    switch (kde2CompactMass(&job->param, env, &m, job->request.distribution ? &job->compact : nullptr)) {
    case Kde2MassOk: break;
    case Kde2MassTooLarge: return Kde2GridTooLarge;
    case Kde2MassOutOfMemory: return Kde2OutOfMemory;
    case Kde2MassStopped: return Kde2Stopped;
    case Kde2MassUnresolved: return Kde2NoCompactIntegral;
    }
    job->mass = m.mass;
    return job->mass > 0 && job->mass < INFINITY ? Kde2Ok : Kde2BadMass;
}

} // namespace

double kde2NormalBandwidth(const double* x, const double* w, uint32_t n)
{
    // Kish's effective size W / (sum w^2 / W), n itself unweighted; the
    // normal reference of d variables is s (4 / ((d + 2) n))^(1 / (d + 4)),
    // whose factor (4 / 4)^(1/6) is 1 for d = 2 (Scott 1992, 6.41).
    double size = n;
    if (w != nullptr) {
        double W = 0, W2 = 0;
        for (uint32_t i = 0; i < n; ++i) {
            W = W + w[i];
            W2 = W2 + w[i] * w[i];
        }
        size = W / (W2 / W);
    }
    return stdevWeighted(x, w, n) * std::pow(size, -1.0 / 6.0);
}

Kde2Status kde2Setup(Kde2Job* job, const Kde2Request* request, const Kde2Env* env)
{
    *job = Kde2Job{};
    job->request = *request;
    job->rule = BandwidthOk;
    job->mass = 1;
    const Kde2Request& r = *request;
    job->bounded = r.lb[0] > -INFINITY || r.ub[0] < INFINITY || r.lb[1] > -INFINITY || r.ub[1] < INFINITY;
    Kde2Param& p = job->param;
    p.x1 = r.x1;
    p.x2 = r.x2;
    p.n = r.n;
    p.wt = sampleWeights(r.w, r.n, 1);
    p.kernel = r.kernel;
    if (job->bounded && r.boundary == BoundaryLog) {
        const Kde2Status status = transformValues(job, env);
        if (status != Kde2Ok)
            return status;
    }
    for (int j = 0; j < 2; ++j) {
        if (r.hGiven) {
            job->h[j] = r.h[j];
            continue;
        }
        const Kde2Status status = chooseOne(job, j, env);
        if (status != Kde2Ok)
            return status;
    }
    p.h1 = job->h[0];
    p.h2 = job->h[1];
    // The sums of the log transform run on the plane of the transformed
    // values; the reflection's need the rectangle, not the correction.
    const bool onPlane = !job->bounded || r.boundary == BoundaryLog;
    p.bounded = !onPlane && r.boundary == BoundaryLinear;
    p.lb1 = onPlane ? -INFINITY : r.lb[0];
    p.ub1 = onPlane ? INFINITY : r.ub[0];
    p.lb2 = onPlane ? -INFINITY : r.lb[1];
    p.ub2 = onPlane ? INFINITY : r.ub[1];
    // A compact kernel's distribution function and mass are the mass's
    // integrals (kde2_mass.h).
    const bool compact = kernelOf(r.kernel).reach > 0;
    if (linear(job) && (r.distribution || r.normalize) && !compact) {
        double lo1, hi1, lo2, hi2;
        rangeOf(r.x1, r.w, r.n, &lo1, &hi1);
        rangeOf(r.x2, r.w, r.n, &lo2, &hi2);
        if (kde2GridCells(&p, lo1, hi1, lo2, hi2) > kGridCellLimit)
            return Kde2GridTooLarge;
    }
    // A compact kernel's sums run over each point's window (the
    // reflection's density over its images' windows).
    if (kernelOf(r.kernel).reach > 0)
        return sortPairs(job, env);
    return Kde2Ok;
}

void kde2DefaultGrid(const Kde2Job* job, double* x1, double* x2, uint32_t k)
{
    const Kde2Request& r = job->request;
    double g[2][2];
    for (int j = 0; j < 2; ++j) {
        double lo, hi;
        // A transformed variable's span is the transformed values' (their
        // bandwidth is on that scale), mapped back into the support.
        rangeOf(valuesOf(job, j), nullptr, r.n, &lo, &hi);
        lo = lo - 3 * job->h[j];
        hi = hi + 3 * job->h[j];
        if (job->transformed[j]) {
            lo = unscaledPoint(job, j, lo);
            hi = unscaledPoint(job, j, hi);
        }
        g[j][0] = std::fmax(r.lb[j], std::fmax(-DBL_MAX, lo));
        g[j][1] = std::fmin(r.ub[j], std::fmin(DBL_MAX, hi));
    }
    // As the one-variable grid (kdeDefaultGrid): a + (b - a) t, or (1 - t) a
    // + t b where the width overflows; the last point b itself.
    for (uint32_t c = 0; c < k; ++c)
        for (uint32_t q = 0; q < k; ++q) {
            double v[2];
            for (int j = 0; j < 2; ++j) {
                const uint32_t at = j == 0 ? c : q;
                const double a = g[j][0], b = g[j][1], width = b - a;
                const double t = static_cast<double>(at) / static_cast<double>(k - 1);
                v[j] = at + 1 == k ? b : (width < INFINITY ? a + width * t : (1 - t) * a + t * b);
            }
            x1[c * k + q] = v[0];
            x2[c * k + q] = v[1];
        }
}

Kde2Status kde2Estimate(Kde2Job* job, const double* x1, const double* x2, double* f, uint32_t m, const Kde2Env* env,
                        double* bound)
{
    const Kde2Request& r = job->request;
    // The weights scaled into range (weights.h: weightScale) in a copy; the
    // estimates are the same, the products kept clear of overflow and the
    // subnormal range.
    // (The sums' weights, in the sums' order.)
    const double* given = job->param.wt.w;
    if (given != nullptr) {
        const double scale = weightScale(given, r.n);
        if (scale != 1) {
            double* w = static_cast<double*>(env->alloc(sizeof(double) * r.n, env->allocCtx));
            if (w == nullptr)
                return Kde2OutOfMemory;
            for (uint32_t i = 0; i < r.n; ++i)
                w[i] = given[i] * scale;
            job->param.wt = sampleWeights(w, r.n, 1);
        }
    }
    if (kde2EngineServes(job)) {
        bool served;
        const Kde2Status status = kde2EngineEstimate(job, x1, x2, f, bound, m, env, &served);
        if (served || status != Kde2Ok)
            return status;
    }
    if (bound != nullptr)
        for (uint32_t i = 0; i < m; ++i)
            bound[i] = NAN;
    if (linear(job) && (r.distribution || r.normalize)) {
        const Kde2Status status = kernelOf(r.kernel).reach > 0 ? compactMass(job, env) : makeGrid(job, env);
        if (status != Kde2Ok)
            return status;
    }
    const bool reflection = job->bounded && r.boundary == BoundaryReflection;
    if (reflection && r.normalize) {
        job->mass = kde2ReflectionMass(&job->param);
        if (!(job->mass > 0 && job->mass < INFINITY))
            return Kde2BadMass;
    }
    Points points = {job, x1, x2, f};
    if (linear(job) && r.distribution && kernelOf(r.kernel).reach > 0) {
        // On the calling thread, point by point with the plan's scratch
        // (kde2CompactCdf): each point's value is its own.
        for (uint32_t i = 0; i < m; ++i) {
            if ((i & 15) == 0 && env->stop != nullptr && env->stop(env->stopCtx))
                return Kde2Stopped;
            if (!kde2CompactCdf(&job->param, &job->compact, x1[i], x2[i], job->mass, &f[i]))
                return Kde2NoCompactIntegral;
        }
    }
    KdeRangeFn fn = !r.distribution ? densityRange : (job->bounded ? boundedCdfRange : unboundedCdfRange);
    if (reflection)
        fn = reflectionRange;
    else if (job->bounded && r.boundary == BoundaryLog)
        fn = logRange;
    const bool served = linear(job) && r.distribution && kernelOf(r.kernel).reach > 0;
    if (!served && !run(m, fn, &points, env))
        return Kde2Stopped;
    if (!job->bounded || !r.normalize)
        return Kde2Ok;
    // Normalised, a NaN point's value is NaN, as in one variable (the
    // corrected density reads 0 there).
    for (uint32_t i = 0; i < m; ++i) {
        const double v = std::isnan(x1[i]) || std::isnan(x2[i]) ? NAN : f[i] / job->mass;
        f[i] = r.distribution && v > 1 ? 1 : v;
    }
    return Kde2Ok;
}
