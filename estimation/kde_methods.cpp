#include "estimation/kde_methods.h"

#include <algorithm>
#include <cmath>

#include "estimation/bound_cdf.h"
#include "estimation/gauss.h"
#include "estimation/kernel_est.h"
#include "estimation/monotone_inverse.h"

namespace {

struct Pair {
    double x, w;
};

bool byValue(const Pair& a, const Pair& b) { return a.x < b.x || (a.x == b.x && a.w < b.w); }

// How far beyond the outermost values F keeps changing, in bandwidths: the
// compact kernel's half-width, or where gaussCdf is exactly 0 and 1.
double cdfReach(const Kernel& k) { return k.reach > 0 ? k.reach : kCdfReach; }

// The values v (n of them, weights w or null) sorted into memory of the
// job's, weighted ones of positive weight alone with the sums of the weights
// below each: the sorted sample of the window sums.
bool sortSample(const double* v, const double* w, uint32_t n, MethodAllocFn alloc, void* ctx, SortedSample* s)
{
    double* x = static_cast<double*>(alloc(sizeof(double) * (n > 0 ? n : 1), ctx));
    if (x == nullptr)
        return false;
    if (w == nullptr) {
        std::copy(v, v + n, x);
        std::sort(x, x + n);
        *s = SortedSample{x, nullptr, nullptr, n};
        return true;
    }
    Pair* pairs = static_cast<Pair*>(alloc(sizeof(Pair) * (n > 0 ? n : 1), ctx));
    double* sw = static_cast<double*>(alloc(sizeof(double) * (2 * static_cast<size_t>(n) + 1), ctx));
    if (pairs == nullptr || sw == nullptr)
        return false;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (w[i] > 0)
            pairs[kept++] = Pair{v[i], w[i]};
    std::sort(pairs, pairs + kept, byValue);
    double* below = sw + kept;
    below[0] = 0;
    for (uint32_t i = 0; i < kept; ++i) {
        x[i] = pairs[i].x;
        sw[i] = pairs[i].w;
        below[i + 1] = below[i] + sw[i];
    }
    *s = SortedSample{x, sw, below, kept};
    return true;
}

// The least and largest of the values (of positive weight).
void extent(const double* v, const double* w, uint32_t n, double* lo, double* hi)
{
    *lo = INFINITY;
    *hi = -INFINITY;
    for (uint32_t i = 0; i < n; ++i)
        if (w == nullptr || w[i] > 0) {
            *lo = std::fmin(*lo, v[i]);
            *hi = std::fmax(*hi, v[i]);
        }
}

// The line's estimates: the window sums over the sorted values for a
// compact kernel, the plain sums over the values as given for the normal one.
double linePdf(const MethodJob* job, double y)
{
    if (job->kernel.reach > 0)
        return windowEstPDF(y, &job->sorted, job->wt.sum, job->request.h, &job->kernel);
    return kernelEstPDF(y, job->line, job->request.n, job->request.h, gaussPdf, &job->wt);
}

// kernelEstCDF with gaussCdf, bit for bit: the same terms added in index
// order, each beyond kCdfReach bandwidths the exact 0 or 1 (times its
// weight) that gaussCdf gives there (gauss.h), without its erf.
double normalLineCdf(double y, const double* v, uint32_t n, double h, const SampleWeights* wt)
{
    double s = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double u = (y - v[i]) / h;
        const double c = u > kCdfReach ? 1 : (u < -kCdfReach ? 0 : gaussCdf(u));
        s = wt->w != nullptr ? wt->w[i] * c + s : c + s;
    }
    return s / sampleMass(wt, n);
}

double lineCdf(const MethodJob* job, double y)
{
    if (job->kernel.reach > 0)
        return windowEstCDF(y, &job->sorted, job->wt.sum, job->request.h, &job->kernel);
    return normalLineCdf(y, job->line, job->request.n, job->request.h, &job->wt);
}

double lineCdfFn(double y, const void* ctx) { return lineCdf(static_cast<const MethodJob*>(ctx), y); }

