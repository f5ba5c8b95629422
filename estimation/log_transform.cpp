#include "estimation/log_transform.h"

#include <cmath>

namespace {

bool lowerOnly(const LogTransform* t) { return t->ub == INFINITY; }
bool upperOnly(const LogTransform* t) { return t->lb == -INFINITY; }

} // namespace

double logForward(const LogTransform* t, double x)
{
    if (!(x >= t->lb && x <= t->ub))
        return NAN;
    if (lowerOnly(t))
        return std::log(x - t->lb);
    if (upperOnly(t))
        return std::log(t->ub - x);
    return std::log(x - t->lb) - std::log(t->ub - x);
}

double logInverse(const LogTransform* t, double y)
{
    if (lowerOnly(t))
        return t->lb + std::exp(y);
    if (upperOnly(t))
        return t->ub - std::exp(y);
    if (y > 0)
        return t->ub - (t->ub - t->lb) / (1 + std::exp(y));
    return t->lb + (t->ub - t->lb) / (1 + std::exp(-y));
}

double logJacobian(const LogTransform* t, double x)
{
    if (lowerOnly(t))
        return 1 / (x - t->lb);
    if (upperOnly(t))
        return 1 / (t->ub - x);
    // (ub - lb) / ((x - lb) (ub - x)) as a ratio near 1 over one distance:
    // the product of the two distances overflows or underflows (a support
    // [0 realmax], a sample at 1e-300) where the quotients do not.
    return (t->ub - t->lb) / (t->ub - x) / (x - t->lb);
}

bool logIncreasing(const LogTransform* t) { return !upperOnly(t); }
