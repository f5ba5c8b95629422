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

// Indexes the sample of an unbounded distribution job (after its plan) for
// its quantiles: the values of positive weight sorted (by job->sort where
// set and unweighted), with their weights, into one or two blocks from
// alloc(ctx), and F at the ends of the quantiles' grid. The quantiles are
// then found from a close approximation of F, confirmed with F's exact sums
// (the same q, bit for bit, as without the index, in a fraction of the
// time). On other paths, and where the bandwidth is not positive and finite
// or a value is not finite, nothing is indexed and the search runs over the
// exact sums alone. False when alloc gave no memory.
bool estimateQuantileIndex(EstimateJob* job, AllocFn alloc, void* ctx);

// A job whose points are the probabilities p[0, m) and whose estimates are
// their quantiles q, of the unbounded distribution job job (its sample
// indexed) over mass: run by estimateRange over ranges of its points, on any
// thread (estimateQuantiles for each range), so that the probabilities of
// one call are shared among threads as points are.
EstimateJob quantileJob(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m);

// The quantiles of the probabilities [begin, end) of a job from quantileJob.
EstimateOutcome estimateQuantileRange(const EstimateJob* job, uint32_t begin, uint32_t end, StopFn stop, void* ctx);

// q[j] for the probabilities p[j], j in [0, m): the generalised inverse
// inf {x : F(x) / mass >= p[j]} of the job's distribution function F (a
// distribution job, bounded with its plan integrated and finished), to
// within 1e-10 bandwidths (or a spacing of the doubles, where those are
// coarser): bounded, by a search over the plan's pieces and halving inside
// one, read off the plan; unbounded, the least of the fixed points of
// quantile_points.h where F / mass reaches p, F the exact sums (by regula
// falsi over them, or, the sample indexed, by pairs of them placed by an
// approximation: the same point), over a span of any width. mass 1 inverts
// F as it is. Where F is flat at p's level, the left end of the flat
// stretch. p = 0 gives the support's lower end, or on an open side the
// data's reach, kPdfReach bandwidths beyond the values of positive weight,
// where the density is exactly 0 (unbounded, at least the first point
// where every term of F is exactly 0, should those bandwidths round back
// into the sample); p = 1 the upper end likewise. A p that F /
// mass does not reach over the density's mass (unnormalised, a p above
// the mass, 1 included, where ravlo's F reaches it only by its jump to 1 at
// ub) has no quantile: NaN; but unbounded, where the last point is the
// largest double, within kCdfReach bandwidths of the sample, a p below 1
// that F / mass reaches only beyond it (its whole sum 1 over mass reaching
// p) gets p = 1's end, the largest double
// or Inf. NaN too for p NaN or outside [0, 1]; every q is
// NaN on the other paths, and for a mass that is not positive and finite. q
// is non-decreasing in p where it is not NaN (see the source for why),
// and each q depends on its p alone: the probabilities of one call may be
// shared among threads, each calling this for its own range (it only reads
// the job). stop is asked between batches of evaluations; the outcome is
// EstimateStopped, or that of the plan (EstimateMissed or
// EstimateUnresolvable where it is degenerate or a piece is not within
// tolerance: the q from there on are not set).
EstimateOutcome estimateQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                  StopFn stop, void* ctx);

// The straightforward reference of estimateQuantiles, for tests and
// benchmarks: the unbounded quantiles by the search over F's exact sums
// alone, whether the sample is indexed or not (the index is not read); the
// same q, bit for bit.
EstimateOutcome estimateQuantilesReference(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                           StopFn stop, void* ctx);
