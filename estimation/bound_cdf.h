// The bounded distribution function: the boundary-corrected density
// integrated from the lower bound by adaptive Gauss-Lobatto quadrature.
#pragma once

#include "estimation/bound_pdf.h"
#include "quadrature/adapt.h"

// Asked before every batch of evaluations of the density (the nodes of one
// integration step); true ends the integration.
typedef bool (*StopFn)();

// What every point of one call shares, made once by kernelEstCdfPlan.
struct KernelEstCdfPlan {
    KernelEstSupport support;
    const double* sorted; // the sample in increasing order, when it has a wide gap and the support is known; or null
    StopFn stop;          // null: never asked
    bool stopped;         // set once stop answered true; every later integral is cut short
};

// scratch, when not null, holds room for param->nData doubles; the sample is
// copied there and sorted, so that the integrals can be split at its wide
// gaps (none: no split).
KernelEstCdfPlan kernelEstCdfPlan(const KernelEstParam* param, double* scratch, StopFn stop);

// F(x) = 0 for x <= lb, 1 for x >= ub, and in between the integral of
// kernelEstBoundPDF over [lb, x] on adapt; a NaN x matches none of these and
// gives 0. Where the support is known, the integral runs over its part of
// [lb, x] only, and where the sample has gaps wider than a few bandwidths it
// is split into pieces around its clusters (see the source), summed from the
// left: the same integral, but no first estimate can step over a sample. A subinterval
// given up is recorded in adapt->toleranceMissed, which the caller reads
// after each point (the flag is never reset); a stop is recorded in
// plan->stopped, and the value is then meaningless.
double kernelEstBoundCDF(double x, const KernelEstParam* param, KernelEstCdfPlan* plan, Adapt* adapt);

// Whether the corrected density can be formed in double precision for these
// bounds and this bandwidth: not when the bounds, measured in bandwidths, are
// so narrow that the moments' determinant (about w^4 / 79 for a width of w
// bandwidths) falls out of the normal range. Equal bounds, a zero or a
// non-finite bandwidth are left to the arithmetic, as everywhere else.
bool kernelEstBoundFormable(const KernelEstParam* param);