// The line's F is a sum in index order of non-decreasing terms (window_est.h
// adds the same terms with those on the left taken whole), so it never
// falls: the fast search gives the bisection's double.
// The first guess at the p quantile: the sample's own (the least value
// whose weights up to it reach p of their sum) within a bandwidth either
// side, which the estimate's F, the sample's distribution smoothed by the
// kernel, mostly brackets; NaN without the sorted values.
void guessNear(const MethodJob* job, double p, double* lo, double* hi)
{
    const SortedSample& g = job->guide;
    *lo = *hi = NAN;
    if (g.x == nullptr || g.n == 0)
        return;
    uint32_t k;
    if (g.w == nullptr) {
        const double at = p * static_cast<double>(g.n);
        k = at >= static_cast<double>(g.n) ? g.n - 1 : static_cast<uint32_t>(at);
    } else {
        const double at = p * g.below[g.n];
        k = static_cast<uint32_t>(std::lower_bound(g.below + 1, g.below + g.n + 1, at) - (g.below + 1));
        if (k >= g.n)
            k = g.n - 1;
    }
    *lo = g.x[k] - job->request.h;
    *hi = g.x[k] + job->request.h;
}

double lineQuantile(const MethodJob* job, double p)
{
    if (!(p >= 0 && p <= 1))
        return NAN;
    if (!(lineCdf(job, job->lineHi) >= p))
        return job->lineHi; // the top of F, short of 1 by the rounding of the sums
    double nearLo, nearHi;
    guessNear(job, p, &nearLo, &nearHi);
    return leastReachingNear(lineCdfFn, job, job->lineLo, job->lineHi, p, nearLo, nearHi);
}

// The other paths' F and its range, for the bisection.
double pathCdfFn(double x, const void* ctx)
{
    return methodDistribution(const_cast<MethodJob*>(static_cast<const MethodJob*>(ctx)), x);
}

} // namespace

bool methodPathNeeded(KernelKind kernel, BoundaryMethod method, bool bounded)
{
    return kernel != KernelNormal || (bounded && method != BoundaryLinear);
}

MethodSetup methodJobPlan(MethodJob* job, const MethodRequest* r, bool distribution, MethodAllocFn alloc, void* ctx,
                          StopFn stop, void* stopCtx)
{
    *job = MethodJob{};
    job->request = *r;
    job->kernel = kernelOf(r->kernel);
    const bool bounded = r->lb > -INFINITY || r->ub < INFINITY;
    job->path = !bounded ? PathLine
                         : (r->method == BoundaryReflection ? PathReflection
                                                            : (r->method == BoundaryLog ? PathLog : PathCompactLinear));
    double lo, hi;
    extent(r->data, r->w, r->n, &lo, &hi);
    const double reach = cdfReach(job->kernel) * r->h;
    if (job->path == PathReflection) {
        job->reflection = ReflectionParam{r->data,     r->n,   sampleWeights(r->w, r->n, 1), r->h, r->lb, r->ub,
                                          job->kernel, nullptr};
        if (distribution) {
            double* fixed = static_cast<double*>(alloc(sizeof(double) * 3 * (r->n > 0 ? r->n : 1), ctx));
            if (fixed == nullptr)
                return MethodNoMemory;
            reflectionFixed(&job->reflection, fixed);
            job->reflection.fixed = fixed;
        }
        job->lineLo = r->lb > -INFINITY ? r->lb : lo - reach;
        job->lineHi = r->ub < INFINITY ? r->ub : hi + reach;
        if (distribution && !sortSample(r->data, r->w, r->n, alloc, ctx, &job->guide))
            return MethodNoMemory;
        return MethodReady;
    }
    // The line's values: the sample's, or their log transform.
    const double* line = r->data;
    if (job->path == PathLog) {
        job->transform = LogTransform{r->lb, r->ub};
        double* y = static_cast<double*>(alloc(sizeof(double) * (r->n > 0 ? r->n : 1), ctx));
        if (y == nullptr)
            return MethodNoMemory;
        for (uint32_t i = 0; i < r->n; ++i)
            y[i] = logForward(&job->transform, r->data[i]);
        line = y;
        extent(y, r->w, r->n, &lo, &hi);
    }
    job->line = line;
    job->wt = sampleWeights(r->w, r->n, 1);
    if (job->kernel.reach > 0 && !sortSample(line, r->w, r->n, alloc, ctx, &job->sorted))
        return MethodNoMemory;
    if (job->kernel.reach > 0)
        job->guide = job->sorted;
    else if (distribution && job->path != PathCompactLinear && !sortSample(line, r->w, r->n, alloc, ctx, &job->guide))
        return MethodNoMemory;
    job->lineLo = lo - reach;
    job->lineHi = hi + reach;
    if (job->path != PathCompactLinear)
        return MethodReady;
    // The compact correction: the sorted sample's record, and for F its
    // pieces integrated once.
    CompactCdfPlan* plan = &job->plan;
    plan->param = KernelEstParam{
        job->sorted.x,   job->sorted.n,  r->h,           r->lb,          r->ub,
        job->kernel.pdf, job->kernel.a0, job->kernel.a1, job->kernel.a2, SampleWeights{job->sorted.w, job->wt.sum, 0}};
    if (!distribution)
        return MethodReady;
    plan->reach = job->kernel.reach;
    plan->inside = job->kernel.inside;
    plan->sorted = job->sorted;
    plan->kernel = job->kernel;
    compactCdfInterior(&plan->param, plan->reach, &plan->inLo, &plan->inHi);
    plan->nPieces = compactCdfCutCount(&plan->param, plan->reach, plan->inLo, plan->inHi, nullptr);
    plan->cuts = static_cast<double*>(alloc(sizeof(double) * (plan->nPieces + 1), ctx));
    plan->before = static_cast<double*>(alloc(sizeof(double) * (plan->nPieces + 1), ctx));
    if (plan->cuts == nullptr || plan->before == nullptr)
        return MethodNoMemory;
    compactCdfCutCount(&plan->param, plan->reach, plan->inLo, plan->inHi, plan->cuts);
    plan->pieceTol = kCdfTolerance / static_cast<double>(plan->nPieces);
    if (!compactCdfIntegrate(plan, stop, stopCtx))
        return MethodStopped;
    job->lineLo = plan->cuts[0];
    job->lineHi = plan->cuts[plan->nPieces];
    return plan->missed ? MethodMissed : MethodReady;
}

