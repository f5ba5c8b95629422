// What the three searches for quantiles share (quantile.h): their
// tolerance, the ends p = 0 and 1 give, the grid of the unbounded ones, and
// the distribution function evaluated through the job's own path; and the
// searches themselves: bounded (quantile_bounded.cpp), over exact sums alone
// (quantile_exact.cpp) and through the sample's index (quantile_indexed.cpp).
#pragma once

#include <cstdint>
#include <limits>

#include "estimation/quantile.h"
#include "estimation/quantile_points.h"

const double kQuantileNaN = std::numeric_limits<double>::quiet_NaN();

// The rounds one quantile of the unbounded function may take. The bracket
// halves at least once in every four rounds (nextIndex), and the grid has
// fewer than 2^64 points, so 4 * 64 rounds always suffice; the limit only
// guards against a function that gives NaN.
const int kMaxRounds = 4 * 65;

// The ends a p of 0 and of 1 give: the support's ends, or on an open side
// the point beyond which the density is exactly 0 and the distribution
// function constant.
struct QuantileEnds {
    double lo, hi;
};

// The unbounded distribution function is an exact sum over the sample at
// each point, n terms, so its quantiles are sought side by side, one
// evaluation of each per round in one call, and by interpolation rather than
// halving. The answers lie on the fixed points of quantile_points.h, x_k
// for k in [0, K] counted from the last point at or below lo, up to the
// first at or above hi, [lo, hi] = [min X - kCdfReach h, max X + kCdfReach
// h] (cut to the finite doubles), beyond which every term is exactly 0 or 1:
// at most 1e-10 bandwidths apart, or a spacing of the doubles where those
// are coarser, over a span of any width. q is the least x_k with F(x_k) /
// mass >= p, found as the bracket k - 1, k with F / mass below p at k - 1
// and not at k. F is non-decreasing along the grid: each term
// Phi((x - X_i) / h), times its weight, is non-decreasing in x, and a sum in
// index order of non-decreasing terms is non-decreasing too, as rounding to
// nearest is monotonic (its rounding makes F flat, never fall). So the least
// such k is the only bracket, any bracketing search finds it, and it is
// non-decreasing in p: q is monotone in p, and at the left end of a flat
// stretch that sits at p's level.
struct QuantileGrid {
    QuantilePoints points;
    int64_t base; // the index of x_0
    uint64_t K;
    double at(uint64_t k) const
    {
        return quantilePointAt(&points, static_cast<int64_t>(static_cast<uint64_t>(base) + (k >= K ? K : k)));
    }
    // The k of the least point at or above x, within [0, K].
    uint64_t above(double x) const
    {
        if (!(x > at(0)))
            return 0;
        if (!(x < at(K)))
            return K;
        return static_cast<uint64_t>(quantilePointIndex(&points, quantilePointUp(&points, x))) -
               static_cast<uint64_t>(base);
    }
};

// from + d for a d >= 0 of any size, at most limit (from <= limit); a NaN d
// moves nothing.
inline uint64_t movedUp(uint64_t from, double d, uint64_t limit)
{
    if (!(d > 0))
        return from;
    return d >= static_cast<double>(limit - from) ? limit : from + static_cast<uint64_t>(d);
}

// from - d the same way, at least limit (limit <= from).
inline uint64_t movedDown(uint64_t from, double d, uint64_t limit)
{
    if (!(d > 0))
        return from;
    return d >= static_cast<double>(from - limit) ? limit : from - static_cast<uint64_t>(d);
}

// The grid of the unbounded function's quantiles and the ends p = 0 and 1
// give, from the reach of the values that count: a value of weight 0 adds
// exactly 0 to every sum, as if it were not there.
struct QuantileLayout {
    QuantileEnds ends;
    QuantileGrid grid;
    bool usable; // false: nothing to invert
    // The last point falls short of kCdfReach bandwidths above the sample,
    // stopped at the largest double: F there may fall short of its whole
    // sum, and F / mass of a p below 1 that it reaches only beyond.
    bool shortAbove;
};

QuantileLayout quantileLayout(const KernelEstParam* par);

// F at count points through the job's own path (a copy of it with these
// points), so that the values are those the job gives at these points.
EstimateOutcome quantileValues(const EstimateJob* job, const double* x, double* out, uint32_t count, StopFn stop,
                               void* ctx);

// The searches of estimateQuantiles (its arguments; mass positive and
// finite): the bounded distribution function's, over its plan; the
// unbounded one's over its exact sums alone; and the unbounded one's
// through the sample's index (job->quantiles indexed), which gives the same
// q, bit for bit.
EstimateOutcome boundedQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                 StopFn stop, void* ctx);
EstimateOutcome exactQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m, StopFn stop,
                               void* ctx);
EstimateOutcome indexedQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                 StopFn stop, void* ctx);
// The unbounded function's quantiles from the index's approximation of F
// (job->quantiles indexed and seriesOnly): for each p, the bisection over
// the grid's indices [0, K] (F / mass below p at 0 and not at K, by the
// exact sums the index holds there) that asks whether H, divided by mass,
// reaches p at the middle point; H is the approximation where it puts F in
// [1e-4, 1 - 1e-4], and F's exact sums elsewhere (see the source). Each
// step asks only that, at a point fixed by the earlier steps, and H depends
// on x alone, so q never falls as p rises, whatever the rounding of H. In
// the tails q is the exact search's point; elsewhere the approximation,
// exact to the rounding of its sums (about 1e-16 of F's sum), gives that
// point too but where F lies within that rounding of p there, and then the
// one beside it.
EstimateOutcome seriesQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                StopFn stop, void* ctx);
