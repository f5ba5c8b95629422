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
// distribution job, bounded with its plan integrated and finished), to
// within 1e-10 bandwidths: bounded, by a search over the plan's pieces and
// halving inside one, read off the plan; unbounded, on a fixed grid of that
// spacing, by regula falsi over the exact sums. mass 1 inverts F as it is
// (bounded, F jumps to 1 at ub: a p reached only there gives ub). Where F is
// flat at p's level, the left end of the flat stretch. p = 0 and 1 give the
// support's ends, or on an open side the data's reach, kPdfReach bandwidths
// beyond the values of positive weight, where the density is exactly 0; a p
// that F / mass does not reach gives the upper end. NaN for p NaN or outside
// [0, 1]; every q is NaN on the other paths, and for a mass that is not
// positive and finite. q is non-decreasing in p (see the source for why),
// and each q depends on its p alone: the probabilities of one call may be
// shared among threads, each calling this for its own range (it only reads
// the job). stop is asked between batches of evaluations; the outcome is
// EstimateStopped, or that of the plan (EstimateMissed or
// EstimateUnresolvable where it is degenerate or a piece is not within
// tolerance: the q from there on are not set).
EstimateOutcome estimateQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                  StopFn stop, void* ctx);
