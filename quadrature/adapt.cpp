#include "quadrature/adapt.h"

Adapt::Adapt() : tol(1e-6), effTol(1e-6), withinTolerance(true), toleranceMissed(false), userData(nullptr) {}

// "min > t" rather than "t < min", so that a NaN tolerance stays NaN (and is
// then refused by the rules themselves).
Adapt::Adapt(double t)
    : tol(kAdaptMinTol > t ? kAdaptMinTol : t), effTol(tol), withinTolerance(true), toleranceMissed(false),
      userData(nullptr)
{
}

void Adapt::giveUp()
{
    toleranceMissed = true;
    withinTolerance = false;
}
