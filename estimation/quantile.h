// Quantiles of a distribution job's estimate, and the mass its density
// holds over the support, by which the caller may divide to normalise it.
#pragma once

#include <cstdint>

#include "estimation/estimate.h"

// The integral of the job's density over its support: for the bounded
// distribution function (its plan integrated and finished) the pieces'
// values summed left to right, as the plan sums them; NaN where the plan is
// degenerate or a piece is not within tolerance. 1 on the unbounded paths,
// whose exact kernel sums integrate to 1. NaN for the bounded density, which
// has no plan. Jobs with no points read the same.
double estimateMass(const EstimateJob* job);

// q[j] for the probabilities p[j], j in [0, m): the generalised inverse
// inf {x : F(x) / mass >= p[j]} of the job's distribution function F (a
// distribution job, bounded with its plan integrated and finished), found by
// bisection to within 1e-10 of the data's scale (see the source); mass 1
// inverts F as it is. p = 0 and 1 give the support's ends, or on an open
// side the point beyond which F is constant (the data's reach); a p that F /
// mass does not reach gives the upper end. NaN for p NaN or outside [0, 1].
// q is non-decreasing in p for any p, F's rounding notwithstanding. stop is
// asked between batches of evaluations; the outcome is that of the plan's
// read-off (EstimateMissed or EstimateUnresolvable where a quantile needs a
// piece that is not within tolerance), or EstimateStopped.
EstimateOutcome estimateQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                  StopFn stop, void* ctx);
