#include "estimation/bound_tail.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

namespace {

// The loose tolerance of the first integral, which only sizes the second.
const double kSizingTolerance = 1e-6;

// A scale of 2^1000 at most: an integral below 2^-1000 is far below the
// normal range the tails are claimed for, and its scale must not overflow.
const int kMaxScaleExp = 1000;

// 2^(k - e) for the binade e of v > 0, within 2^+-kMaxScaleExp: the scale
// 2^k, times the power of two that brings v near 1.
double scaleFor(double v, double scale)
{
    const int e = std::ilogb(scale) - std::ilogb(v);
    return std::ldexp(1.0, std::min(kMaxScaleExp, std::max(-kMaxScaleExp, e)));
}

// Where x lies among the pieces: the first piece that ends above x.
uint64_t pieceEndingAbove(const KernelEstCdfPlan* plan, double x)
{
    const CdfPiece* begin = plan->pieces;
    const CdfPiece* end = begin + plan->nPieces;
    return static_cast<uint64_t>(
        std::upper_bound(begin, end, x, [](double v, const CdfPiece& piece) { return v < piece.b; }) - begin);
}

} // namespace

double kernelEstTailIntegral(const KernelEstCdfPlan* plan, double a, double b, double tol, StopFn stop, void* ctx,
                             CdfPieceStatus* status)
{
    // The peak, the sizing and the value share the rule's first nodes (and
    // the sizing's steps the value's first ones): each formed once.
    CdfSpanMemo memo;
    memo.count = 0;
    return kernelEstTailIntegralWith(plan, a, b, tol, stop, ctx, status, &memo);
}

double kernelEstTailIntegralWith(const KernelEstCdfPlan* plan, double a, double b, double tol, StopFn stop, void* ctx,
                                 CdfPieceStatus* status, CdfSpanMemo* memo)
{
    *status = CdfPieceDone;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (plan->degenerate) {
        *status = CdfPieceMissed;
        return nan;
    }
    if (!(a < b))
        return 0;
    // The size of the density: its largest value at the first 13 nodes.
    const double peak = kernelEstCdfSpanPeak(plan, a, b, stop, ctx, status, memo);
    if (*status != CdfPieceDone)
        return nan;
    if (!(peak <= DBL_MAX)) {
        *status = CdfPieceMissed;
        return nan;
    }
    if (!(peak > 0))
        return 0;
    double scale = scaleFor(peak, 1);
    const double size = kernelEstCdfSpanIntegral(plan, a, b, scale, kSizingTolerance, stop, ctx, status, memo);
    if (*status != CdfPieceDone)
        return nan;
    if (size == 0)
        return 0;
    if (!(size > 0) || !(size <= DBL_MAX)) {
        *status = CdfPieceMissed;
        return nan;
    }
    // A subinterval the rule gives up is one of rounding width at a kink of
    // the clipped density, whose part of the value is of that order: the
    // value is kept, as the rule returns it.
    scale = scaleFor(size, scale);
    const double v = kernelEstCdfSpanIntegral(plan, a, b, scale, tol, stop, ctx, status, memo);
    if (*status != CdfPieceDone)
        return nan;
    if (!(v >= 0) || !(v <= DBL_MAX)) {
        *status = CdfPieceMissed;
        return nan;
    }
    return v / scale;
}

CdfPieceStatus kernelEstTailPieces(const KernelEstCdfPlan* plan, double* values, double* below, double* above,
                                   StopFn stop, void* ctx)
{
    const uint64_t n = plan->nPieces;
    if (plan->degenerate)
        return CdfPieceMissed;
    for (uint64_t p = 0; p < n; ++p) {
        if (plan->pieces[p].status == CdfPieceUnresolvable)
            return CdfPieceUnresolvable;
        CdfPieceStatus s;
        values[p] = kernelEstTailIntegral(plan, plan->pieces[p].a, plan->pieces[p].b, kTailTolerance, stop, ctx, &s);
        if (s != CdfPieceDone)
            return s;
    }
    below[0] = 0;
    for (uint64_t p = 0; p < n; ++p)
        below[p + 1] = below[p] + values[p];
    above[n] = 0;
    for (uint64_t p = n; p > 0; --p)
        above[p - 1] = values[p - 1] + above[p];
    return CdfPieceDone;
}

double kernelEstTailBelow(const KernelEstCdfPlan* plan, const double* below, double x, StopFn stop, void* ctx,
                          CdfPieceStatus* status)
{
    *status = CdfPieceDone;
    if (std::isnan(x))
        return std::numeric_limits<double>::quiet_NaN();
    if (!(x > plan->param.lb))
        return 0;
    const uint64_t p = pieceEndingAbove(plan, x);
    if (!(x < plan->param.ub) || p == plan->nPieces)
        return below[plan->nPieces];
    const CdfPiece* piece = &plan->pieces[p];
    if (!(x > piece->a))
        return below[p];
    return below[p] + kernelEstTailIntegral(plan, piece->a, x, kTailPointTolerance, stop, ctx, status);
}

double kernelEstTailAbove(const KernelEstCdfPlan* plan, const double* above, double x, StopFn stop, void* ctx,
                          CdfPieceStatus* status)
{
    *status = CdfPieceDone;
    if (std::isnan(x))
        return std::numeric_limits<double>::quiet_NaN();
    if (!(x < plan->param.ub))
        return 0;
    if (!(x > plan->param.lb))
        return above[0];
    const uint64_t p = pieceEndingAbove(plan, x);
    if (p == plan->nPieces)
        return 0;
    const CdfPiece* piece = &plan->pieces[p];
    if (!(x > piece->a))
        return above[p];
    return kernelEstTailIntegral(plan, x, piece->b, kTailPointTolerance, stop, ctx, status) + above[p + 1];
}

CdfPieceStatus kernelEstTailsAt(const KernelEstCdfPlan* plan, const double* sums, bool upper, const double* x,
                                const uint32_t* order, uint32_t k, double* out, StopFn stop, void* ctx)
{
    const uint64_t n = plan->nPieces;
    uint64_t current = n; // the piece whose part r runs from its far end to prev
    double r = 0, prev = 0;
    for (uint32_t step = 0; step < k; ++step) {
        const uint32_t i = order[upper ? k - 1 - step : step];
        const double v = x[i];
        CdfPieceStatus s = CdfPieceDone;
        const uint64_t p = std::isnan(v) || !(v > plan->param.lb) || !(v < plan->param.ub) ? n
                                                                                           : pieceEndingAbove(plan, v);
        if (p == n || !(v > plan->pieces[p].a)) {
            // No part of a piece to integrate: the sums alone.
            out[i] = upper ? kernelEstTailAbove(plan, sums, v, stop, ctx, &s)
                           : kernelEstTailBelow(plan, sums, v, stop, ctx, &s);
        } else {
            const CdfPiece* piece = &plan->pieces[p];
            if (p != current) {
                current = p;
                r = 0;
                prev = upper ? piece->b : piece->a;
            }
            if (upper) {
                r = kernelEstTailIntegral(plan, v, prev, kTailPointTolerance, stop, ctx, &s) + r;
                out[i] = r + sums[p + 1];
            } else {
                r = r + kernelEstTailIntegral(plan, prev, v, kTailPointTolerance, stop, ctx, &s);
                out[i] = sums[p] + r;
            }
            prev = v;
        }
        if (s != CdfPieceDone)
            return s;
    }
    return CdfPieceDone;
}