double methodDensity(const MethodJob* job, double x)
{
    const MethodRequest& r = job->request;
    switch (job->path) {
    case PathLine: return linePdf(job, x);
    case PathCompactLinear: return compactBoundPDF(x, &job->plan.param, job->kernel.reach);
    case PathReflection: return reflectionPDF(x, &job->reflection);
    case PathLog:
        if (std::isnan(x))
            return x;
        // At a bound the limit, 0: the transformed density vanishes faster
        // than the Jacobian grows.
        if (!(x > r.lb && x < r.ub))
            return 0;
        return linePdf(job, logForward(&job->transform, x)) * logJacobian(&job->transform, x);
    }
    return NAN;
}

double methodDistribution(MethodJob* job, double x)
{
    const MethodRequest& r = job->request;
    switch (job->path) {
    case PathLine: return lineCdf(job, x);
    case PathCompactLinear: return compactCdfAt(&job->plan, x);
    case PathReflection: return reflectionCDF(x, &job->reflection);
    case PathLog: {
        if (std::isnan(x))
            return x;
        if (!(x > r.lb))
            return 0;
        if (!(x < r.ub))
            return 1;
        const double G = lineCdf(job, logForward(&job->transform, x));
        return logIncreasing(&job->transform) ? G : 1 - G;
    }
    }
    return NAN;
}

double methodMass(MethodJob* job)
{
    if (job->path == PathCompactLinear)
        return job->plan.before[job->plan.nPieces];
    if (job->path == PathReflection)
        return reflectionCDF(job->lineHi, &job->reflection);
    return 1;
}

