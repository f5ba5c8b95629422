// The bounds of the support as the caller gives them, turned into the pair
// the corrected density works with, and the limits of the kernel's partial
// moments that an open side gives.
#pragma once

#include <cstdint>

// An open side stays open: its end is -inf or +inf in the pair, so that no
// sample value or point of any finite size lies beyond it. Only the moment
// limits (lb - x) / h and (ub - x) / h, which are measured in bandwidths,
// meet this finite stand-in (openLimit): far enough that every partial
// moment takes its full-line value (erf and exp saturate long before), and
// finite, so that t * phi(t) at the limit is 0 rather than inf * 0 = NaN.
// In ravlo's arguments, [-kOpenBound, kOpenBound] is also the old way of
// writing no bounds (supportBounds).
constexpr double kOpenBound = 1e20;

// A moment limit, in bandwidths, with everything beyond kOpenBound at
// kOpenBound (an infinite limit from an open side or from an overflow
// included); NaN stays NaN. This changes no moment of a finite limit: beyond
// 1e20 each of gauss_a0, gauss_a1 and gauss_a2 reads erf(t / sqrt(2)) = +-1
// and exp(-t^2/2) = +0 exactly (erf saturates from |t| = 8.375, exp
// underflows from |t| = 38.6; gauss.h), and t * (+0) keeps the sign of t, so
// every moment is the same double at t and at +-kOpenBound. At an infinite
// limit the moments would be NaN; here they take the value the limit has.
inline double openLimit(double t) { return t < -kOpenBound ? -kOpenBound : (t > kOpenBound ? kOpenBound : t); }

// ravlo's reading of its bounds input. Orders the pair v0, v1 into lb <= ub;
// both ends infinite means no bounds; one infinite end stays infinite (an
// open side). Exactly [-kOpenBound, kOpenBound], and a pair with one end
// infinite and the other exactly -+kOpenBound, mean no bounds too: that is
// how no bounds has always been written besides [-inf, inf], and stored calls
// may rely on it. No bounds is lb = ub = 0. A NaN v1 makes both NaN; a NaN
// v0 makes both v1 (the comparisons below are false for NaN, and which side
// they pick is the rule).
void supportBounds(double v0, double v1, double* lb, double* ub);

// The support as written, for callers whose support has no conventions: the
// pair ordered into lb <= ub, both ends infinite no bounds (lb = ub = 0),
// every other end as it is, +-kOpenBound a finite end like any other.
void supportAsWritten(double v0, double v1, double* lb, double* ub);

// Whether a pair from supportBounds puts bounds in force: everything but
// [0, 0]; a NaN bound counts as in force.
bool boundsInForce(double lb, double ub);

// How many of the n sample values lie outside the pair v0, v1 as the caller
// gave it: below the lower or above the upper end, ordered as supportBounds
// orders them, an infinite end open. NaN values lie nowhere and are not
// counted; neither is anything when an end is NaN, as no comparison holds.
uint32_t countOutsideBounds(const double* data, uint32_t n, double v0, double v1);
