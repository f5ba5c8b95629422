// The boundary-corrected density (bound_pdf.h) from the fast engine's
// sums (fast_gauss.h): with the moments A2, A1 and den of a point y
// (bound_term.h), taken as the exact numbers they are,
//   f(y) = (A2 S0 - A1 S1) / den,  S0 = sum w_i phi(u_i) / (W h),
//   S1 = sum w_i u_i phi(u_i) / (W h),  u_i = (y - x_i) / h,
// unclipped. Each sum comes with an absolute bound b0, b1 from the engine;
// the combination is within
//   (|A2| b0 + |A1| b1) / |den| + 4 2^-53 (|A2 S0| + |A1 S1|) / |den|
// of the exact f (the products, the difference and the division, one
// rounding each, plus the underflow of the products). The correction can
// cancel (near a bound the factor A2 - A1 u changes sign within the
// kernel's reach, and the density may cross 0): where that bound is not
// within eps of |f|, the next stage of the engine's refinement is taken for
// both sums, and at last the exact sum over the cells within reach,
// compensated, with a bound of its own (stated absolute where f is below
// the smallest normal double).
#pragma once

#include <cstdint>

#include "estimation/estimate.h"
#include "estimation/fast_gauss.h"

struct FastCorrected {
    FastGaussPlan density; // S0: the lattice and the moments
    FastGaussPlan slope;   // S1: the same lattice and moments, polynomials of its own
};

// After the density plan's moments and totals (fastGaussPlace,
// fastGaussCellMoments, fastGaussTotals): the slope's copy with memory of
// its own for its polynomials, and both marked over [lo, hi]. False where
// alloc gave none. Then fastGaussTargets on each (any thread, any split).
bool fastCorrectedPrepare(FastCorrected* fc, double lo, double hi, AllocFn alloc, void* ctx);

// f(y) and in *bound the bound on its error, after the polynomials of both.
// NaN at a NaN y.
double fastCorrectedAt(const FastCorrected* fc, double y, double A2, double A1, double den, double* bound);

// The exact sum's stage alone, for tests: f(y) summed value by value over
// the cells within reach, compensated, and its bound.
double fastCorrectedExact(const FastCorrected* fc, double y, double A2, double A1, double den, double* bound);

// The density at a node of the bounded distribution function's integrand
// (bound_cdf.h: CdfFastFn); ctx is the FastCorrected.
double fastCorrectedNode(const void* ctx, double x, double A2, double A1, double den);

// For the layout of the bounded distribution function's pieces, which looks
// only at the gaps between neighbouring values of positive weight and at
// the values on either side of each gap (bound_cdf.cpp): the lowest and the
// highest such value of every fine cell that holds one, in increasing
// order, into ends (room for 2 cells kFastFine); their count. A gap
// between neighbours inside a fine cell is below a bandwidth, so these
// values have the same wide gaps, and the same values beside them, as the
// sorted sample.
uint32_t fastCorrectedEnds(const FastGaussPlan* plan, double* ends);
