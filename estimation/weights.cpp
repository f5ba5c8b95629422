/*
 * Validates a sample's weights, finds a power-of-two factor for extreme ones, and forms the sum
 * and exponent of the scaled weights. checkWeights belongs first: the maxima taken later skip a
 * NaN, but the sums would not. weightScale's factor is then sampleWeights' scale.
 */
#include "estimation/weights.h"

#include <cmath>

WeightsCheck checkWeights(const double* w, uint32_t n)
{
    bool positive = false;
    for (uint32_t i = 0; i < n; ++i) {
        // Tested before the sign, since a NaN compares false with 0 and would pass as
        // non-negative.
        if (!std::isfinite(w[i]))
            return WeightsNotFinite;
        if (w[i] < 0)
            return WeightsNegative;
        positive = positive || w[i] > 0;
    }
    return positive ? WeightsOk : WeightsAllZero;
}

double weightScale(const double* w, uint32_t n)
{
    double largest = 0;
    for (uint32_t i = 0; i < n; ++i)
        largest = w[i] > largest ? w[i] : largest;
    // A largest of 0 also covers n = 0.
    if (largest == 0 || (largest >= kWeightLow && largest <= kWeightHigh))
        return 1;
    int e;
    std::frexp(largest, &e); // largest in [2^(e-1), 2^e)
    // 2^(1-e), but a double: at most 2^1000 either way, which takes the
    // largest weight into range all the same (to within [2^-74, 2^24)).
    const int k = 1 - e > 1000 ? 1000 : 1 - e < -1000 ? -1000 : 1 - e;
    // For a largest weight of 2^400, e is 401 and k is -400, scaling it to 1.
    return std::ldexp(1.0, k);
}

double weightSum(const double* w, uint32_t n)
{
    double s = 0;
    for (uint32_t i = 0; i < n; ++i)
        s = s + w[i];
    return s;
}

int weightExponent(double v)
{
    int e;
    const double m = std::frexp(v, &e); // v = m 2^e, m in [0.5, 1)
    // 8 is 0.5 * 2^4, giving 3; 12 is 0.75 * 2^4, giving 4.
    return m == 0.5 ? e - 1 : e;
}

SampleWeights sampleWeights(const double* w, uint32_t n, double scale)
{
    SampleWeights r = {w, static_cast<double>(n), 0};
    if (w == nullptr)
        return r;
    double largest = 0, sum = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double v = w[i] * scale;
        largest = v > largest ? v : largest;
        sum = sum + v;
    }
    r.sum = sum;
    r.exp = largest > 0 ? weightExponent(largest) : 0;
    return r;
}
