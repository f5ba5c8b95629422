#include "estimation/bounds.h"

#include <cmath>

void supportBounds(double v0, double v1, double* lb, double* ub)
{
    *lb = v1 > v0 ? v0 : v1;
    *ub = v0 >= v1 ? v0 : v1;
    if (std::isinf(*ub)) {
        if (std::isinf(*lb)) {
            *lb = *ub = 0;
            return;
        }
        *ub = kOpenBound;
    } else if (std::isinf(*lb)) {
        *lb = -kOpenBound;
    }
    if (*ub == kOpenBound && *lb == -kOpenBound)
        *lb = *ub = 0;
}

bool boundsInForce(double lb, double ub) { return !(lb == 0 && ub == 0); }

uint32_t countOutsideBounds(const double* data, uint32_t n, double v0, double v1)
{
    const double lo = v1 > v0 ? v0 : v1;
    const double hi = v0 >= v1 ? v0 : v1;
    uint32_t outside = 0;
    for (uint32_t i = 0; i < n; ++i)
        outside += (data[i] < lo || data[i] > hi) ? 1 : 0;
    return outside;
}
