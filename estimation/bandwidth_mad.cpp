#include "estimation/bandwidth_mad.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "estimation/weights.h"

namespace {

// The scale MAD / 0.6745 into h = sigma (4 / (3 n))^(1/5), its range checked
// as the other rules check theirs.
BandwidthStatus fromDeviation(double mad, double n, double* h)
{
    if (!(mad > 0)) {
        *h = 0;
        return BandwidthNoSpread;
    }
    *h = mad / 0.6745 * std::pow(4 / (3 * n), 0.2);
    return bandwidthRange(*h);
}

BandwidthStatus unweighted(double* v, uint32_t n, StopFn stop, void* ctx, double* h)
{
    double median, mad;
    if (!quantileType7(v, n, 0.5, stop, ctx, &median))
        return BandwidthStopped;
    for (uint32_t i = 0; i < n; ++i)
        v[i] = std::fabs(v[i] - median);
    if (!quantileType7(v, n, 0.5, stop, ctx, &mad))
        return BandwidthStopped;
    return fromDeviation(mad, static_cast<double>(n), h);
}

bool byValue(const ValueWeight& a, const ValueWeight& b) { return a.x < b.x || (a.x == b.x && a.w < b.w); }

// The weighted median of the n pairs, which it sorts: the first value at
// which the weight summed in increasing order reaches half the whole, W / 2
// (exact), or the mean of it and the next where the sum is exactly W / 2.
double weightedMedian(ValueWeight* p, uint32_t n, double whole)
{
    std::sort(p, p + n, byValue);
    const double half = whole * 0.5;
    double below = 0;
    for (uint32_t i = 0; i < n; ++i) {
        below = below + p[i].w;
        if (below == half && i + 1 < n)
            return 0.5 * p[i].x + 0.5 * p[i + 1].x;
        if (below >= half)
            return p[i].x;
    }
    return p[n - 1].x; // the sum short of W / 2 by rounding
}

} // namespace

BandwidthStatus madBandwidthWeighted(const double* data, const double* w, uint32_t n, ValueWeight* scratch, StopFn stop,
                                     void* ctx, double* h)
{
    // The values, or those of positive weight, in the scratch's first n
    // doubles' worth: pairs hold twice that.
    double* v = reinterpret_cast<double*>(scratch);
    uint32_t kept = 0;
    bool equal = true;
    double first = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (w != nullptr && !(w[i] > 0))
            continue;
        if (w != nullptr) {
            first = kept == 0 ? w[i] : first;
            equal = equal && w[i] == first;
        }
        ++kept;
    }
    if (kept < 2)
        return BandwidthNoSpread;
    if (equal) {
        kept = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (w == nullptr || w[i] > 0)
                v[kept++] = data[i];
        return unweighted(v, kept, stop, ctx, h);
    }
    // The weights scaled by a power of two into a range where their squares
    // neither overflow nor vanish (weights.h): the medians and W^2 / sum w^2
    // are the same for any scale.
    const double scale = weightScale(w, n);
    double whole = 0, squares = 0;
    kept = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (w[i] > 0) {
            const double wi = w[i] * scale;
            scratch[kept++] = ValueWeight{data[i], wi};
            whole = whole + wi;
            squares = squares + wi * wi;
        }
    if (stop != nullptr && stop(ctx))
        return BandwidthStopped;
    const double median = weightedMedian(scratch, kept, whole);
    for (uint32_t i = 0; i < kept; ++i)
        scratch[i].x = std::fabs(scratch[i].x - median);
    const double mad = weightedMedian(scratch, kept, whole);
    return fromDeviation(mad, whole / (squares / whole), h);
}
