// The bounded distribution function: the boundary-corrected density
// integrated from the lower bound by adaptive Gauss-Lobatto quadrature.
#pragma once

#include "estimation/bound_pdf.h"
#include "quadrature/adapt.h"

// F(x) = 0 for x <= lb, 1 for x >= ub, and in between the integral of
// kernelEstBoundPDF over [lb, x] on adapt; a NaN x matches none of these
// and gives 0. Where support (from kernelEstBoundSupport) is known, the integral runs over its part of
// [lb, x] only: the same integral, since the density is exactly zero
// elsewhere, but one whose first estimate can see where the mass is. A
// subinterval given up is recorded in adapt->toleranceMissed, which the
// caller reads after each point (the flag is never reset).
double kernelEstBoundCDF(double x, const KernelEstParam* param, const KernelEstSupport* support, Adapt* adapt);
