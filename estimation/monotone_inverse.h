// The inverse of a non-decreasing function over the doubles.
#pragma once

typedef double (*ValueFn)(double x, const void* ctx);

// The least double x in [lo, hi] (both finite, lo <= hi) with F(x) >=
// target, for F non-decreasing there: lo where F(lo) reaches the target
// already, NaN where F(hi) does not (or the target is NaN). The bisection
// halves the count of doubles between its ends, so it ends after at most 64
// evaluations of F beyond the first two, whatever the range's scale.
double leastReaching(ValueFn F, const void* ctx, double lo, double hi, double target);

// The same double as leastReaching, for an F that is non-decreasing at
// every double of [lo, hi] (a sum in index order of non-decreasing terms:
// rounding to nearest is monotonic, so such a sum never falls), in fewer
// evaluations where F is smooth. It keeps the bracket a < b of doubles with
// F(a) < target <= F(b) that any search of a non-decreasing F keeps, and
// ends, as the bisection does, when no double lies between them: then b is
// the least double reaching the target, the same b whatever the path (there
// is one such bracket), so the answer is the bisection's bit for bit. Each
// step tries the point of false position (Illinois: the end kept twice in a
// row has its distance to the target halved, Dowell and Jarratt, BIT 11,
// 1971), as a double strictly inside the bracket; after three steps in a row
// that do not halve the bracket's width, one step halves its count of
// doubles, so it ends after at most 4 x 64 evaluations beyond the first two
// and, near a simple root, after ten to twenty (measured on kernel
// estimates' F: 18 to 26 on average over 100 probabilities, against 63 for
// the bisection).
double leastReachingFast(ValueFn F, const void* ctx, double lo, double hi, double target);

// leastReachingFast with a guess [nearLo, nearHi] of where the answer lies
// (NaN: none): each end inside [lo, hi] is tried first and narrows the
// bracket on the side F puts it, which cannot change the answer, only the
// evaluations it takes.
double leastReachingNear(ValueFn F, const void* ctx, double lo, double hi, double target, double nearLo, double nearHi);
