#include "estimation/compact_cdf.h"

#include <algorithm>
#include <cmath>

#include "estimation/bound_cdf.h"
#include "estimation/bound_term.h"
#include "estimation/window_est.h"
#include "quadrature/adapt.h"

namespace {

// The corrected density from the terms [i0, i1), each with the kernel K,
// as kernelEstBoundPDF forms them (bound_term.h), clipped below at +0.
double windowDensity(double x, const KernelEstParam* p, KernelFn K, uint32_t i0, uint32_t i1)
{
    const BoundMoments m = boundMoments((p->lb - x) / p->h, (p->ub - x) / p->h, p);
    const double* w = p->wt.w;
    double sum = 0;
    for (uint32_t i = i0; i < i1; ++i) {
        const double u = (x - p->data[i]) / p->h;
        sum = (w != nullptr ? correctedTerm(m, u, K(u), w[i]) : correctedTerm(m, u, K(u))) + sum;
    }
    const double r = sum / (sampleMass(&p->wt, p->nData) * p->h);
    return r < 0 ? +0.0 : r;
}

} // namespace

double compactBoundPDF(double x, const KernelEstParam* p, double reach)
{
    if (!(x >= p->lb && x <= p->ub))
        return 0;
    const SortedSample s = {p->data, p->wt.w, nullptr, p->nData};
    uint32_t i0, i1;
    kernelWindow(x, &s, p->h, reach, &i0, &i1);
    return windowDensity(x, p, p->kernel, i0, i1);
}

