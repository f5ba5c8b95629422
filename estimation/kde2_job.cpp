#include "estimation/kde2_job.h"

#include <cfloat>
#include <cmath>

#include "estimation/bandwidth.h"
#include "estimation/gauss.h"
#include "estimation/kde2_engine.h"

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

// One variable's bandwidth by the request's rule: 'normal' the
// two-variable reference, the others their one-variable choice for that
// variable alone (Scott, Multivariate Density Estimation, 1992, 6.3.1: the
// product kernel's bandwidths are chosen per variable).
Kde2Status chooseOne(Kde2Job* job, int j, const Kde2Env* env)
{
    const Kde2Request& r = job->request;
    const double* x = column(r, j);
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

void densityRange(uint32_t begin, uint32_t end, void* arg)
{
    const Points* p = static_cast<const Points*>(arg);
    kde2Pdfs(p->x1 + begin, p->x2 + begin, p->f + begin, end - begin, &p->job->param);
}

void unboundedCdfRange(uint32_t begin, uint32_t end, void* arg)
{
    const Points* p = static_cast<const Points*>(arg);
    kde2Cdfs(p->x1 + begin, p->x2 + begin, p->f + begin, end - begin, &p->job->param);
}

void boundedCdfRange(uint32_t begin, uint32_t end, void* arg)
{
    const Points* p = static_cast<const Points*>(arg);
    for (uint32_t i = begin; i < end; ++i)
        p->f[i] = kde2GridCdf(&p->job->grid, &p->job->param, p->x1[i], p->x2[i]);
}

// Points between two questions to stop on the calling thread.
const uint32_t kPointsPerRange = 16;

bool runHere(uint32_t count, Kde2RangeFn fn, void* arg, const Kde2Env* env)
{
    for (uint32_t b = 0; b < count; b += kPointsPerRange) {
        if (env->stop != nullptr && env->stop(env->stopCtx))
            return false;
        fn(b, count - b < kPointsPerRange ? count : b + kPointsPerRange, arg);
    }
    return true;
}

bool run(uint32_t count, Kde2RangeFn fn, void* arg, const Kde2Env* env)
{
    return env->run != nullptr ? env->run(count, fn, arg, env->runCtx) : runHere(count, fn, arg, env);
}

Kde2Status makeGrid(Kde2Job* job, const Kde2Env* env)
{
    const Kde2Request& r = job->request;
    double lo1, hi1, lo2, hi2;
    rangeOf(r.x1, r.w, r.n, &lo1, &hi1);
    rangeOf(r.x2, r.w, r.n, &lo2, &hi2);
    switch (
        kde2GridMake(&job->grid, &job->param, lo1, hi1, lo2, hi2, env->alloc, env->allocCtx, env->stop, env->stopCtx)) {
    case Kde2GridOk: break;
    case Kde2GridOverLimit: return Kde2GridTooLarge;
    case Kde2GridOutOfMemory: return Kde2OutOfMemory;
    case Kde2GridStopped: return Kde2Stopped;
    }
    job->mass = job->grid.mass;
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
    for (int j = 0; j < 2; ++j) {
        if (r.hGiven) {
            job->h[j] = r.h[j];
            continue;
        }
        const Kde2Status status = chooseOne(job, j, env);
        if (status != Kde2Ok)
            return status;
    }
    Kde2Param& p = job->param;
    p.x1 = r.x1;
    p.x2 = r.x2;
    p.n = r.n;
    p.h1 = job->h[0];
    p.h2 = job->h[1];
    p.wt = sampleWeights(r.w, r.n, 1);
    p.bounded = job->bounded;
    p.lb1 = r.lb[0];
    p.ub1 = r.ub[0];
    p.lb2 = r.lb[1];
    p.ub2 = r.ub[1];
    if (job->bounded && (r.distribution || r.normalize)) {
        double lo1, hi1, lo2, hi2;
        rangeOf(r.x1, r.w, r.n, &lo1, &hi1);
        rangeOf(r.x2, r.w, r.n, &lo2, &hi2);
        if (kde2GridCells(&p, lo1, hi1, lo2, hi2) > kGridCellLimit)
            return Kde2GridTooLarge;
    }
    return Kde2Ok;
}

void kde2DefaultGrid(const Kde2Job* job, double* x1, double* x2, uint32_t k)
{
    const Kde2Request& r = job->request;
    double g[2][2];
    for (int j = 0; j < 2; ++j) {
        double lo, hi;
        rangeOf(column(r, j), nullptr, r.n, &lo, &hi);
        g[j][0] = std::fmax(r.lb[j], std::fmax(-DBL_MAX, lo - 3 * job->h[j]));
        g[j][1] = std::fmin(r.ub[j], std::fmin(DBL_MAX, hi + 3 * job->h[j]));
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
    if (r.w != nullptr) {
        const double scale = weightScale(r.w, r.n);
        if (scale != 1) {
            double* w = static_cast<double*>(env->alloc(sizeof(double) * r.n, env->allocCtx));
            if (w == nullptr)
                return Kde2OutOfMemory;
            for (uint32_t i = 0; i < r.n; ++i)
                w[i] = r.w[i] * scale;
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
    if (job->bounded && (r.distribution || r.normalize)) {
        const Kde2Status status = makeGrid(job, env);
        if (status != Kde2Ok)
            return status;
    }
    Points points = {job, x1, x2, f};
    const Kde2RangeFn fn = !r.distribution ? densityRange : (job->bounded ? boundedCdfRange : unboundedCdfRange);
    if (!run(m, fn, &points, env))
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
