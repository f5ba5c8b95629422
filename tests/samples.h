// Fixed samples for the tests, the same on every run.
#pragma once

#include <vector>

#include "estimation/gauss.h"

// A normal-looking sample: the probits of n evenly spread probabilities
// (Newton steps on the erf-based distribution function), in shuffled order.
inline std::vector<double> normalSample(int n, double mu, double sigma)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i) {
        const double p = (i + 0.5) / n;
        double z = 0;
        for (int k = 0; k < 60; ++k)
            z -= (gaussCdf(z) - p) / gaussPdf(z);
        v[(i * 7919) % n] = mu + sigma * z;
    }
    return v;
}

// X_i = lo + (i + 0.5) * (hi - lo)/n, evenly spread over [lo, hi], in shuffled order.
inline std::vector<double> uniformSample(int n, double lo, double hi)
{
    std::vector<double> v(n);
    for (int i = 0; i < n; ++i)
        v[(i * 7919) % n] = lo + (i + 0.5) * (hi - lo) / n;
    return v;
}
