#include "estimation/quantile.h"

#include <cmath>
#include <limits>

#include "estimation/bounds.h"
#include "estimation/gauss.h"

namespace {

const double kNaN = std::numeric_limits<double>::quiet_NaN();

// Quantiles are found to within this many bandwidths (or the spacing of
// the doubles, where that is coarser): the bandwidth is the scale on which
// the estimate's distribution function changes, and the rules' bandwidths
// lie below the spread of the data, so this is within 1e-10 of the data's
// scale.
const double kQuantileTolerance = 1e-10;

// Quantiles of the bounded distribution function found between two calls of
// stop (the read-offs ask it only where they integrate a piece again).
const uint32_t kBoundedChunk = 64;

// Quantiles of the unbounded one sought side by side: each round evaluates
// the distribution function at one point of each that is not yet found, in
// one call over the sample (estimateRange reads the sample once for a chunk
// of points).
const uint32_t kUnboundedBlock = 128;

// The most nodes of the coarse grid that brackets every p of a call at
// first (see unboundedQuantiles).
const uint32_t kMaxCoarse = 512;

// The rounds one quantile of the unbounded function may take. The bracket
// halves at least once in every four rounds (nextIndex), and the grid has at
// most 2^52 + 1 points, so 4 * 53 rounds always suffice; the limit only
// guards against a function that gives NaN.
const int kMaxRounds = 256;

EstimateOutcome outcomeOf(CdfPieceStatus s)
{
    switch (s) {
    case CdfPieceDone: return EstimateDone;
    case CdfPieceStopped: return EstimateStopped;
    case CdfPieceUnresolvable: return EstimateUnresolvable;
    default: return EstimateMissed;
    }
}

bool asked(StopFn stop, void* ctx) { return stop != nullptr && stop(ctx); }

// The ends a p of 0 and of 1 give: the support's ends, or on an open side
// the point beyond which the density is exactly 0 and the distribution
// function constant.
struct Ends {
    double lo, hi;
};

// The bounded distribution function's ends: where a side is open (an
// infinite bound, kOpenBound here) the outer end of the plan's outermost
// piece, which the layout puts kPdfReach bandwidths beyond the sample.
Ends boundedEnds(const KernelEstCdfPlan* plan)
{
    // (No pieces, as for a degenerate record: no reach, NaN.)
    Ends e = {plan->param.lb, plan->param.ub};
    if (e.lo == -kOpenBound)
        e.lo = plan->nPieces > 0 ? plan->pieces[0].a : kNaN;
    if (e.hi == kOpenBound)
        e.hi = plan->nPieces > 0 ? plan->pieces[plan->nPieces - 1].b : kNaN;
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
// passes p at no piece's end, the answer is hi.
double boundedQuantile(BoundedFn* f, double p, double tol, double hi)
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
        return hi;
    // Below a_k, F is that of b_(k-1) (the same sum; or 0 below the first
    // piece), which does not reach p.
    if (!f->enter(above - 1))
        return kNaN;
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
            return kNaN;
    }
    return up;
}

EstimateOutcome boundedQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                 StopFn stop, void* ctx)
{
    const KernelEstCdfPlan* plan = &job->cdf;
    const Ends ends = boundedEnds(plan);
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
    for (uint32_t j = 0; j < m; ++j) {
        if (j % kBoundedChunk == 0 && asked(stop, ctx))
            return EstimateStopped;
        if (p[j] == 0) {
            q[j] = ends.lo;
        } else if (p[j] == 1) {
            q[j] = ends.hi;
        } else if (!(p[j] > 0 && p[j] < 1)) {
            q[j] = kNaN;
        } else if (plan->degenerate) {
            q[j] = kNaN;
            return EstimateMissed;
        } else if (bad) {
            // The sums of the pieces from the first bad one on are not formed.
            q[j] = kNaN;
            return outcomeOf(static_cast<CdfPieceStatus>(plan->pieces[plan->firstBad].status));
        } else {
            q[j] = boundedQuantile(&f, p[j], tol, ends.hi);
            if (f.status != CdfPieceDone)
                return outcomeOf(f.status);
        }
    }
    return EstimateDone;
}

// The unbounded distribution function is an exact sum over the sample at
// each point, n terms, so its quantiles are sought side by side, one
// evaluation of each per round in one call, and by interpolation rather than
// halving. The answers lie on a fixed grid x_k = lo + k * delta, k in [0,
// K], over [lo, hi] = [min X - kCdfReach h, max X + kCdfReach h], beyond
// which every term is exactly 0 or 1; delta is the tolerance (or larger,
// where the grid would pass 2^52 points). q is the least x_k with F(x_k) /
// mass >= p, found as the bracket k - 1, k with F / mass below p at k - 1
// and not at k. F is non-decreasing along the grid: each term
// Phi((x - X_i) / h), times its weight, is non-decreasing in x, and a sum in
// index order of non-decreasing terms is non-decreasing too, as rounding to
// nearest is monotonic (its rounding makes F flat, never fall). So the least
// such k is the only bracket, any bracketing search finds it, and it is
// non-decreasing in p: q is monotone in p, and at the left end of a flat
// stretch that sits at p's level.
struct Grid {
    double lo, delta, K;
    double at(double k) const { return k >= K ? lo + K * delta : lo + k * delta; }
};

