// The reflection estimate on a bounded support [lb, ub] (Schuster,
// Communications in Statistics - Theory and Methods 14, 1985): the sample's
// mirror images at each finite end added to it,
//   f(x) = (1 / (W h)) sum w_i [K((x - X_i)/h) + K((x + X_i - 2 lb)/h)
//                               + K((2 ub - x - X_i)/h)]   on [lb, ub],
// and 0 outside, each mirror left out where its end is infinite; F is its
// integral from lb. With one finite end the mass over the support is 1;
// with two, the mirrors of mirrors left out make it a little less.
#pragma once

#include <cstdint>

#include "estimation/kernels.h"
#include "estimation/weights.h"

struct ReflectionParam {
    const double* data;
    uint32_t n;
    SampleWeights wt; // wt.w null: each value weighs 1, wt.sum = n
    double h;
    double lb, ub; // lb < ub, either possibly infinite
    Kernel kernel;
    // Null, or for each value its three terms of F that x leaves alone,
    // C((lb - X)/h), C((X - lb)/h) and C((2 ub - lb - X)/h), at 3 i to 3 i +
    // 2 (reflectionFixed): the same values the sum forms, found once.
    const double* fixed;
};

// The fixed terms of p's values into out (3 n of them).
void reflectionFixed(const ReflectionParam* p, double* out);

// The density at x: the three terms of each value added, in index order, as
// K(u) + K(v) + K(w) (the mirrors' terms +0 where an end is infinite), times
// the weight, to the sum; divided by W h. 0 outside [lb, ub]; NaN at a NaN x.
double reflectionPDF(double x, const ReflectionParam* p);

// The integral of the density over [lb, x], in closed form from the kernel's
// distribution function C: for each value, C((x - X)/h) - C((lb - X)/h) +
// C((x + X - 2 lb)/h) - C((X - lb)/h) + C((2 ub - lb - X)/h) -
// C((2 ub - x - X)/h), each pair left out with its end where that is
// infinite (C((lb - X)/h) is then 0, and C((2 ub - lb - X)/h) 1), summed as the density's
// terms and divided by W. 0 at and below lb, the mass at and above ub.
double reflectionCDF(double x, const ReflectionParam* p);
