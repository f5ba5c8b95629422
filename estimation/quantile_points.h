// The points the quantiles of the unbounded distribution function are found
// on: fixed by the bandwidth alone, so that each quantile is the least of
// them where F reaches p, whatever search finds it, and the same points at
// every place and span of the sample.
//
// The points are every double that is a whole multiple of the step 2^e, the
// largest power of two at most kQuantileTolerance bandwidths (2^-1074
// where that is smaller): below T = 2^(e+53) in magnitude they are k 2^e,
// |k| < 2^53, each a double (k has at most 53 bits); from T on every double
// is such a multiple, as its spacing is 2^e or more, so there the points are
// the doubles themselves. Two neighbours are thus at most 1e-10 bandwidths
// apart, or one spacing of the doubles where those are coarser, and no span
// of data, however wide, runs out of points. Multiplying the bandwidth by a
// power of two multiplies e's power by it and maps every point to a point.
//
// They are numbered in order: k 2^e is point k below T, and beyond it each
// double is one more than the double before it (its bit pattern, which
// increases with a positive double, counted from T's), negated below zero.
// Indices fit in 64 signed bits (at most 2^53 plus the 2^63 - 2^53 bit
// patterns beyond the least T); the difference of two fits in 64 unsigned
// bits.
#pragma once

#include <cstdint>

// Quantiles are found to within this many bandwidths (or the spacing of
// the doubles, where that is coarser): the bandwidth is the scale on which
// the estimate's distribution function changes, and the rules' bandwidths
// lie below the spread of the data, so this is within 1e-10 of the data's
// scale. The spacing of the unbounded quantiles' points (see above), and
// the width the bounded search halves down to.
constexpr double kQuantileTolerance = 1e-10;

struct QuantilePoints {
    double step;   // 2^e
    double extent; // T = 2^(e+53), or inf where that passes the doubles
    int64_t keyT;  // T's bit pattern (unused where T is inf)
};

// The grid of a positive finite bandwidth H.
QuantilePoints quantilePoints(double H);

// The index of the point x (a finite double on the grid).
int64_t quantilePointIndex(const QuantilePoints* g, double x);

// The point of index k (an index of a finite point).
double quantilePointAt(const QuantilePoints* g, int64_t k);

// The least point at or above the finite x, and the greatest at or below
// it; where that would pass the largest double (only within a step of it,
// and only for steps beyond 2^970), the point on x's other side instead.
double quantilePointUp(const QuantilePoints* g, double x);
double quantilePointDown(const QuantilePoints* g, double x);
