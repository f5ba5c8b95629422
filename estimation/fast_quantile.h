// The quantiles of the unbounded distribution function from the fast
// engine (fast_gauss.h), in place of a search over the exact sums (which at
// large samples needs the sample sorted and thousands of exact sums).
#pragma once

#include <cstdint>

#include "estimation/fast_gauss.h"

// The bandwidths to which a quantile is found (as quantile.h's search).
constexpr double kFastQuantileWidth = 1e-10;

// q[j] for p[j], j in [begin, end), from plan (kind FastDistribution, the
// polynomials of every cell of points made: fastGaussMarkRange over the
// whole line), over mass: p = 0 gives lo and p = 1 hi (the data's reach,
// kPdfReach bandwidths beyond its ends), a p NaN or outside [0, 1] NaN;
// else a halving of [lo, hi] at its midpoints, in a fixed order that
// depends on p alone, to the point b with F(a) / mass < p <= F(b) / mass,
// b - a at most kFastQuantileWidth bandwidths (or the doubles' spacing), F
// the engine's value (certified within Tolerance F of the exact sums):
// the quantile of a probability within Tolerance p (and the rounding of
// F / mass) of p, to kFastQuantileWidth bandwidths. q is non-decreasing in
// p even where the engine's F is not monotone (between neighbours closer
// than its tolerance): every p halves the same span at the same midpoints,
// so two p follow one path until a midpoint m whose F / mass lies between
// them, where the lower goes left (q <= m) and the higher right (q > m).
void fastQuantiles(const FastGaussPlan* plan, double mass, double lo, double hi, const double* p, double* q,
                   uint32_t begin, uint32_t end);
