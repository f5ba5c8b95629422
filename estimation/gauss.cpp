/*
 * Evaluates the standard normal density and distribution through exp and erf.
 */
#include "estimation/gauss.h"

#include <cmath>

double gaussPdf(double u)
{
    const double t = u * -0.5;
    const double e = std::exp(u * t);
    return e / kSqrt2Pi;
}

// At u = 0, erf gives 0, so the result is 0.5.
double gaussCdf(double u) { return (std::erf(u / kSqrt2) + 1) * 0.5; }
