#include "estimation/bound_tail.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>

#include "estimation/tail_readout.h"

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

namespace {

// kernelEstTailIntegralWith over one span, telling leaf (where not null) of
// the leaves of the value's integral, in the span's t and scaled by *scale
// (set to the scale the value was integrated at; 1 where no integral was
// needed).
double spanIntegral(const KernelEstCdfPlan* plan, double a, double b, double tol, StopFn stop, void* ctx,
                    CdfPieceStatus* status, CdfSpanMemo* memo, LeafFn leaf, void* leafData, double* scaleOut)
{
    *status = CdfPieceDone;
    *scaleOut = 1;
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
    *scaleOut = scale;
    const double v = leaf != nullptr
                         ? kernelEstCdfSpanLeaves(plan, a, b, scale, tol, stop, ctx, status, memo, leaf, leafData)
                         : kernelEstCdfSpanIntegral(plan, a, b, scale, tol, stop, ctx, status, memo);
    if (*status != CdfPieceDone)
        return nan;
    if (!(v >= 0) || !(v <= DBL_MAX)) {
        *status = CdfPieceMissed;
        return nan;
    }
    return v / scale;
}

} // namespace

namespace {

// Where the density is clipped at 0 inside a span (it ends there, or the
// correction turns it negative) it has a kink, which the rule's error
// estimate, made for smooth integrands, can misjudge: on a beta(0.3, 1)
// sample of 1000 with ten times the default bandwidth on [0, 1], the tail
// over [x, b] of a piece holding the point where the density ends, 0.01
// below it, was off by 2.5e-10 of itself. Such a span is integrated again in
// this many equal parts, each to the same relative tolerance of its own
// value (so their sum is too); the kink's part is 16 times narrower, and
// its error, beside the part of the tail it lies in, some 256 times smaller
// (as for the distribution function's pieces, bound_cdf.cpp).
const int kTailKinkParts = 16;

// Watches the leaves of an integral for a kink (values of 0 beside values
// above it), passing them on to leaf where that is not null.
struct KinkWatch {
    LeafFn leaf;
    void* data;
    bool kink;
};

void watchLeaf(double ta, double tb, const double* y, int count, double value, void* data)
{
    KinkWatch* w = static_cast<KinkWatch*>(data);
    bool zero = false, positive = false;
    for (int k = 0; k < count; ++k) {
        zero = zero || y[k] == 0;
        positive = positive || y[k] > 0;
    }
    w->kink = w->kink || (zero && positive);
    if (w->leaf != nullptr)
        w->leaf(ta, tb, y, count, value, w->data);
}

// spanIntegral, and over a span with a kink the sum of its kTailKinkParts
// parts, each integrated so, in place of its value (*kinked then true: the
// leaves told to leaf are not those of the value).
double tailIntegral(const KernelEstCdfPlan* plan, double a, double b, double tol, StopFn stop, void* ctx,
                    CdfPieceStatus* status, CdfSpanMemo* memo, LeafFn leaf, void* leafData, double* scaleOut,
                    bool* kinked)
{
    KinkWatch watch = {leaf, leafData, false};
    *kinked = false;
    const double v = spanIntegral(plan, a, b, tol, stop, ctx, status, memo, watchLeaf, &watch, scaleOut);
    if (*status != CdfPieceDone || !watch.kink)
        return v;
    *kinked = true;
    double sum = 0, lo = a;
    for (int j = 1; j <= kTailKinkParts; ++j) {
        const double hi = j == kTailKinkParts ? b : a + (b - a) * (static_cast<double>(j) / kTailKinkParts);
        CdfSpanMemo part;
        part.count = 0;
        double scale;
        sum = sum + spanIntegral(plan, lo, hi, tol, stop, ctx, status, &part, nullptr, nullptr, &scale);
        if (*status != CdfPieceDone)
            return std::numeric_limits<double>::quiet_NaN();
        lo = hi;
    }
    return sum;
}

// The pieces' values summed from each end: below[p] the pieces before p in
// order, above[p] those from p on, the last first.
void partialSums(const double* values, uint64_t n, double* below, double* above)
{
    below[0] = 0;
    for (uint64_t p = 0; p < n; ++p)
        below[p + 1] = below[p] + values[p];
    above[n] = 0;
    for (uint64_t p = n; p > 0; --p)
        above[p - 1] = values[p - 1] + above[p];
}

} // namespace

