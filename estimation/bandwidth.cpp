#include "estimation/bandwidth.h"

#include <cmath>
#include <limits>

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