// One p's search: the bracket klo < khi of grid indices with F / mass below
// p at klo (rlo = F / mass - p < 0) and not at khi (rhi >= 0), rlo and rhi
// as regula falsi weighs them; the next index to evaluate; the side the last
// evaluation moved.
struct Search {
    double klo, khi, rlo, rhi;
    double next;
    double width1, width2, width3; // the bracket's width before each of the last three rounds
    int lastSide;                  // -1 klo moved, +1 khi moved, 0 neither yet
    int rounds;
    uint32_t j; // the index of its p
};

// The next index inside (klo, khi): regula falsi, rounded to the grid; a
// bisection where the bracket did not halve in the last three rounds. (With
// regula falsi one side may stay while the other closes in on the root, so
// a bracket that does not halve for two rounds is no sign of trouble.)
double nextIndex(const Search* s)
{
    const double width = s->khi - s->klo;
    double k;
    if (width > 0.5 * s->width3) {
        k = s->klo + std::floor(width * 0.5);
    } else {
        k = s->klo + std::floor(width * (-s->rlo / (s->rhi - s->rlo)) + 0.5);
    }
    if (!(k > s->klo))
        k = s->klo + 1;
    if (!(k < s->khi))
        k = s->khi - 1;
    return k;
}

// Records F / mass - p = r at s->next, moving one side. Where the same side
// moves twice in a row, the value at the other is scaled down as Anderson
// and Bjorck do (A modified regula falsi, BIT 13, 1973: by 1 - r / r_old,
// or by 1/2 as in the Illinois rule where that is not positive), so that the
// other side moves too.
void update(Search* s, double r)
{
    const double width = s->khi - s->klo;
    if (r >= 0) {
        if (s->lastSide == 1) {
            const double g = 1 - r / s->rhi;
            s->rlo = s->rlo * (g > 0 ? g : 0.5);
        }
        s->khi = s->next;
        s->rhi = r;
        s->lastSide = 1;
    } else {
        // A NaN value moves the lower side: the search still ends.
        const double rr = r < 0 ? r : -0.0;
        if (s->lastSide == -1) {
            const double g = 1 - rr / s->rlo;
            s->rhi = s->rhi * (g > 0 ? g : 0.5);
        }
        s->klo = s->next;
        s->rlo = rr;
        s->lastSide = -1;
    }
    ++s->rounds;
    s->width3 = s->width2;
    s->width2 = s->width1;
    s->width1 = width;
}

// F at count points through the job's own path (a copy of it with these
// points), so that the values are those the job gives at these points.
EstimateOutcome evaluate(const EstimateJob* job, const double* x, double* out, uint32_t count, StopFn stop, void* ctx)
{
    EstimateJob local = *job;
    local.x = x;
    local.m = count;
    local.out = out;
    return estimateRange(&local, 0, count, stop, ctx);
}

