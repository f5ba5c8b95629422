// The bounds of the support as the caller gives them, turned into the pair
// the corrected density works with.
#pragma once

#include <cstdint>

// An open side of the support stands in the corrected density as this
// finite end: far enough that every partial moment takes its full-line value
// (erf and exp saturate long before), and finite, so that t * phi(t) at the
// end is 0 rather than inf * 0 = NaN.
constexpr double kOpenBound = 1e20;

// Orders the pair v0, v1 into lb <= ub and maps infinite ends: both infinite
// means no bounds, one infinite end becomes -+kOpenBound, and exactly
// [-kOpenBound, kOpenBound] means no bounds too. No bounds is lb = ub = 0.
// A NaN v1 makes both NaN; a NaN v0 makes both v1 (the comparisons below are
// false for NaN, and which side they pick is the rule).
void supportBounds(double v0, double v1, double* lb, double* ub);

// Whether a pair from supportBounds puts bounds in force: everything but
// [0, 0]; a NaN bound counts as in force.
bool boundsInForce(double lb, double ub);

// How many of the n sample values lie outside the pair v0, v1 as the caller
// gave it: below the lower or above the upper end, ordered as supportBounds
// orders them, an infinite end open (a value beyond the stand-in kOpenBound
// is not outside [0, inf]). NaN values lie nowhere and are not counted;
// neither is anything when an end is NaN, as no comparison holds.
uint32_t countOutsideBounds(const double* data, uint32_t n, double v0, double v1);