namespace {

// The end `next` of the pieces after `last`, the gap parted evenly into
// pieces no wider than h (h = 0: one piece, for a gap the density is +0
// over): counted, and stored where out is not null.
double endPieceAt(double last, double next, double h, double* out, uint64_t* count)
{
    const double parts = h > 0 ? std::ceil((next - last) / h) : 1;
    for (double k = 1; k < parts; ++k) {
        ++*count;
        if (out != nullptr)
            out[*count] = last + (next - last) * (k / parts);
    }
    ++*count;
    if (out != nullptr)
        out[*count] = next;
    return next;
}

// The kinks in increasing order: three sorted runs (X - a h, X, X + a h)
// merged with the two of the bounds, cut to [from, to], without repeats;
// then every gap wider than h that some value's support covers parted
// evenly (the interior [inLo, inHi], where F is the plain one, is one
// piece). Counted, and stored where out is not null.
uint64_t cutsOf(const KernelEstParam* p, double reach, double from, double to, double inLo, double inHi, double* out)
{
    const uint32_t n = p->nData;
    const double r = reach * p->h;
    const double extra[2] = {std::fmin(p->lb + r, p->ub - r), std::fmax(p->lb + r, p->ub - r)};
    uint32_t at[3] = {0, 0, 0};
    int e = 0;
    uint64_t count = 0;
    double last = from;
    if (out != nullptr)
        out[0] = from;
    // A gap within the interior is one piece, however wide.
    auto widest = [&](double a, double b) { return a >= inLo && b <= inHi ? INFINITY : p->h; };
    for (;;) {
        // The least of the runs' heads and the next extra point.
        double next = INFINITY;
        int which = -1;
        for (int k = 0; k < 3; ++k)
            if (at[k] < n) {
                const double v = p->data[at[k]] + (k - 1) * r;
                if (v < next) {
                    next = v;
                    which = k;
                }
            }
        if (e < 2 && extra[e] <= next) {
            next = extra[e];
            which = 3;
        }
        if (which < 0)
            break;
        // No value's support covers (last, next) when every one begun has
        // ended: the density is +0 there, and one piece holds it (a heavy
        // tail's gaps would otherwise be parted into billions).
        const bool empty = at[0] == at[2];
        if (which == 3)
            ++e;
        else
            ++at[which];
        if (next > last && next < to && !(next > inLo && next < inHi))
            last = endPieceAt(last, next, empty ? 0 : widest(last, next), out, &count);
    }
    endPieceAt(last, to, widest(last, to), out, &count);
    return count;
}

// One piece's integrand: the corrected density with the terms of the
// window [i0, i1) of the piece's middle, which no kink inside the piece
// changes, each by the kernel's formula alone, so that at the piece's ends
// the values are those from inside it (where the box jumps, its value at
// the edge belongs to one side only). It is integrated over t in [-1, 1],
// x = mid + half t, times half: the rule's narrowest split is then a share
// of the interval, not a width in the data's units, and the same at every
// scale of the data (as the normal kernel's pieces are integrated).
struct Piece {
    const KernelEstParam* p;
    KernelFn inside;
    uint32_t i0, i1;
    double mid, half;
};

double pieceDensity(double t, void* data)
{
    const Piece* piece = static_cast<const Piece*>(data);
    const double x = piece->half * t + piece->mid;
    return windowDensity(x, piece->p, piece->inside, piece->i0, piece->i1) * piece->half;
}

// The piece's two sums as polynomials in s = (x - c) / h about its middle
// c: on a piece no kink of its window lies inside, so each term's kernel is
// one polynomial in u = d + s, d = (c - X) / h, with the sign of d fixed
// (the triangle's peak at X is a cut), of degree 2 at most:
//   box           K(d + s) = K0,
//   triangle      K(d + s) = K(d) - sign(d) s / 6,
//   Epanechnikov  K(d + s) = K(d) - H (2 d s + s^2) / 5,  H = K(0),
// so S0(s) = sum w K(d + s) = A0 + A1 s + A2 s^2 and S1(s) = sum w (d + s)
// K(d + s) = B0 + B1 s + B2 s^2 + B3 s^3 are summed once per piece, in
// index order, and the corrected density at x is (M2 S0 - M1 S1) / den with
// x's moments (bound_term.h), clipped below at +0 and divided by W h: the
// same value in exact arithmetic as the sum of the terms, O(1) at each of
// the rule's nodes instead of the window's length. The coefficients are
// those of the terms' Taylor expansion about c, each bounded by the
// kernel's height and slopes (|d| <= a), so nothing cancels that the direct
// sum does not; the density differs from the term-by-term one by a few
// rounding errors of the sums, which the comparison with a tight quadrature
// of the term-by-term density shows (compact_cdf_test).
struct PolyPiece {
    const KernelEstParam* p;
    double c;
    double A[3], B[4];
    double mid, half; // x = mid + half t, t in [-1, 1], as for Piece
};

bool polyPieceOf(const Piece* piece, double c, PolyPiece* out)
{
    const KernelEstParam* p = piece->p;
    const KernelFn K = piece->inside;
    const bool box = K == boxInside, triangle = K == triangleInside, epan = K == epanechnikovInside;
    if (!box && !triangle && !epan)
        return false;
    const double H = K(0);
    const double sixth = 1 / (kSqrt6 * kSqrt6);
    *out = PolyPiece{p, c, {0, 0, 0}, {0, 0, 0, 0}, piece->mid, piece->half};
    for (uint32_t i = piece->i0; i < piece->i1; ++i) {
        const double d = (c - p->data[i]) / p->h;
        const double k0 = K(d);
        const double k1 = box ? 0 : (triangle ? (d < 0 ? sixth : -sixth) : -(2 * H * d) / 5);
        const double k2 = epan ? -H / 5 : 0;
        const double w = p->wt.w != nullptr ? p->wt.w[i] : 1;
        out->A[0] = w * k0 + out->A[0];
        out->A[1] = w * k1 + out->A[1];
        out->A[2] = w * k2 + out->A[2];
        out->B[0] = w * (d * k0) + out->B[0];
        out->B[1] = w * (k0 + d * k1) + out->B[1];
        out->B[2] = w * (k1 + d * k2) + out->B[2];
        out->B[3] = w * k2 + out->B[3];
    }
    return true;
}

double polyDensity(double t, void* data)
{
    const PolyPiece* q = static_cast<const PolyPiece*>(data);
    const KernelEstParam* p = q->p;
    const double x = q->half * t + q->mid;
    const BoundMoments m = boundMoments((p->lb - x) / p->h, (p->ub - x) / p->h, p);
    const double s = (x - q->c) / p->h;
    const double S0 = q->A[0] + s * (q->A[1] + s * q->A[2]);
    const double S1 = q->B[0] + s * (q->B[1] + s * (q->B[2] + s * q->B[3]));
    const double r = ((m.A2 * S0 - m.A1 * S1) / m.den) / (sampleMass(&p->wt, p->nData) * p->h);
    return (r < 0 ? +0.0 : r) * q->half;
}

// The integral over [a, b] within piece k: in the interior, the plain F's
// difference; elsewhere, the adaptive rule's over t in [-1, 1]. The halves
// are taken apart, so that no width overflows.
double pieceIntegral(CompactCdfPlan* plan, uint64_t k, double a, double b)
{
    if (plan->cuts[k] >= plan->inLo && plan->cuts[k + 1] <= plan->inHi) {
        const SampleWeights wt = plan->param.wt;
        const double mass = sampleMass(&wt, plan->param.nData);
        return windowEstCDF(b, &plan->sorted, mass, plan->param.h, &plan->kernel) -
               windowEstCDF(a, &plan->sorted, mass, plan->param.h, &plan->kernel);
    }
    const SortedSample s = {plan->param.data, plan->param.wt.w, nullptr, plan->param.nData};
    Piece piece = {&plan->param, plan->inside, 0, 0, a * 0.5 + b * 0.5, b * 0.5 - a * 0.5};
    const double mid = plan->cuts[k] + (plan->cuts[k + 1] - plan->cuts[k]) * 0.5;
    kernelWindow(mid, &s, plan->param.h, plan->reach, &piece.i0, &piece.i1);
    Adapt rule(plan->pieceTol);
    PolyPiece poly;
    const double v = polyPieceOf(&piece, mid, &poly) ? rule.integrate_lobatto(polyDensity, -1, 1, &poly)
                                                     : rule.integrate_lobatto(pieceDensity, -1, 1, &piece);
    plan->missed = plan->missed || rule.toleranceMissed;
    return v;
}

} // namespace

