#include "estimation/weights.h"

#include <cmath>

WeightsCheck checkWeights(const double* w, uint32_t n)
{
    bool positive = false;
    for (uint32_t i = 0; i < n; ++i) {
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
    if (largest == 0 || (largest >= kWeightLow && largest <= kWeightHigh))
        return 1;
    int e;
    std::frexp(largest, &e); // largest in [2^(e-1), 2^e)
    return std::ldexp(1.0, 1 - e);
}

double weightSum(const double* w, uint32_t n)
{
    double s = 0;
    for (uint32_t i = 0; i < n; ++i)
        s = s + w[i];
    return s;
}
