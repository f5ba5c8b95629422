#include "estimation/quantile.h"

#include <algorithm>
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
            return estimateOutcomeOf(static_cast<CdfPieceStatus>(plan->pieces[plan->firstBad].status));
        } else {
            q[j] = boundedQuantile(&f, p[j], tol, ends.hi);
            if (f.status != CdfPieceDone)
                return estimateOutcomeOf(f.status);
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
    local.mode = UnboundedDistribution;
    local.x = x;
    local.m = count;
    local.out = out;
    return estimateRange(&local, 0, count, stop, ctx);
}

// The grid of the unbounded function's quantiles and the ends p = 0 and 1
// give, from the reach of the values that count: a value of weight 0 adds
// exactly 0 to every sum, as if it were not there.
struct Layout {
    Ends ends;
    Grid grid;
    bool usable; // false: nothing to invert
};

Layout layoutOf(const KernelEstParam* par)
{
    const double H = std::fabs(par->h);
    double xMin = kNaN, xMax = kNaN;
    for (uint32_t i = 0; i < par->nData; ++i) {
        if (par->wt.w != nullptr && !(par->wt.w[i] > 0))
            continue;
        xMin = std::isnan(xMin) ? par->data[i] : std::fmin(xMin, par->data[i]);
        xMax = std::isnan(xMax) ? par->data[i] : std::fmax(xMax, par->data[i]);
    }
    Layout l;
    l.ends = {xMin - kPdfReach * H, xMax + kPdfReach * H};
    l.grid = {xMin - kCdfReach * H, kQuantileTolerance * H, 0};
    const double span = (xMax + kCdfReach * H) - l.grid.lo;
    // Nothing to invert where the sample or the bandwidth leaves no finite
    // span (an empty sample, a zero or non-finite bandwidth or value).
    l.usable = std::isfinite(span) && span > 0 && l.grid.delta > 0 && std::isfinite(l.grid.delta) &&
               span / H <= kQuantileSpanLimit;
    if (l.usable) {
        l.grid.delta = std::fmax(l.grid.delta, span * 0x1p-52);
        l.grid.K = std::ceil(span / l.grid.delta);
    }
    return l;
}