void compactCdfInterior(const KernelEstParam* p, double reach, double* inLo, double* inHi)
{
    const double r = reach * p->h;
    *inLo = p->lb + r;
    *inHi = p->ub - r;
}

uint64_t compactCdfCutCount(const KernelEstParam* p, double reach, double inLo, double inHi, double* cuts)
{
    const double r = reach * p->h;
    const double from = std::fmax(p->lb, p->data[0] - r);
    const double to = std::fmin(p->ub, p->data[p->nData - 1] + r);
    return cutsOf(p, reach, from, to, inLo, inHi, cuts);
}

namespace {

// The sums of PolyPiece kept up to date from piece to piece of a strip:
// about a centre c held for pieces up to a bandwidth from it (so that |s| <=
// 1 and |d| <= a + 1, and the expansions stay as well conditioned as a
// piece's own), each value's polynomial added as it enters the window,
// taken away as it leaves, and for the triangle exchanged for the other
// side's as x passes it. Each polynomial is the kernel's formula on its
// side, valid for any d: box H; triangle 1/sqrt6 - sign d/6 - sign s/6;
// Epanechnikov H (1 - d^2/5) - H (2 d s + s^2)/5. What the updates leave in
// the sums is a few rounding errors of the largest of them, a few units in
// the last place of the window's total; the centre moves, and the sums are
// formed afresh, every bandwidth.
struct Running {
    PolyPiece poly;
    uint32_t i0, i1, split; // the window, and its first value at or above x
    bool valid;
};

enum PolyKind { PolyBox, PolyTriangle, PolyEpanechnikov, PolyNone };

PolyKind polyKindOf(KernelFn K)
{
    return K == boxInside
               ? PolyBox
               : (K == triangleInside ? PolyTriangle : (K == epanechnikovInside ? PolyEpanechnikov : PolyNone));
}

// Value i's polynomial about q->c, on the left of x (X < x) or not, times
// sign (+1 or -1), added to the sums.
void addValue(PolyPiece* q, PolyKind kind, double H, uint32_t i, bool left, double sign)
{
    const KernelEstParam* p = q->p;
    const double d = (q->c - p->data[i]) / p->h;
    const double sixth = 1 / (kSqrt6 * kSqrt6);
    double k0, k1 = 0, k2 = 0;
    if (kind == PolyBox) {
        k0 = H;
    } else if (kind == PolyTriangle) {
        k0 = left ? H - d * sixth : H + d * sixth;
        k1 = left ? -sixth : sixth;
    } else {
        k0 = H * (1 - (d * d) / 5);
        k1 = -(2 * H * d) / 5;
        k2 = -H / 5;
    }
    const double w = sign * (p->wt.w != nullptr ? p->wt.w[i] : 1);
    q->A[0] = w * k0 + q->A[0];
    q->A[1] = w * k1 + q->A[1];
    q->A[2] = w * k2 + q->A[2];
    q->B[0] = w * (d * k0) + q->B[0];
    q->B[1] = w * (k0 + d * k1) + q->B[1];
    q->B[2] = w * (k1 + d * k2) + q->B[2];
    q->B[3] = w * k2 + q->B[3];
}

// The strip piece [a, b] with middle mid, its window [j0, j1), by the sums
// kept in run.
double runningIntegral(CompactCdfPlan* plan, Running* run, PolyKind kind, double H, double a, double b, double mid)
{
    const KernelEstParam* p = &plan->param;
    const SortedSample s = {p->data, p->wt.w, nullptr, p->nData};
    uint32_t j0, j1;
    kernelWindow(mid, &s, p->h, plan->reach, &j0, &j1);
    const uint32_t split = static_cast<uint32_t>(std::lower_bound(p->data + j0, p->data + j1, mid) - p->data);
    const bool fresh = !run->valid || std::fabs(mid - run->poly.c) > p->h || j0 < run->i0 || j1 < run->i1 ||
                       split < run->split;
    if (fresh) {
        run->poly = PolyPiece{p, mid, {0, 0, 0}, {0, 0, 0, 0}, 0, 0};
        for (uint32_t i = j0; i < j1; ++i)
            addValue(&run->poly, kind, H, i, i < split, 1);
    } else {
        // Out of the window; to the left of x (the triangle's side); in.
        for (uint32_t i = run->i0; i < j0 && i < run->i1; ++i)
            addValue(&run->poly, kind, H, i, i < run->split, -1);
        if (kind == PolyTriangle)
            for (uint32_t i = std::max(run->split, j0); i < split && i < run->i1; ++i) {
                addValue(&run->poly, kind, H, i, false, -1);
                addValue(&run->poly, kind, H, i, true, 1);
            }
        for (uint32_t i = std::max(run->i1, j0); i < j1; ++i)
            addValue(&run->poly, kind, H, i, i < split, 1);
    }
    run->i0 = j0;
    run->i1 = j1;
    run->split = split;
    run->valid = true;
    run->poly.mid = a * 0.5 + b * 0.5;
    run->poly.half = b * 0.5 - a * 0.5;
    Adapt rule(plan->pieceTol);
    const double v = rule.integrate_lobatto(polyDensity, -1, 1, &run->poly);
    plan->missed = plan->missed || rule.toleranceMissed;
    return v;
}

} // namespace

