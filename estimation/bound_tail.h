// The bounded distribution function's two tails, each integrated as itself
// to a relative tolerance: the lower one from lb to x, the upper one from x
// to ub, so that the survivor function and the cumulative hazard keep
// their relative accuracy where they are small, which M - F, a difference
// of two integrals each within an absolute tolerance of 1e-4, cannot.
//
// The plan's pieces (bound_cdf.h) are integrated again, each to a relative
// tolerance of its own value (a sum of non-negative parts, each within a
// relative e of itself, is within a relative e of itself, and so is the
// rounding of the sum); a point's tail is the sum of the whole pieces on
// its side, from the far end inward, and the part of its own piece on that
// side, integrated on its own.
//
// Each integral is taken twice by the Lobatto rule of quadrature/adapt.h:
// once on the density scaled by the largest of its first 13 values times the
// width, to a loose tolerance, for its size; then on the density scaled by a
// power of two near that size, so that the value is near 1 and the rule's
// absolute tolerance kTailTolerance is a relative one. (The rule's
// acceptance test also lets through differences below the rounding of its
// reference value, some 5e-14 of the value at this tolerance.)
#pragma once

#include <cstdint>

#include "estimation/bound_cdf.h"
#include "estimation/stop.h"

// The tolerance of each scaled integral, relative to its value: of the
// pieces, whose errors add up in a tail, and of the part of a point's own
// piece, whose error enters once.
constexpr double kTailTolerance = 1e-11;
constexpr double kTailPointTolerance = 1e-10;

// The integral of the plan's corrected density over [a, b] (lb <= a <= b <=
// ub) to the relative tolerance tol, asking stop before every batch of
// density evaluations; status CdfPieceDone, or how the integral ended (the
// value is then NaN). The plan need only be laid out: its pieces' values
// are not read.
double kernelEstTailIntegral(const KernelEstCdfPlan* plan, double a, double b, double tol, StopFn stop, void* ctx,
                             CdfPieceStatus* status);
// The same with the memo of nodes given (bound_cdf.h; null: every node
// formed where the rule asks for it, the reference of the shared form).
double kernelEstTailIntegralWith(const KernelEstCdfPlan* plan, double a, double b, double tol, StopFn stop, void* ctx,
                                 CdfPieceStatus* status, CdfSpanMemo* memo);

// The values of every piece of the plan, each by kernelEstTailIntegral to
// kTailTolerance;
// below[p] = the sum of values[0, p) from the bottom up and above[p] = the
// sum of values[p, nPieces) from the top down (both nPieces + 1 long). The
// status of the first piece not done, CdfPieceDone when all are; also every
// piece the doubles cannot resolve, or a degenerate plan, stops there
// (CdfPieceUnresolvable, CdfPieceMissed).
CdfPieceStatus kernelEstTailPieces(const KernelEstCdfPlan* plan, double* values, double* below, double* above,
                                   StopFn stop, void* ctx);

// The lower tail, the integral over [lb, x], and the upper one, over [x,
// ub], from the sums of kernelEstTailPieces and the part of x's piece to
// kTailPointTolerance: 0 and the whole mass above[0]
// beyond the ends; NaN at a NaN point. status as above.
double kernelEstTailBelow(const KernelEstCdfPlan* plan, const double* below, double x, StopFn stop, void* ctx,
                          CdfPieceStatus* status);
double kernelEstTailAbove(const KernelEstCdfPlan* plan, const double* above, double x, StopFn stop, void* ctx,
                          CdfPieceStatus* status);

// The same tails at k points at once: out[order[i]] for the point
// x[order[i]], where order lists k indices of non-NaN points in ascending
// order of x; the upper tails (sums = above) or the lower ones (sums =
// below). The points within one piece share its part: from the piece's far
// end inward, each point's part is the previous point's plus the integral
// between the two to kTailPointTolerance, a sum of non-negative parts each
// within that relative tolerance of itself, and so the same for the whole.
// status as above, of the first point not done.
CdfPieceStatus kernelEstTailsAt(const KernelEstCdfPlan* plan, const double* sums, bool upper, const double* x,
                                const uint32_t* order, uint32_t k, double* out, StopFn stop, void* ctx);

// Both tails at k points in one pass over the pieces, as the distribution
// function reads its points off its pieces' leaves: values, below and above
// as kernelEstTailPieces fills them (the same bits), and upper[order[j]]
// and, lower not null, lower[order[j]] the tails at x[order[j]] (order as
// above: k indices of non-NaN points in ascending order of x).
//
// Each piece is integrated once, to kTailTolerance relative to its value,
// and the rule's accepted subintervals (its leaves, with the values it took
// at their nodes) are kept while it is: a point inside the piece reads the
// part of its own leaf above it (below it) off the polynomial through the
// leaf's values (tail_readout.h), and adds the leaves after it (before it)
// and the pieces beyond. The sum is a sum of non-negative parts: the
// pieces beyond, each within a relative kTailTolerance of itself; the
// leaves, each within the rule's estimate of its error, the difference of
// its two rules that the rule accepted it on; and the part, within the
// estimate of its error from the readouts of the polynomials through the
// lower-order rules' nodes (tail_readout.h), an estimate of the same kind
// as the rule's own. The value is kept where the estimates of the leaves
// and the part add up to at most kTailTolerance of it, so that, on the
// premise every adaptive rule rests on (its error estimates bound its
// errors), it is within a relative 2 kTailTolerance (plus rounding),
// inside kTailPointTolerance; elsewhere (where the tail is so small that
// the leaves' errors, small beside the piece, are not small beside it; a
// leaf given up or with a kink; a piece integrated in parts for a kink; a
// piece of more leaves than are kept) the point is integrated on its own
// by kernelEstTailsAt. The tests hold both against a tight quadrature to a
// relative 1e-10. work holds k entries and redo k indices. status as
// above.
struct TailRead {
    double low, up, lowErr, upErr;
    uint64_t piece; // the first piece that ends above the point (nPieces: none)
    uint32_t leaf;
    bool inside; // strictly inside that piece: else the sums alone give its tails
};
CdfPieceStatus kernelEstTailsRead(const KernelEstCdfPlan* plan, double* values, double* below, double* above,
                                  const double* x, const uint32_t* order, uint32_t k, double* upper, double* lower,
                                  TailRead* work, uint32_t* redo, StopFn stop, void* ctx);
