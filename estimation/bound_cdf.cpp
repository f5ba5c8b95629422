#include "estimation/bound_cdf.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Gaps in the sorted sample wider than this many bandwidths split an
// integral. Across a narrower gap the density stays above half a kernel peak
// (at the midpoint of a gap of 3 bandwidths the two neighbours each give
// exp(-1.5^2 / 2) = 0.32 of a peak), so a 13-point estimate there cannot see
// only zeros; across a wider one it can, and would accept them.
const double kSplitGap = 3;

// How far beyond its outer samples a cluster's own piece reaches, in
// bandwidths: at 3 the kernel has fallen to exp(-4.5) = 1.1% of its peak, so
// the pieces outside hold smooth tails only.
const double kCoreMargin = 3;

// The smallest width of the bounds, in bandwidths, for which the corrected
// density is formed: the determinant of the moments is about w^4 / 79 (w^4/12
// times phi(0)^2), which stays a normal double, with room to spare, down to
// w = 1e-70 (1e-280 / 79 is far above 2.2e-308).
const double kNarrowestBounds = 1e-70;

struct Batch {
    const KernelEstParam* param;
    KernelEstCdfPlan* plan;
};

// The density at the nodes of one integration step, in one pass over the
// sample, unless a stop was asked for: then NaN, on which the integrator
// gives up at once. Terms known to be zero are skipped where the support
// vouches for it.
void boundPdfs(const double* x, double* y, int count, void* data)
{
    Batch* b = static_cast<Batch*>(data);
    KernelEstCdfPlan* plan = b->plan;
    if (plan->stop != nullptr && (plan->stopped || plan->stop())) {
        plan->stopped = true;
        for (int k = 0; k < count; ++k)
            y[k] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    kernelEstBoundPDFs(x, y, count, b->param, plan->support.known);
}

double integrate(double a, double b, const KernelEstParam* param, KernelEstCdfPlan* plan, Adapt* adapt)
{
    Batch batch = {param, plan};
    return adapt->integrate_lobatto_batch(boundPdfs, a, b, &batch);
}

// The integral over [a, b] as a sum of pieces, from the left. The sorted
// sample falls into clusters, runs whose neighbours are at most kSplitGap
// bandwidths apart. Between two clusters the integral is split at the gap's
// midpoint, or, where the gap is wider than twice kPdfReach, the stretch
// of exact zeros in between is left out. Around each cluster it is split
// again kCoreMargin bandwidths beyond its outer samples, so that the piece
// holding a lone sample is a few bandwidths wide and its first estimate
// sees the kernel peak; the tails on either side fall off smoothly.
double integratePieces(double a, double b, const KernelEstParam* param, KernelEstCdfPlan* plan, Adapt* adapt)
{
    const double* X = plan->sorted;
    const uint32_t n = param->nData;
    const double h = std::fabs(param->h);
    double sum = 0;
    bool any = false;
    // Adds the integral over [lo, hi] cut to [a, b]; false once b is passed.
    auto piece = [&](double lo, double hi) {
        if (lo < a)
            lo = a;
        if (hi > b)
            hi = b;
        if (lo < hi && !plan->stopped) {
            const double v = integrate(lo, hi, param, plan, adapt);
            sum = any ? sum + v : v;
            any = true;
        }
        return hi < b;
    };
    double left = a; // where the current cluster's stretch begins
    uint32_t first = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const bool last = i + 1 == n;
        const double gap = last ? 0 : X[i + 1] - X[i];
        if (!last && !(gap > kSplitGap * h))
            continue;
        // The cluster X[first] .. X[i] owns [left, right].
        double right = b;
        double next = b;
        if (!last) {
            right = next = (X[i] + X[i + 1]) * 0.5;
            if (gap > 2 * kPdfReach * h) {
                right = X[i] + kPdfReach * h;
                next = X[i + 1] - kPdfReach * h;
            }
        }
        double lo = X[first] - kCoreMargin * h;
        double hi = X[i] + kCoreMargin * h;
        if (lo < left)
            lo = left;
        if (hi > right)
            hi = right;
        if (!piece(left, lo) || !piece(lo, hi) || !piece(hi, right))
            return sum;
        left = next;
        first = i + 1;
    }
    return sum;
}

} // namespace

KernelEstCdfPlan kernelEstCdfPlan(const KernelEstParam* param, double* scratch, StopFn stop)
{
    KernelEstCdfPlan plan = {kernelEstBoundSupport(param), nullptr, stop, false};
    // Only a known support vouches for a sample of finite values, which sort.
    if (!plan.support.known || scratch == nullptr)
        return plan;
    std::copy(param->data, param->data + param->nData, scratch);
    std::sort(scratch, scratch + param->nData);
    // A sample without a wide gap is one cluster: its integrals are not
    // split at all, and keep every bit of the integral over [lb, x].
    const double h = std::fabs(param->h);
    for (uint32_t i = 0; i + 1 < param->nData; ++i)
        if (scratch[i + 1] - scratch[i] > kSplitGap * h) {
            plan.sorted = scratch;
            break;
        }
    return plan;
}

double kernelEstBoundCDF(double x, const KernelEstParam* param, KernelEstCdfPlan* plan, Adapt* adapt)
{
    const double lb = param->lb;
    const double ub = param->ub;
    // In this order: with equal bounds [v, v] the point v is at or below lb
    // and gives 0; a NaN point or bound matches none of the three.
    if (!(lb < x && x < ub))
        return !(x <= lb) && x >= ub ? 1 : 0;
    if (!plan->support.known)
        return integrate(lb, x, param, plan, adapt);

    // Where the density is exactly zero the integral has nothing to add:
    // only the part of [lb, x] inside the support is integrated.
    const double a = plan->support.lo > lb ? plan->support.lo : lb;
    const double b = plan->support.hi < x ? plan->support.hi : x;
    if (!(a < b))
        return 0;
    if (plan->sorted == nullptr)
        return integrate(a, b, param, plan, adapt);
    return integratePieces(a, b, param, plan, adapt);
}

bool kernelEstBoundFormable(const KernelEstParam* param)
{
    const double h = std::fabs(param->h);
    const double width = param->ub - param->lb;
    if (!(width > 0) || !(h > 0) || !std::isfinite(h))
        return true;
    return !(width / h < kNarrowestBounds);
}