bool compactCdfIntegrate(CompactCdfPlan* plan, StopFn stop, void* ctx)
{
    plan->missed = false;
    plan->before[0] = 0;
    const PolyKind kind = polyKindOf(plan->inside);
    const double H = kind == PolyNone ? 0 : plan->inside(0);
    Running run = {};
    for (uint64_t k = 0; k < plan->nPieces; ++k) {
        if (stop != nullptr && (k & 255) == 0 && stop(ctx))
            return false;
        const double a = plan->cuts[k], b = plan->cuts[k + 1];
        double v;
        if (kind == PolyNone || (a >= plan->inLo && b <= plan->inHi)) {
            v = pieceIntegral(plan, k, a, b);
        } else {
            v = runningIntegral(plan, &run, kind, H, a, b, a + (b - a) * 0.5);
        }
        plan->before[k + 1] = plan->before[k] + v;
    }
    return true;
}

double compactCdfAt(CompactCdfPlan* plan, double x)
{
    const KernelEstParam* p = &plan->param;
    if (!(x > p->lb))
        return 0;
    const double* c = plan->cuts;
    const uint64_t n = plan->nPieces;
    if (x >= c[n])
        return plan->before[n];
    if (x <= c[0])
        return 0;
    // The piece [c[k], c[k + 1]) holding x.
    const uint64_t k = static_cast<uint64_t>(std::upper_bound(c, c + n + 1, x) - c) - 1;
    if (x == c[k])
        return plan->before[k];
    return plan->before[k] + pieceIntegral(plan, k, c[k], x);
}
