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