EstimateOutcome unboundedQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                   StopFn stop, void* ctx)
{
    const Layout layout = layoutOf(&job->param);
    const Ends ends = layout.ends;
    const Grid grid = layout.grid;
    const bool usable = layout.usable;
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

// The indexed search. The answer is the one the search above finds, the
// least grid index k with F(x_k) / mass >= p (F is non-decreasing along the
// grid, so that k is the only bracket k - 1, k), but it is found by
// evaluating F exactly where it most likely lies: each round evaluates F at
// a pair k - 1, k of each p still sought (in one call for a block of
// them), and a pair that brackets p gives its answer. The first pair comes
// from a close approximation of F (the cells below), which is off by less
// than a grid step for almost every p, so that most answers take one
// round; a pair that misses moves its bracket and the next pair is placed
// by the slope F showed across the pair (or the cell's, where F is flat
// over it), with halving where that does not halve the bracket.

// The approximation: F's sum over one cell of the lattice c_i = origin +
// i H (H = |h|, origin the grid's first point), |x - c_i| <= H / 2, as the
// power series sum_j a_j t^j in t = (x - c_i) / H. Each term Phi(u + t) of a
// value within kCellReach bandwidths of c_i (u = (c_i - X) / H) has the
// Taylor series sum_j Phi^(j)(u) t^j / j!, with Phi^(j)(u) = (-1)^(j-1)
// He_(j-1)(u) phi(u) (He the Hermite polynomials); the values below that
// reach add their weights (their terms are exactly 1 over the whole cell,
// kCdfReach), those above nothing. By Cramer's bound |He_n(u)| phi(u) <=
// 1.0865 sqrt(n!) / sqrt(2 pi) (Abramowitz and Stegun 22.14.17), a term of
// the series beyond j = kSeries is at most 0.44 2^-j / sqrt(j) / sqrt(j!)
// times the value's weight, below 10^-16 for j > kSeries: the series is
// exact to the rounding of its sums, far inside the grid's step (F changes
// by f(x) 10^-10 H per step, about 10^-11 of F at the centre of a sample).
const int kSeries = 20;
const double kCellReach = kCdfReach + 0.5;
// Cells kept for the next p: probabilities given in increasing order find
// theirs among the last few.
const int kCells = 8;
// Pairs evaluated in one call (two points each).
const uint32_t kPairs = 64;

struct Cell {
    double index;
    double a[kSeries + 1];
};

// Sums a[j] of the cell at c = origin + index * H over the index's values:
// a[0] by Neumaier's compensated summation (Z. angew. Math. Mech. 54, 1974),
// its part below the reach from ix->below.
void formCell(const QuantileIndex* ix, double origin, double H, double index, Cell* cell)
{
    const double c = origin + index * H;
    const double* lo = std::lower_bound(ix->x, ix->x + ix->n, c - kCellReach * H);
    const double* hi = std::upper_bound(lo, ix->x + ix->n, c + kCellReach * H);
    const uint32_t i0 = static_cast<uint32_t>(lo - ix->x), i1 = static_cast<uint32_t>(hi - ix->x);
    double acc[kSeries + 1] = {};
    double s = ix->below != nullptr ? ix->below[i0] : static_cast<double>(i0), comp = 0;
    for (uint32_t i = i0; i < i1; ++i) {
        const double u = (c - ix->x[i]) / H;
        const double w = ix->w != nullptr ? ix->w[i] : 1;
        const double t = w * gaussCdf(u);
        const double sum = s + t;
        comp += std::fabs(s) >= std::fabs(t) ? (s - sum) + t : (t - sum) + s;
        s = sum;
        // G_k = (-1)^k He_k(u): G_0 = 1, G_1 = -u, G_(k+1) = -u G_k - k G_(k-1).
        const double e = w * gaussPdf(u);
        double g0 = 1, g1 = -u;
        acc[1] += e;
        for (int j = 2; j <= kSeries; ++j) {
            acc[j] += g1 * e;
            const double g2 = -u * g1 - (j - 1) * g0;
            g0 = g1;
            g1 = g2;
        }
    }
    cell->index = index;
    cell->a[0] = s + comp;
    double factorial = 1;
    for (int j = 1; j <= kSeries; ++j) {
        factorial *= j;
        cell->a[j] = acc[j] / factorial;
    }
}

double cellValue(const Cell* cell, double t)
{
    double v = cell->a[kSeries];
    for (int j = kSeries - 1; j >= 0; --j)
        v = v * t + cell->a[j];
    return v;
}

double cellSlope(const Cell* cell, double t)
{
    double v = kSeries * cell->a[kSeries];
    for (int j = kSeries - 1; j >= 1; --j)
        v = v * t + j * cell->a[j];
    return v;
}

// The cells of one search, the last kCells formed.
struct Cells {
    const QuantileIndex* ix;
    double origin, H, last; // last: the greatest index, the cell of the grid's end
    Cell cell[kCells];
    int count, next;

    const Cell* get(double index)
    {
        for (int k = 0; k < count; ++k)
            if (cell[k].index == index)
                return &cell[k];
        Cell* c = &cell[next];
        next = (next + 1) % kCells;
        count = count < kCells ? count + 1 : kCells;
        formCell(ix, origin, H, index, c);
        return c;
    }

    // Where the approximation reaches T (in the units of F's sum), and its
    // slope there (per unit of x): from the cell of the value at which the
    // weights reach T, cell by cell towards T, then by Newton's method with
    // bisection inside the cell.
    void predict(double T, double* x, double* slope)
    {
        uint32_t i;
        if (ix->below != nullptr)
            i = static_cast<uint32_t>(std::lower_bound(ix->below + 1, ix->below + ix->n + 1, T) - (ix->below + 1));
        else
            i = T > 0 ? static_cast<uint32_t>(std::fmin(std::ceil(T) - 1, ix->n - 1.0)) : 0;
        i = i < ix->n ? i : ix->n - 1;
        double index = std::floor((ix->x[i] - origin) / H + 0.5);
        index = std::fmin(std::fmax(index, 0), last);
        const Cell* c = get(index);
        int dir = 0;
        // (The walk moves one way only, so it ends; a T that falls between
        // two cells' values at their common end, by their rounding, takes
        // the end.)
        for (;;) {
            if (dir >= 0 && index < last && cellValue(c, 0.5) < T) {
                dir = 1;
                c = get(++index);
            } else if (dir <= 0 && index > 0 && cellValue(c, -0.5) > T) {
                dir = -1;
                c = get(--index);
            } else {
                break;
            }
        }
        double tl = -0.5, th = 0.5, t;
        if (!(cellValue(c, tl) < T)) {
            t = tl;
        } else if (!(cellValue(c, th) > T)) {
            t = th;
        } else {
            t = 0;
            for (int it = 0; it < 60; ++it) {
                const double g = cellValue(c, t) - T;
                if (g < 0)
                    tl = t;
                else
                    th = t;
                double tn = t - g / cellSlope(c, t);
                if (!(tn > tl && tn < th))
                    tn = tl + (th - tl) * 0.5;
                if (std::fabs(tn - t) <= 0x1p-50)
                    break;
                t = tn;
            }
        }
        *x = origin + index * H + t * H;
        *slope = cellSlope(c, t) / H;
    }
};

// One p's pairs: the bracket klo < khi (F / mass below p at klo, not at
// khi), the pair's upper index a, the approximation's slope per step in
// units of F / mass, and while one end of the bracket is still the grid's
// (loFound, hiFound: not), the last stride towards it.
struct Pair {
    double klo, khi, a, slope, stride;
    double width1, width2; // the bracket's width before each of the last two rounds in a found bracket
    bool loFound, hiFound;
    int rounds;
    uint32_t j;
};

// The next pair's index from the values r_b, r_a of F / mass - p at a - 1
// and a: where the line through them reaches 0 (through r_a with the
// approximation's slope, where F is flat across the pair). Towards an end
// of the bracket that is still the grid's, a stride at least twice the last
// (the line misses where F is flat beyond the pair, as in the tails, where
// F is exactly 0 or its whole sum over many steps), so that the other end
// is found in a number of rounds logarithmic in its distance; inside a
// found bracket, its middle where F is flat across the pair or the bracket
// did not halve in the last two rounds.
double nextPair(Pair* s, double rb, double ra, double p)
{
    const double width = s->khi - s->klo;
    const bool flat = !(ra - rb > 0);
    const double slope = flat ? s->slope : ra - rb;
    double k;
    if (ra < 0)
        k = s->a + std::ceil(-ra / slope);
    else
        k = std::ceil((s->a - 1) - rb / slope);
    // Where F is flat across the pair, it is flat over about the steps its
    // rounding (an ulp of p) takes at the approximation's slope. (Every
    // index is a whole number.)
    const double first = flat ? std::ceil(std::fmin(p * 0x1p-53 / s->slope, width)) : 1;
    if (ra < 0 && !s->hiFound) {
        const double step = std::fmax(std::fmax(k - s->a, 2 * s->stride), first);
        s->stride = step;
        k = s->a + step;
    } else if (ra >= 0 && !s->loFound) {
        const double step = std::fmax(std::fmax((s->a - 1) - k, 2 * s->stride), first - 1);
        s->stride = std::fmax(step, 1);
        k = (s->a - 1) - step;
    } else if (flat || (s->rounds >= 2 && width > 0.5 * s->width2)) {
        k = s->klo + std::ceil(width * 0.5);
    }
    if (!(k > s->klo))
        k = s->klo + 1;
    if (!(k <= s->khi))
        k = s->khi;
    return k;
}

EstimateOutcome indexedQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                 StopFn stop, void* ctx)
{
    const QuantileIndex* ix = &job->quantiles;
    const KernelEstParam* par = &job->param;
    // The layout as the index was built on (only a usable one is indexed),
    // not a pass over the sample again for every range of probabilities.
    const Layout layout = {{ix->endLo, ix->endHi}, {ix->gridLo, ix->gridDelta, ix->gridK}, true};
    const Grid grid = layout.grid;
    const double H = std::fabs(par->h);
    const double divisor = par->wt.w != nullptr ? par->wt.sum : static_cast<double>(par->nData);
    Cells cells;
    cells.ix = ix;
    cells.origin = grid.lo;
    cells.H = H;
    cells.last = std::ceil((grid.at(grid.K) - grid.lo) / H);
    cells.count = 0;
    cells.next = 0;
    Pair s[kPairs];
    double x[2 * kPairs], F[2 * kPairs];
    for (uint32_t j0 = 0; j0 < m; j0 += kPairs) {
        const uint32_t end = m - j0 < kPairs ? m : j0 + kPairs;
        uint32_t active = 0;
        for (uint32_t j = j0; j < end; ++j) {
            if (p[j] == 0) {
                q[j] = layout.ends.lo;
            } else if (p[j] == 1) {
                q[j] = layout.ends.hi;
            } else if (!(p[j] > 0 && p[j] < 1) || !layout.usable) {
                q[j] = kNaN;
            } else if (ix->first / mass >= p[j]) {
                q[j] = grid.at(0);
            } else if (!(ix->last / mass >= p[j])) {
                q[j] = layout.ends.hi; // F / mass does not reach p
            } else {
                Pair t;
                t.j = j;
                t.klo = 0;
                t.khi = grid.K;
                double at, slope;
                cells.predict(p[j] * mass * divisor, &at, &slope);
                t.a = std::ceil((at - grid.lo) / grid.delta);
                t.a = std::fmin(std::fmax(t.a, 1), grid.K);
                t.slope = slope * grid.delta / (divisor * mass);
                t.width1 = std::numeric_limits<double>::infinity();
                t.width2 = t.width1;
                t.stride = 0;
                t.loFound = false;
                t.hiFound = false;
                t.rounds = 0;
                s[active++] = t;
            }
        }
        while (active > 0) {
            for (uint32_t a = 0; a < active; ++a) {
                x[2 * a] = grid.at(s[a].a - 1);
                x[2 * a + 1] = grid.at(s[a].a);
            }
            const EstimateOutcome o = evaluate(job, x, F, 2 * active, stop, ctx);
            if (o != EstimateDone)
                return o;
            uint32_t left = 0;
            for (uint32_t a = 0; a < active; ++a) {
                Pair t = s[a];
                const double pj = p[t.j];
                const double rb = F[2 * a] / mass - pj, ra = F[2 * a + 1] / mass - pj;
                if (ra >= 0 && rb < 0) {
                    q[t.j] = grid.at(t.a);
                    continue;
                }
                const double width = t.khi - t.klo;
                const bool found = t.loFound && t.hiFound;
                if (ra >= 0) {
                    t.khi = rb >= 0 ? t.a - 1 : t.a;
                    t.hiFound = true;
                } else {
                    t.klo = t.a;
                    t.loFound = true;
                }
                ++t.rounds;
                if (t.khi - t.klo <= 1 || t.rounds >= kMaxRounds) {
                    q[t.j] = grid.at(t.khi);
                    continue;
                }
                t.width2 = found ? t.width1 : std::numeric_limits<double>::infinity();
                t.width1 = found ? width : std::numeric_limits<double>::infinity();
                t.a = nextPair(&t, rb, ra, pj);
                s[left++] = t;
            }
            active = left;
        }
    }
    return EstimateDone;
}