EstimateOutcome unboundedQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                   StopFn stop, void* ctx)
{
    const KernelEstParam* par = &job->param;
    const double H = std::fabs(par->h);
    // The reach of the values that count: a value of weight 0 adds exactly
    // 0 to every sum, as if it were not there.
    double xMin = kNaN, xMax = kNaN;
    for (uint32_t i = 0; i < par->nData; ++i) {
        if (par->wt.w != nullptr && !(par->wt.w[i] > 0))
            continue;
        xMin = std::isnan(xMin) ? par->data[i] : std::fmin(xMin, par->data[i]);
        xMax = std::isnan(xMax) ? par->data[i] : std::fmax(xMax, par->data[i]);
    }
    const Ends ends = {xMin - kPdfReach * H, xMax + kPdfReach * H};
    Grid grid = {xMin - kCdfReach * H, kQuantileTolerance * H, 0};
    const double span = (xMax + kCdfReach * H) - grid.lo;
    // Nothing to invert where the sample or the bandwidth leaves no finite
    // span (an empty sample, a zero or non-finite bandwidth or value).
    const bool usable = std::isfinite(span) && span > 0 && grid.delta > 0 && std::isfinite(grid.delta);
    if (usable) {
        grid.delta = std::fmax(grid.delta, span * 0x1p-52);
        grid.K = std::ceil(span / grid.delta);
    }
    // The coarse grid: nodes at indices floor(K i / G), i in [0, G], and F
    // at each, one call for all.
    const uint32_t G = m + 4 < kMaxCoarse ? m + 4 : kMaxCoarse;
    double ck[kMaxCoarse + 1], cx[kMaxCoarse + 1], cr[kMaxCoarse + 1];
    bool coarseDone = false;

    Search s[kUnboundedBlock];
    double x[kUnboundedBlock], F[kUnboundedBlock];
    for (uint32_t j0 = 0; j0 < m; j0 += kUnboundedBlock) {
        const uint32_t end = m - j0 < kUnboundedBlock ? m : j0 + kUnboundedBlock;
        uint32_t active = 0;
        for (uint32_t j = j0; j < end; ++j) {
            if (p[j] == 0) {
                q[j] = ends.lo;
            } else if (p[j] == 1) {
                q[j] = ends.hi;
            } else if (!(p[j] > 0 && p[j] < 1) || !usable) {
                q[j] = kNaN;
            } else {
                s[active++].j = j;
            }
        }
        if (active > 0 && !coarseDone) {
            for (uint32_t i = 0; i <= G; ++i) {
                ck[i] = std::floor(grid.K * i / G);
                cx[i] = grid.at(ck[i]);
            }
            const EstimateOutcome o = evaluate(job, cx, cr, G + 1, stop, ctx);
            if (o != EstimateDone)
                return o;
            for (uint32_t i = 0; i <= G; ++i)
                cr[i] = cr[i] / mass;
            coarseDone = true;
        }
        // Each p's first bracket: the coarse nodes i - 1, i with i the
        // least that reaches p (the first node, below the sample's reach,
        // holds F = 0, which no p in (0, 1) reaches).
        uint32_t searching = 0;
        for (uint32_t a = 0; a < active; ++a) {
            Search t = s[a];
            const double pj = p[t.j];
            uint32_t below = 0, above = G + 1;
            while (above - below > 1) {
                const uint32_t mid = below + (above - below) / 2;
                if (cr[mid] >= pj)
                    above = mid;
                else
                    below = mid;
            }
            if (above == G + 1) {
                q[t.j] = ends.hi; // F / mass does not reach p
                continue;
            }
            if (above == 0) {
                q[t.j] = grid.at(0);
                continue;
            }
            t.klo = ck[above - 1];
            t.khi = ck[above];
            t.rlo = cr[above - 1] - pj;
            t.rhi = cr[above] - pj;
            t.width1 = std::numeric_limits<double>::infinity(); // no bisection in the first three rounds
            t.width2 = t.width1;
            t.width3 = t.width1;
            t.lastSide = 0;
            t.rounds = 0;
            if (t.khi - t.klo <= 1) {
                q[t.j] = grid.at(t.khi);
                continue;
            }
            s[searching++] = t;
        }
        // Rounds until every bracket is one grid step wide.
        while (searching > 0) {
            for (uint32_t a = 0; a < searching; ++a) {
                s[a].next = nextIndex(&s[a]);
                x[a] = grid.at(s[a].next);
            }
            const EstimateOutcome o = evaluate(job, x, F, searching, stop, ctx);
            if (o != EstimateDone)
                return o;
            uint32_t left = 0;
            for (uint32_t a = 0; a < searching; ++a) {
                update(&s[a], F[a] / mass - p[s[a].j]);
                if (s[a].khi - s[a].klo <= 1 || s[a].rounds >= kMaxRounds)
                    q[s[a].j] = grid.at(s[a].khi);
                else
                    s[left++] = s[a];
            }
            searching = left;
        }
    }
    return EstimateDone;
}

} // namespace

double estimateMass(const EstimateJob* job)
{
    if (job->mode == UnboundedDensity || job->mode == UnboundedDistribution)
        return 1;
    if (job->mode != BoundedDistribution)
        return kNaN;
    const KernelEstCdfPlan* plan = &job->cdf;
    if (plan->degenerate || plan->firstBad < plan->nPieces)
        return kNaN;
    if (plan->nPieces == 0)
        return 0;
    const CdfPiece* last = &plan->pieces[plan->nPieces - 1];
    return last->before + last->value;
}

EstimateOutcome estimateQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                  StopFn stop, void* ctx)
{
    const bool divisible = mass > 0 && mass < std::numeric_limits<double>::infinity();
    if (job->mode == BoundedDistribution && divisible)
        return boundedQuantiles(job, mass, p, q, m, stop, ctx);
    if (job->mode == UnboundedDistribution && divisible)
        return unboundedQuantiles(job, mass, p, q, m, stop, ctx);
    for (uint32_t j = 0; j < m; ++j)
        q[j] = kNaN;
    return EstimateDone;
}