double kernelEstTailIntegralWith(const KernelEstCdfPlan* plan, double a, double b, double tol, StopFn stop, void* ctx,
                                 CdfPieceStatus* status, CdfSpanMemo* memo)
{
    double scale;
    bool kinked;
    return tailIntegral(plan, a, b, tol, stop, ctx, status, memo, nullptr, nullptr, &scale, &kinked);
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
    partialSums(values, n, below, above);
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

namespace {

// Leaves a piece keeps the values and error estimates of while it is
// integrated, for the sums beside each point inside it: pieces of a
// bandwidth take one to a few dozen at kTailTolerance.
const uint32_t kTailLeaves = 512;

// The reader of one piece's leaves: the points inside it (positions [next,
// end) of order, in ascending order, so in the order the leaves come) are
// placed in the leaf that holds them as the rule reports it, left to right.
struct PieceReader {
    const CdfPiece* piece;
    double hh;
    const double* x;
    const uint32_t* order;
    TailRead* work;
    uint32_t next, end;
    uint32_t count; // leaves seen
    double value[kTailLeaves], err[kTailLeaves];
};

// Where x lies in its piece, in the piece's t, within [-1, 1] (as the
// span's integrand places its nodes: x = a + hh (t + 1)).
double pieceTOf(const PieceReader* r, double x)
{
    return std::fmin(std::fmax((x - r->piece->a) / r->hh - 1, -1.0), 1.0);
}

void readLeaf(double ta, double tb, const double* y, int count, double value, void* data)
{
    PieceReader* r = static_cast<PieceReader*>(data);
    const uint32_t l = r->count++;
    const bool kept = l < kTailLeaves;
    if (kept) {
        r->value[l] = value;
        r->err[l] = tailLeafError(ta, tb, y, count);
    }
    const bool readable = kept && tailLeafReadable(y, count);
    // The last leaf ends at t = 1 exactly (the rule's subintervals share
    // their ends): every point left belongs to it.
    while (r->next < r->end) {
        TailRead* w = &r->work[r->next];
        const double t = pieceTOf(r, r->x[r->order[r->next]]);
        if (!(t < tb || tb >= 1))
            break;
        w->leaf = l;
        if (readable) {
            tailLeafParts(ta, tb, y, count, t, &w->low, &w->up, &w->lowErr, &w->upErr);
        } else {
            w->low = w->up = 0;
            w->lowErr = w->upErr = INFINITY;
        }
        ++r->next;
    }
}

// The piece's points' parts, once its leaves are all seen: the leaves
// before each point's own summed from the piece's lower end up, those after
// it from the upper end down, and the whole divided by the scale the piece
// was integrated at (a power of two: exact).
void finishPiece(PieceReader* r, uint32_t begin, double scale)
{
    const uint32_t n = r->count;
    // Points never placed (none are, as the leaves cover the piece), and
    // every point of a piece of more leaves than are kept or of none, are
    // integrated on their own.
    for (uint32_t j = r->next; j < r->end; ++j) {
        TailRead* w = &r->work[j];
        w->leaf = n > 0 ? n - 1 : 0;
        w->low = w->up = 0;
        w->lowErr = w->upErr = INFINITY;
    }
    if (n == 0 || n > kTailLeaves) {
        for (uint32_t j = begin; j < r->end; ++j)
            r->work[j].lowErr = r->work[j].upErr = INFINITY;
        return;
    }
    // The sums after leaf l, from the top down, in place of the values.
    double after = 0, afterErr = 0;
    double suffix[kTailLeaves + 1], suffixErr[kTailLeaves + 1];
    suffix[n] = 0;
    suffixErr[n] = 0;
    for (uint32_t l = n; l > 0; --l) {
        after = r->value[l - 1] + after;
        afterErr = r->err[l - 1] + afterErr;
        suffix[l - 1] = after;
        suffixErr[l - 1] = afterErr;
    }
    double before = 0, beforeErr = 0;
    uint32_t l = 0;
    for (uint32_t j = begin; j < r->end; ++j) {
        TailRead* w = &r->work[j];
        for (; l < w->leaf; ++l) {
            before = before + r->value[l];
            beforeErr = beforeErr + r->err[l];
        }
        w->up = (w->up + suffix[w->leaf + 1]) / scale;
        w->upErr = (w->upErr + suffixErr[w->leaf + 1]) / scale;
        w->low = (before + w->low) / scale;
        w->lowErr = (beforeErr + w->lowErr) / scale;
    }
}

// Whether a point's tail v, read with the error estimate e, is kept.
bool readWithin(double v, double e) { return e <= kTailTolerance * v; }

} // namespace

CdfPieceStatus kernelEstTailsRead(const KernelEstCdfPlan* plan, double* values, double* below, double* above,
                                  const double* x, const uint32_t* order, uint32_t k, double* upper, double* lower,
                                  TailRead* work, uint32_t* redo, StopFn stop, void* ctx)
{
    const uint64_t n = plan->nPieces;
    if (plan->degenerate)
        return CdfPieceMissed;
    // Each point's piece (rising with x: 0 at and below lb, nPieces at and
    // above ub), and whether it lies inside it, where the sums alone do not
    // give its tails.
    for (uint32_t j = 0; j < k; ++j) {
        const double v = x[order[j]];
        const uint64_t p = !(v > plan->param.lb) ? 0 : (!(v < plan->param.ub) ? n : pieceEndingAbove(plan, v));
        work[j].piece = p;
        work[j].inside = p < n && v > plan->param.lb && v > plan->pieces[p].a;
    }
    // The pieces in order, each with the points inside it (a run of order,
    // the pieces rising with x), as kernelEstTailPieces integrates them.
    PieceReader reader;
    uint32_t j = 0;
    for (uint64_t p = 0; p < n; ++p) {
        const CdfPiece* piece = &plan->pieces[p];
        if (piece->status == CdfPieceUnresolvable)
            return CdfPieceUnresolvable;
        while (j < k && (work[j].piece < p || (work[j].piece == p && !work[j].inside)))
            ++j;
        uint32_t end = j;
        while (end < k && work[end].piece == p && work[end].inside)
            ++end;
        reader.piece = piece;
        reader.hh = (piece->b - piece->a) * 0.5;
        reader.x = x;
        reader.order = order;
        reader.work = work;
        reader.next = j;
        reader.end = end;
        reader.count = 0;
        CdfSpanMemo memo;
        memo.count = 0;
        CdfPieceStatus s;
        double scale;
        bool kinked;
        values[p] = tailIntegral(plan, piece->a, piece->b, kTailTolerance, stop, ctx, &s, &memo,
                                 end > j ? readLeaf : nullptr, &reader, &scale, &kinked);
        if (s != CdfPieceDone)
            return s;
        if (kinked)
            reader.count = 0; // the leaves read are not the value's: every point on its own
        if (end > j)
            finishPiece(&reader, j, scale);
        j = end;
    }
    partialSums(values, n, below, above);
    // The tails read, where their estimates allow; the rest integrated.
    for (int side = 0; side < 2; ++side) {
        const bool up = side == 0;
        double* out = up ? upper : lower;
        if (out == nullptr)
            continue;
        uint32_t redone = 0;
        for (uint32_t i = 0; i < k; ++i) {
            const TailRead& w = work[i];
            const double v = x[order[i]];
            CdfPieceStatus s = CdfPieceDone;
            if (!w.inside) {
                out[order[i]] = up ? kernelEstTailAbove(plan, above, v, stop, ctx, &s)
                                   : kernelEstTailBelow(plan, below, v, stop, ctx, &s);
            } else {
                const double t = up ? w.up + above[w.piece + 1] : below[w.piece] + w.low;
                if (readWithin(t, up ? w.upErr : w.lowErr))
                    out[order[i]] = t;
                else
                    redo[redone++] = order[i];
            }
            if (s != CdfPieceDone)
                return s;
        }
        const CdfPieceStatus s = kernelEstTailsAt(plan, up ? above : below, up, x, redo, redone, out, stop, ctx);
        if (s != CdfPieceDone)
            return s;
    }
    return CdfPieceDone;
}
