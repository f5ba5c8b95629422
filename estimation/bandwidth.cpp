#include "estimation/bandwidth.h"

#include <cmath>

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
    return std::sqrt(ss / static_cast<double>(n - 1));
}

double defaultBandwidth(const double* data, uint32_t n)
{
    // The deviation first, then times 1.06, then times the power: an empty
    // sample gives 0 * pow(0, -0.2) = 0 * inf = NaN.
    const double s = stdev(data, n);
    return (s * 1.06) * std::pow(static_cast<double>(n), -0.2);
}
