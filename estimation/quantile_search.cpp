#include "estimation/quantile_search.h"

#include <cfloat>
#include <cmath>

#include "estimation/gauss.h"

EstimateOutcome quantileValues(const EstimateJob* job, const double* x, double* out, uint32_t count, StopFn stop,
                               void* ctx)
{
    EstimateJob local = *job;
    local.mode = UnboundedDistribution;
    local.x = x;
    local.m = count;
    local.out = out;
    return estimateRange(&local, 0, count, stop, ctx);
}

QuantileLayout quantileLayout(const KernelEstParam* par)
{
    const double H = std::fabs(par->h);
    double xMin = kQuantileNaN, xMax = kQuantileNaN;
    bool finite = true;
    for (uint32_t i = 0; i < par->nData; ++i) {
        if (par->wt.w != nullptr && !(par->wt.w[i] > 0))
            continue;
        finite = finite && std::isfinite(par->data[i]);
        xMin = std::isnan(xMin) ? par->data[i] : std::fmin(xMin, par->data[i]);
        xMax = std::isnan(xMax) ? par->data[i] : std::fmax(xMax, par->data[i]);
    }
    QuantileLayout l = {};
    // Nothing to invert where a value of positive weight or the bandwidth is
    // not finite, the bandwidth not positive, or no value has weight.
    l.usable = finite && std::isfinite(xMin) && H > 0 && H <= DBL_MAX;
    if (!l.usable)
        return l;
    // (The reach of p = 0 and 1 may pass the doubles: -inf and inf then.)
    l.ends = {xMin - kPdfReach * H, xMax + kPdfReach * H};
    // The points searched, from the last where every term of F is exactly
    // 0 to the first where every one is exactly 1, cut to the finite
    // doubles. The ends are moved out a point at a time until the distance
    // to the outer value, formed as the sums form (x - X) / h, is kCdfReach
    // bandwidths (gauss.h; every other value is farther, as rounding is
    // monotonic): xMin - kCdfReach H may round back into the sample where
    // the doubles there are coarser than H, or fall short of it where they
    // are about as coarse. Where the doubles are much finer than H the first
    // point is within a step or two; where they are coarser, within a few
    // doubles: the moves are few.
    l.grid.points = quantilePoints(H);
    const QuantilePoints* g = &l.grid.points;
    double lo = quantilePointDown(g, std::fmax(-DBL_MAX, xMin - kCdfReach * H));
    while (!((lo - xMin) / H <= -kCdfReach)) {
        const double next = quantilePointAt(g, quantilePointIndex(g, lo) - 1);
        if (!(next >= -DBL_MAX))
            break;
        lo = next;
    }
    double hi = quantilePointUp(g, std::fmin(DBL_MAX, xMax + kCdfReach * H));
    while (!((hi - xMax) / H >= kCdfReach)) {
        const double next = quantilePointAt(g, quantilePointIndex(g, hi) + 1);
        if (!(next <= DBL_MAX))
            break;
        hi = next;
    }
    // The reach of p = 0 and 1 at least the points' ends, where F is
    // exactly 0 and its whole sum: 40 bandwidths may round back into the
    // sample where the doubles are coarser than a bandwidth.
    l.shortAbove = !((hi - xMax) / H >= kCdfReach);
    l.ends.lo = std::fmin(l.ends.lo, lo);
    l.ends.hi = std::fmax(l.ends.hi, hi);
    l.grid.base = quantilePointIndex(&l.grid.points, lo);
    l.grid.K = static_cast<uint64_t>(quantilePointIndex(&l.grid.points, hi)) - static_cast<uint64_t>(l.grid.base);
    return l;
}
