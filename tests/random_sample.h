// Random samples for the tests, the same on every run: n values drawn by a
// function of uniform values in (0, 1), and the standard normal quantile to
// draw normal ones with.
#pragma once

#include <random>
#include <vector>

#include "estimation/gauss.h"

// n values drawn by draw(u) from uniform u in (0, 1), a fixed stream per seed.
template <class Draw>
std::vector<double> randomSample(int n, unsigned seed, Draw draw)
{
    std::mt19937_64 g(seed);
    std::uniform_real_distribution<double> unit(0, 1);
    std::vector<double> d(n);
    for (double& v : d) {
        double u;
        do
            u = unit(g);
        while (!(u > 0 && u < 1));
        v = draw(u);
    }
    return d;
}

// The standard normal quantile of p, by Newton's method on gaussCdf.
inline double probit(double p)
{
    double z = 0;
    for (int k = 0; k < 80; ++k)
        z -= (gaussCdf(z) - p) / gaussPdf(z);
    return z;
}

// n values drawn from the normal law of mean mu and standard deviation sd.
inline std::vector<double> normalDraws(int n, unsigned seed, double mu, double sd)
{
    return randomSample(n, seed, [=](double u) { return mu + sd * probit(u); });
}