double methodQuantile(MethodJob* job, double p, double mass)
{
    if (!(p >= 0 && p <= 1))
        return NAN;
    const MethodRequest& r = job->request;
    if (job->path == PathLine)
        return lineQuantile(job, p);
    if (job->path == PathLog) {
        // On the line of y, then back: p for an increasing map, 1 - p for the
        // upper bound's decreasing one; the support's finite ends for 0 and 1.
        const bool up = logIncreasing(&job->transform);
        if (p == 0 && r.lb > -INFINITY)
            return r.lb;
        if (p == 1 && r.ub < INFINITY)
            return r.ub;
        return logInverse(&job->transform, lineQuantile(job, up ? p : 1 - p));
    }
    if (p == 0 && r.lb > -INFINITY)
        return r.lb;
    // Where F stops short of p mass (a p above the mass F holds,
    // unnormalised: the reflection's with two ends, the correction's), no x
    // reaches it: NaN, as on the normal kernel's path, not the end of F.
    const double target = p * mass;
    if (!(methodDistribution(job, job->lineHi) >= target))
        return NAN;
    if (p == 1 && r.ub < INFINITY)
        return r.ub;
    // The reflection's F is a sum in index order of terms non-decreasing in
    // x (C(u) - C(l) + C(v) - C(-l) + C(2ub - lb - X) - C(w), w falling as x
    // rises), so it never falls and the fast search gives the bisection's
    // double. The compact correction's F ends in an adaptive integral over
    // part of a piece, which its rounding need not keep monotone: bisection.
    if (job->path == PathReflection) {
        double nearLo, nearHi;
        guessNear(job, p, &nearLo, &nearHi);
        return leastReachingNear(pathCdfFn, job, job->lineLo, job->lineHi, target, nearLo, nearHi);
    }
    return leastReaching(pathCdfFn, job, job->lineLo, job->lineHi, target);
}

bool methodLineSample(MethodJob* job, MethodAllocFn alloc, void* ctx, MethodLine* line)
{
    *line = MethodLine{nullptr, nullptr, 0, 1, 0};
    const MethodRequest& r = job->request;
    if (job->kernel.reach > 0)
        return true;
    if (job->path == PathLog) {
        *line = MethodLine{job->line, r.w, r.n, 1, 0};
        return true;
    }
    if (job->path != PathReflection || job->reflection.fixed == nullptr)
        return true;
    const bool lower = r.lb > -INFINITY, upper = r.ub < INFINITY;
    const uint64_t copies = 1 + (lower ? 1 : 0) + (upper ? 1 : 0);
    const uint64_t count = copies * r.n;
    if (count > UINT32_MAX)
        return true;
    double* y = static_cast<double*>(alloc(sizeof(double) * (count > 0 ? count : 1), ctx));
    double* w = r.w != nullptr ? static_cast<double*>(alloc(sizeof(double) * (count > 0 ? count : 1), ctx)) : nullptr;
    if (y == nullptr || (r.w != nullptr && w == nullptr))
        return false;
    uint64_t k = 0;
    for (uint64_t c = 0; c < copies; ++c)
        for (uint32_t i = 0; i < r.n; ++i, ++k) {
            const double X = r.data[i];
            y[k] = c == 0 ? X : (c == 1 && lower ? 2 * r.lb - X : 2 * r.ub - X);
            if (!std::isfinite(y[k]))
                return true; // a mirror beyond the doubles: the search over F itself
            if (w != nullptr)
                w[k] = r.w[i];
        }
    // K in index order, from the fixed terms.
    const ReflectionParam* q = &job->reflection;
    double K = 0;
    for (uint32_t i = 0; i < q->n; ++i) {
        const double* f = q->fixed + 3 * static_cast<size_t>(i);
        const double t = f[0] + (lower ? f[1] : 0) + (upper ? 1 - f[2] : 0);
        K = (q->wt.w != nullptr ? q->wt.w[i] : 1) * t + K;
    }
    *line = MethodLine{y, w, static_cast<uint32_t>(count), static_cast<double>(copies), K};
    return true;
}

double methodLineLevel(const MethodJob* job, const MethodLine* line, double p, double mass, double fHi)
{
    if (!(p > 0 && p < 1))
        return NAN;
    if (job->path == PathLog)
        return logIncreasing(&job->transform) ? p : 1 - p;
    const double target = p * mass;
    if (!(fHi >= target))
        return NAN;
    // c W G = W F + K.
    const double W = job->reflection.wt.sum;
    return (target * W + line->K) / (line->copies * W);
}

double methodLineQuantile(MethodJob* job, double g, double p, double mass, double level)
{
    if (std::isnan(level))
        return methodQuantile(job, p, mass);
    if (job->path == PathLog)
        return logInverse(&job->transform, g);
    return std::fmin(std::fmax(g, job->request.lb), job->request.ub);
}