// A value and its weight, to sort by value.
struct Weighted {
    double x, w;
};

bool byValue(const Weighted& a, const Weighted& b) { return a.x < b.x; }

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
    if (job->mode == UnboundedDistribution && divisible && job->quantiles.indexed)
        return indexedQuantiles(job, mass, p, q, m, stop, ctx);
    if (job->mode == UnboundedDistribution && divisible)
        return unboundedQuantiles(job, mass, p, q, m, stop, ctx);
    for (uint32_t j = 0; j < m; ++j)
        q[j] = kNaN;
    return EstimateDone;
}

bool estimateQuantileIndex(EstimateJob* job, AllocFn alloc, void* ctx)
{
    job->quantiles = QuantileIndex{};
    const KernelEstParam* par = &job->param;
    if (job->mode != UnboundedDistribution || !(par->h > 0 && par->h < kOpenBound))
        return true;
    const Layout layout = layoutOf(par);
    if (!layout.usable)
        return true;
    const double* w = par->wt.w;
    uint32_t kept = 0;
    for (uint32_t i = 0; i < par->nData; ++i) {
        if (w != nullptr && !(w[i] > 0))
            continue;
        if (!std::isfinite(par->data[i]))
            return true; // (a NaN is no value to sort)
        ++kept;
    }
    QuantileIndex ix = {};
    ix.n = kept;
    if (w == nullptr) {
        double* v = static_cast<double*>(alloc(sizeof(double) * kept, ctx));
        if (v == nullptr)
            return false;
        std::copy(par->data, par->data + kept, v);
        if (job->sort != nullptr)
            job->sort(v, kept, alloc, ctx, job->sortCtx);
        else
            std::sort(v, v + kept);
        ix.x = v;
    } else {
        Weighted* pairs = static_cast<Weighted*>(alloc(sizeof(Weighted) * kept, ctx));
        double* v = static_cast<double*>(alloc(sizeof(double) * (3 * static_cast<size_t>(kept) + 1), ctx));
        if (pairs == nullptr || v == nullptr)
            return false;
        uint32_t k = 0;
        for (uint32_t i = 0; i < par->nData; ++i)
            if (w[i] > 0)
                pairs[k++] = Weighted{par->data[i], w[i]};
        std::sort(pairs, pairs + kept, byValue);
        double* sw = v + kept;
        double* below = sw + kept;
        below[0] = 0;
        for (uint32_t i = 0; i < kept; ++i) {
            v[i] = pairs[i].x;
            sw[i] = pairs[i].w;
            below[i + 1] = below[i] + sw[i];
        }
        ix.x = v;
        ix.w = sw;
        ix.below = below;
    }
    const double ends[2] = {layout.grid.at(0), layout.grid.at(layout.grid.K)};
    double F[2];
    evaluate(job, ends, F, 2, nullptr, nullptr);
    ix.first = F[0];
    ix.last = F[1];
    ix.gridLo = layout.grid.lo;
    ix.gridDelta = layout.grid.delta;
    ix.gridK = layout.grid.K;
    ix.endLo = layout.ends.lo;
    ix.endHi = layout.ends.hi;
    ix.indexed = true;
    job->quantiles = ix;
    return true;
}

EstimateJob quantileJob(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m)
{
    EstimateJob j = *job;
    j.mode = UnboundedInverse;
    j.x = p;
    j.out = q;
    j.m = m;
    j.quantiles.mass = mass;
    return j;
}

EstimateOutcome estimateQuantileRange(const EstimateJob* job, uint32_t begin, uint32_t end, StopFn stop, void* ctx)
{
    EstimateJob dist = *job;
    dist.mode = UnboundedDistribution;
    return estimateQuantiles(&dist, job->quantiles.mass, job->x + begin, job->out + begin, end - begin, stop, ctx);
}
