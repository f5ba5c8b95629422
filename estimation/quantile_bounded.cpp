// The quantiles of the bounded distribution function, by a search over the
// pieces of its plan and halving inside one, read off the plan.
#include "estimation/quantile_search.h"

#include <cmath>

namespace {

// Quantiles of the bounded distribution function found between two calls of
// stop (the read-offs ask it only where they integrate a piece again).
const uint32_t kBoundedChunk = 64;

bool asked(StopFn stop, void* ctx) { return stop != nullptr && stop(ctx); }

// The bounded distribution function's ends: where a side is open (an
// infinite bound) the outer end of the plan's outermost piece, which the
// layout puts kPdfReach bandwidths beyond the sample.
QuantileEnds boundedEnds(const KernelEstCdfPlan* plan)
{
    // (No pieces, as for a degenerate record: no reach, NaN.)
    QuantileEnds e = {plan->param.lb, plan->param.ub};
    if (std::isinf(e.lo))
        e.lo = plan->nPieces > 0 ? plan->pieces[0].a : kQuantileNaN;
    if (std::isinf(e.hi))
        e.hi = plan->nPieces > 0 ? plan->pieces[plan->nPieces - 1].b : kQuantileNaN;
    return e;
}

// Leaves held for a piece that kept none in the plan (its integral taken
// again once, not once a step): pieces of a bandwidth take one to a few.
const uint32_t kRoomLeaves = 64;

// The bounded distribution function over mass inside one piece at a time,
// read off its leaves as kernelEstCdfAt reads them: the plan's own, or those
// of the piece integrated again into room; where it has more leaves than
// room holds, kernelEstCdfAt itself (which integrates it at every point).
struct BoundedFn {
    const KernelEstCdfPlan* plan;
    double mass;
    StopFn stop;
    void* ctx;
    CdfPieceStatus status;
    uint64_t piece; // the piece read, nPieces before the first
    const CdfLeaf* leaves;
    uint32_t count;     // 0: read by kernelEstCdfAt
    uint64_t roomPiece; // whose leaves room holds, nPieces for none
    uint32_t roomCount;
    CdfLeaf room[kRoomLeaves];

    // Reads piece k from now on; false where integrating it again failed.
    bool enter(uint64_t k)
    {
        piece = k;
        const CdfPiece* pc = &plan->pieces[k];
        if (pc->leafCount > 0) {
            leaves = plan->leaves + pc->firstLeaf;
            count = pc->leafCount;
            return true;
        }
        if (roomPiece != k) {
            CdfPieceStatus s;
            const uint32_t n = kernelEstCdfPieceLeaves(plan, k, room, kRoomLeaves, stop, ctx, &s);
            if (s != CdfPieceDone) {
                status = s;
                return false;
            }
            roomPiece = k;
            roomCount = n <= kRoomLeaves ? n : 0;
        }
        leaves = room;
        count = roomCount;
        return true;
    }

    // Whether F(x) / mass >= p, x inside the piece entered; false once a
    // read-off fails (status says why).
    bool reaches(double x, double p)
    {
        if (count > 0)
            return kernelEstCdfPieceAt(plan, piece, leaves, count, x) / mass >= p;
        CdfPieceStatus s;
        const double F = kernelEstCdfAt(plan, x, stop, ctx, &s);
        if (s != CdfPieceDone) {
            status = s;
            return false;
        }
        return F / mass >= p;
    }
};

// inf {x : F(x) / mass >= p} for one p in (0, 1), by a search whose every
// step asks only whether F / mass reaches p at a point fixed by the answers
// before it: first the piece, over the pieces' upper ends b_k (the sum of
// the pieces up to k, which the read-off gives at b_k, or just below it
// where b_k is ub and F jumps to 1), then inside it by halving [a_k, b_k]
// until it is tol wide or holds no double between its ends (so that ub
// itself is never read: where F / mass reaches p only by the jump, the
// answer is ub). The answer is the upper end of the last bracket. Two p < p'
// take the same steps until the first point where the answers differ, and
// there only p can reach and p' not, so p's answer lies at or below that
// point and p''s above: the answers are non-decreasing in p whatever F's
// rounding, flat stretches and wobbles by an ulp included. Where F / mass
// passes p at no piece's end (a p above the mass that F holds over mass,
// unnormalised), there is no such x: NaN, not the jump to 1 at ub that
// ravlo's F takes there, which holds no density.
double boundedQuantile(BoundedFn* f, double p, double tol)
{
    const KernelEstCdfPlan* plan = f->plan;
    uint64_t below = 0, above = plan->nPieces + 1; // in pieces + 1: 0 stands for none
    while (above - below > 1) {
        const uint64_t mid = below + (above - below) / 2;
        const CdfPiece* piece = &plan->pieces[mid - 1];
        if ((piece->before + piece->value) / f->mass >= p)
            above = mid;
        else
            below = mid;
    }
    if (above == plan->nPieces + 1)
        return kQuantileNaN;
    // Below a_k, F is that of b_(k-1) (the same sum; or 0 below the first
    // piece), which does not reach p.
    if (!f->enter(above - 1))
        return kQuantileNaN;
    const CdfPiece* piece = &plan->pieces[above - 1];
    double lo = piece->a, up = piece->b;
    while (up - lo > tol) {
        const double mid = lo + (up - lo) * 0.5;
        if (!(lo < mid && mid < up))
            break;
        if (f->reaches(mid, p))
            up = mid;
        else
            lo = mid;
        if (f->status != CdfPieceDone)
            return kQuantileNaN;
    }
    return up;
}

} // namespace

EstimateOutcome boundedQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                 StopFn stop, void* ctx)
{
    const KernelEstCdfPlan* plan = &job->cdf;
    const QuantileEnds ends = boundedEnds(plan);
    const double tol = kQuantileTolerance * std::fabs(plan->param.h);
    BoundedFn f;
    f.plan = plan;
    f.mass = mass;
    f.stop = stop;
    f.ctx = ctx;
    f.status = CdfPieceDone;
    f.piece = plan->nPieces;
    f.leaves = nullptr;
    f.count = 0;
    f.roomPiece = plan->nPieces;
    f.roomCount = 0;
    const bool bad = plan->firstBad < plan->nPieces;
    // p = 1 has its end where F / mass reaches 1 over the pieces, and no
    // quantile where it does not (below a mass of 1, unnormalised).
    const CdfPiece* last = plan->nPieces > 0 ? &plan->pieces[plan->nPieces - 1] : nullptr;
    const bool wholeReached = plan->degenerate || bad || (last != nullptr && (last->before + last->value) / mass >= 1);
    for (uint32_t j = 0; j < m; ++j) {
        if (j % kBoundedChunk == 0 && asked(stop, ctx))
            return EstimateStopped;
        if (p[j] == 0) {
            q[j] = ends.lo;
        } else if (p[j] == 1) {
            q[j] = wholeReached ? ends.hi : kQuantileNaN;
        } else if (!(p[j] > 0 && p[j] < 1)) {
            q[j] = kQuantileNaN;
        } else if (plan->degenerate) {
            q[j] = kQuantileNaN;
            return EstimateMissed;
        } else if (bad) {
            // The sums of the pieces from the first bad one on are not formed.
            q[j] = kQuantileNaN;
            return estimateOutcomeOf(static_cast<CdfPieceStatus>(plan->pieces[plan->firstBad].status));
        } else {
            q[j] = boundedQuantile(&f, p[j], tol);
            if (f.status != CdfPieceDone)
                return estimateOutcomeOf(f.status);
        }
    }
    return EstimateDone;
}
