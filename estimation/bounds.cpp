/*
 * Orders a caller's pair of bounds, reduces the spellings of no bounds to the single mark [0, 0],
 * and counts sample values beyond the ends, all through one ordering helper so that they agree on
 * which end is lower.
 */
#include "estimation/bounds.h"

#include <cmath>

namespace {

void ordered(double v0, double v1, double* lb, double* ub)
{
    *lb = v1 > v0 ? v0 : v1;
    *ub = v0 >= v1 ? v0 : v1;
}

} // namespace

void supportBounds(double v0, double v1, double* lb, double* ub)
{
    ordered(v0, v1, lb, ub);
    // The finite ends that stand for an open side in the old spelling of no
    // bounds.
    const double lo = std::isinf(*lb) ? -kOpenBound : *lb;
    const double hi = std::isinf(*ub) ? kOpenBound : *ub;
    // lo and hi serve this test alone: (-inf, 3) gives lo = -1e20 and hi = 3, so the pair keeps
    // its infinite end.
    if ((std::isinf(*lb) && std::isinf(*ub)) || (lo == -kOpenBound && hi == kOpenBound))
        *lb = *ub = 0;
}

void supportAsWritten(double v0, double v1, double* lb, double* ub)
{
    ordered(v0, v1, lb, ub);
    if (std::isinf(*lb) && std::isinf(*ub))
        *lb = *ub = 0;
}

bool boundsInForce(double lb, double ub) { return !(lb == 0 && ub == 0); }

uint32_t countOutsideBounds(const double* data, uint32_t n, double v0, double v1)
{
    double lo, hi;
    ordered(v0, v1, &lo, &hi);
    uint32_t outside = 0;
    for (uint32_t i = 0; i < n; ++i)
        outside += (data[i] < lo || data[i] > hi) ? 1 : 0;
    return outside;
}
