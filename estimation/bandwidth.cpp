#include "estimation/bandwidth.h"

#include <cmath>
#include <limits>

#include "estimation/weights.h"

namespace {

// Below this spread the squares of the deviations come near the subnormal
// range (2^-1022), where they keep fewer digits than a double's.
const double kUnderflowingSpread = 0x1p-500;

// The spread of values whose squared deviations (or sum) overflow, or
// underflow, though every value is finite: the same two passes on the
// values scaled by a power of two (exact) that brings the largest to
// [0.5, 1), so that nothing overflows and no square is subnormal, and the
// result scaled back. NaN when a value is not finite.
double scaledStdev(const double* values, uint32_t n)
{
    double largest = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (!std::isfinite(values[i]))
            return std::numeric_limits<double>::quiet_NaN();
        largest = std::fmax(largest, std::fabs(values[i]));
    }
    int e = 0;
    std::frexp(largest, &e);
    double sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum = sum + std::ldexp(values[i], -e);
    const double mean = sum / static_cast<double>(n);
    double ss = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double d = std::ldexp(values[i], -e) - mean;
        ss = ss + d * d;
    }
    return std::ldexp(std::sqrt(ss / static_cast<double>(n - 1)), e);
}

// Whether every weight is the same positive value: then the weighted rules
// are the unweighted ones, and are formed as those.
bool equalWeights(const double* w, uint32_t n)
{
    for (uint32_t i = 1; i < n; ++i)
        if (w[i] != w[0])
            return false;
    return n > 0 && w[0] > 0;
}

// The weighted sums of the deviation, on the weights times f (a power of
// two, weightScale) and the values times g (a power of two, 1 but where the
// straightforward passes overflow or underflow): W = sum w, W2 = sum w^2 and
// the deviation with divisor W - W2 / W, scaled back by 1/g; each sum from 0
// in index order, and each term formed as its unweighted counterpart times
// the weight, so that unit weights give stdev's terms exactly. A value of
// weight 0 is passed over: its terms would be +0, or NaN where its square
// overflows.
struct WeightedSpread {
    double W, W2, s;
};

WeightedSpread weightedSpread(const double* values, const double* w, uint32_t n, double f, int e)
{
    WeightedSpread r = {0, 0, 0};
    double sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (w[i] == 0)
            continue;
        const double wi = w[i] * f;
        r.W = r.W + wi;
        sum = sum + wi * std::ldexp(values[i], -e);
    }
    const double mean = sum / r.W;
    double ss = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (w[i] == 0)
            continue;
        const double wi = w[i] * f;
        const double d = std::ldexp(values[i], -e) - mean;
        ss = ss + wi * (d * d);
        r.W2 = r.W2 + wi * wi;
    }
    const double divisor = r.W - r.W2 / r.W;
    // At most one value of positive weight (the divisor is 0), or one weight
    // so far above the rest that they vanish beside it in W.
    if (!(divisor > 0))
        return r;
    r.s = std::ldexp(std::sqrt(ss / divisor), e);
    return r;
}

// The weighted deviation and sums, scaled as stdev scales its passes, by
// the largest magnitude of a value of positive weight. A value that is not
// finite gives NaN, whatever its weight.
WeightedSpread weightedStdevSums(const double* values, const double* w, uint32_t n)
{
    const double f = weightScale(w, n);
    WeightedSpread r = weightedSpread(values, w, n, f, 0);
    if (std::isinf(r.s) || r.s < kUnderflowingSpread) {
        double largest = 0;
        for (uint32_t i = 0; i < n; ++i) {
            if (!std::isfinite(values[i])) {
                r.s = std::numeric_limits<double>::quiet_NaN();
                return r;
            }
            if (w[i] != 0)
                largest = std::fmax(largest, std::fabs(values[i]));
        }
        int e = 0;
        std::frexp(largest, &e);
        r = weightedSpread(values, w, n, f, e);
    }
    return r;
}

} // namespace

double stdev(const double* values, uint32_t n)
{
    if (n <= 1)
        return 0;
    double sum = 0;
    for (uint32_t i = 0; i < n; ++i)
        sum = sum + values[i];
    const double mean = sum / static_cast<double>(n);
    double ss = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double d = values[i] - mean;
        ss = ss + d * d;
    }
    // n - 1 in unsigned arithmetic, then converted.
    const double s = std::sqrt(ss / static_cast<double>(n - 1));
    // Only where the straightforward passes overflowed (deviations beyond
    // about 1e154, or a sum beyond the largest double) or lost digits to
    // subnormal squares (a spread below 2^-500, about 3e-151, where the
    // squares of deviations of that size near 2^-1022) is the spread formed
    // again, scaled. A NaN or infinite value gives NaN above, and keeps it.
    if (std::isinf(s) || s < kUnderflowingSpread)
        return scaledStdev(values, n);
    return s;
}

double defaultBandwidth(const double* data, uint32_t n)
{
    // The deviation first, then times 1.06, then times the power: an empty
    // sample gives 0 * pow(0, -0.2) = 0 * inf = NaN.
    const double s = stdev(data, n);
    return (s * 1.06) * std::pow(static_cast<double>(n), -0.2);
}

double stdevWeighted(const double* values, const double* w, uint32_t n)
{
    if (w == nullptr || equalWeights(w, n))
        return stdev(values, n);
    if (n <= 1)
        return 0;
    return weightedStdevSums(values, w, n).s;
}

double defaultBandwidthWeighted(const double* data, const double* w, uint32_t n)
{
    if (w == nullptr || equalWeights(w, n))
        return defaultBandwidth(data, n);
    const WeightedSpread r = weightedStdevSums(data, w, n);
    // n_eff = W^2 / W2 as W / (W2 / W): W2 / W is 1 for unit weights.
    const double nEff = r.W / (r.W2 / r.W);
    return (r.s * 1.06) * std::pow(nEff, -0.2);
}
