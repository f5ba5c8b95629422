// The quantiles of the unbounded distribution function through an index of
// its sample: the sorted values and a close approximation of F, confirmed
// with F's exact sums.
#include "estimation/quantile_search.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "estimation/gauss.h"

namespace {

// The indexed search. The answer is the one the exact search finds, the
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
// The widest span, and the farthest reach from 0, in bandwidths, whose
// cells are indexed: the indices stay below 2^50, and each of the two
// roundings of a centre origin + i H (its terms and the centre all within
// 2^50 H of 0) is at most 2^-53 of 2^50 H, an eighth of a cell. Farther from
// 0 the doubles are coarser than that: neighbouring cells would share a
// rounded centre, and the walk from cell to cell towards a p
// (Cells::predict) would take a step for each of a stretch of cells that
// all give the same value, 10^13 of them for one value at 1e13 and a
// bandwidth of 2^-52, 10^8 for one value at 1.4e248 and a bandwidth of
// 1.2e224. Such grids, and wider spans, are searched over the exact sums
// alone (the same points, which far out are the doubles themselves).
const double kIndexedSpan = 0x1p50;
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

// The cells of one search, the last capacity formed, kept in cell.
struct Cells {
    const QuantileIndex* ix;
    double origin, H, last; // last: the greatest index, the cell of the grid's end
    Cell* cell;
    int capacity;
    int count, next;

    const Cell* get(double index)
    {
        for (int k = 0; k < count; ++k)
            if (cell[k].index == index)
                return &cell[k];
        Cell* c = &cell[next];
        next = (next + 1) % capacity;
        count = count < capacity ? count + 1 : capacity;
        formCell(ix, origin, H, index, c);
        return c;
    }

    // The approximation of F's sum at x (within the grid's span): the
    // series of the cell whose centre is nearest.
    double at(double x)
    {
        const double index = std::fmin(std::fmax(std::floor((x - origin) / H + 0.5), 0), last);
        return cellValue(get(index), (x - (origin + index * H)) / H);
    }

    // Where the approximation reaches T (in the units of F's sum), and its
    // slope there (per bandwidth): from the cell of the value at which the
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
        *slope = cellSlope(c, t);
    }
};

// No series yet, room for capacity of them in store, on the cells of width
// H from the grid's start to the cell of its end.
Cells noCells(const QuantileIndex* ix, const QuantileGrid& grid, double H, Cell* store, int capacity)
{
    Cells cells;
    cells.ix = ix;
    cells.origin = grid.at(0);
    cells.H = H;
    cells.last = std::ceil((grid.at(grid.K) - grid.at(0)) / H);
    cells.cell = store;
    cells.capacity = capacity;
    cells.count = 0;
    cells.next = 0;
    return cells;
}

// One p's pairs: the bracket klo < khi (F / mass below p at klo, not at
// khi), the pair's upper index a, the approximation's slope per step in
// units of F / mass, and while one end of the bracket is still the grid's
// (loFound, hiFound: not), the last stride towards it.
struct Pair {
    uint64_t klo, khi, a;
    double slope, stride;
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
uint64_t nextPair(Pair* s, double rb, double ra, double p)
{
    const uint64_t width = s->khi - s->klo;
    const bool flat = !(ra - rb > 0);
    const double slope = flat ? s->slope : ra - rb;
    // The line's reach from the pair, in steps: up from a, or down from
    // a - 1 (ceil(a - 1 - rb / slope) is a - 1 - floor(rb / slope)).
    const double line = ra < 0 ? std::ceil(-ra / slope) : std::floor(rb / slope);
    // Where F is flat across the pair, it is flat over about the steps its
    // rounding (an ulp of p) takes at the approximation's slope.
    const double first = flat ? std::ceil(std::fmin(p * 0x1p-53 / s->slope, static_cast<double>(width))) : 1;
    uint64_t k;
    if (ra < 0 && !s->hiFound) {
        const double step = std::fmax(std::fmax(line, 2 * s->stride), first);
        s->stride = step;
        k = movedUp(s->a, step, s->khi);
    } else if (ra >= 0 && !s->loFound) {
        const double step = std::fmax(std::fmax(line, 2 * s->stride), first - 1);
        s->stride = std::fmax(step, 1);
        k = movedDown(s->a - 1, step, s->klo);
    } else if (flat || (s->rounds >= 2 && static_cast<double>(width) > 0.5 * s->width2)) {
        k = s->klo + (width - width / 2);
    } else {
        k = ra < 0 ? movedUp(s->a, line, s->khi) : movedDown(s->a - 1, line, s->klo);
    }
    if (!(k > s->klo))
        k = s->klo + 1;
    if (!(k <= s->khi))
        k = s->khi;
    return k;
}

// A value and its weight, to sort by value.
struct Weighted {
    double x, w;
};

bool byValue(const Weighted& a, const Weighted& b) { return a.x < b.x; }

} // namespace

EstimateOutcome indexedQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                 StopFn stop, void* ctx)
{
    const QuantileIndex* ix = &job->quantiles;
    const KernelEstParam* par = &job->param;
    // The layout as the index was built on (only a usable one is indexed),
    // not a pass over the sample again for every range of probabilities.
    const QuantileLayout layout = {{ix->endLo, ix->endHi}, {ix->grid, ix->gridBase, ix->gridK}, true, ix->shortAbove};
    const QuantileGrid grid = layout.grid;
    const double H = std::fabs(par->h);
    const double divisor = sampleMass(&par->wt, par->nData);
    Cell store[kCells];
    Cells cells = noCells(ix, grid, H, store, kCells);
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
                q[j] = kQuantileNaN;
            } else if (ix->first / mass >= p[j]) {
                q[j] = grid.at(0);
            } else if (!(ix->last / mass >= p[j])) {
                // No such x, or p = 1's end beyond the largest double (see
                // exactQuantiles).
                q[j] = layout.shortAbove && ix->last / mass < p[j] && 1 / mass >= p[j] ? layout.ends.hi : kQuantileNaN;
            } else {
                Pair t;
                t.j = j;
                t.klo = 0;
                t.khi = grid.K;
                double at, slope;
                cells.predict(p[j] * mass * divisor, &at, &slope);
                t.a = grid.above(at);
                t.a = t.a < 1 ? 1 : t.a;
                // Per step of the grid there (the points' spacing grows
                // with the doubles' beyond 2^53 steps from 0).
                // (The slope per bandwidth times the step in bandwidths: per
                // unit of x it overflows under a subnormal bandwidth.)
                t.slope = slope * ((grid.at(t.a) - grid.at(t.a - 1)) / H) / (divisor * mass);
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
            const EstimateOutcome o = quantileValues(job, x, F, 2 * active, stop, ctx);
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
                const double width = static_cast<double>(t.khi - t.klo);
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

namespace {

// Cells the approximation-only search keeps: its bisections share the first
// few levels of their trees (the same points for every p), and probabilities
// in increasing order the cells near their answers.
const int kSeriesCells = 128;

// Where the approximation of F stands in for F's exact sums: F within
// [kSeriesTrust, 1 - kSeriesTrust]. Its error, the rounding of its sums
// (about 1e-16 of F's whole sum), moves a level there by less than 1e-11
// of itself or of 1 - F, and the point where F reaches it by less than
// 1e-11 / u bandwidths (the density being about F u / h in a tail u
// bandwidths out): far inside a step of the grid. Nearer 0 or 1, where the
// rounding of the approximation is no longer small beside F or 1 - F (or,
// beyond kCellReach bandwidths of every value, where it is 0 or the whole
// sum), F's exact sums decide.
const double kSeriesTrust = 1e-4;

} // namespace

EstimateOutcome seriesQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m,
                                StopFn stop, void* ctx)
{
    const QuantileIndex* ix = &job->quantiles;
    const KernelEstParam* par = &job->param;
    const QuantileGrid grid = {ix->grid, ix->gridBase, ix->gridK};
    const double H = std::fabs(par->h);
    const double divisor = sampleMass(&par->wt, par->nData);
    Cell store[kSeriesCells];
    Cells cells = noCells(ix, grid, H, store, kSeriesCells);
    for (uint32_t j = 0; j < m; ++j) {
        if (stop != nullptr && j % kPairs == 0 && stop(ctx))
            return EstimateStopped;
        if (p[j] == 0) {
            q[j] = ix->endLo;
        } else if (p[j] == 1) {
            q[j] = ix->endHi;
        } else if (!(p[j] > 0 && p[j] < 1)) {
            q[j] = kQuantileNaN;
        } else if (ix->first / mass >= p[j]) {
            q[j] = grid.at(0);
        } else if (!(ix->last / mass >= p[j])) {
            // As indexedQuantiles.
            q[j] = ix->shortAbove && ix->last / mass < p[j] && 1 / mass >= p[j] ? ix->endHi : kQuantileNaN;
        } else {
            uint64_t lo = 0, hi = grid.K;
            while (hi - lo > 1) {
                const uint64_t mid = lo + (hi - lo) / 2;
                const double x = grid.at(mid);
                double F = cells.at(x) / divisor;
                if (!(F >= kSeriesTrust && F <= 1 - kSeriesTrust)) {
                    const EstimateOutcome o = quantileValues(job, &x, &F, 1, stop, ctx);
                    if (o != EstimateDone)
                        return o;
                }
                if (F / mass >= p[j])
                    hi = mid;
                else
                    lo = mid;
            }
            q[j] = grid.at(hi);
        }
    }
    return EstimateDone;
}

bool estimateQuantileIndex(EstimateJob* job, AllocFn alloc, void* ctx)
{
    job->quantiles = QuantileIndex{};
    const KernelEstParam* par = &job->param;
    if (job->mode != UnboundedDistribution || !(par->h > 0))
        return true;
    const QuantileLayout layout = quantileLayout(par);
    const double lo = layout.grid.at(0), hi = layout.grid.at(layout.grid.K);
    if (!layout.usable || !((hi - lo) / par->h <= kIndexedSpan) ||
        !(std::fmax(std::fabs(lo), std::fabs(hi)) / par->h <= kIndexedSpan))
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
    quantileValues(job, ends, F, 2, nullptr, nullptr);
    ix.first = F[0];
    ix.last = F[1];
    ix.grid = layout.grid.points;
    ix.gridBase = layout.grid.base;
    ix.gridK = layout.grid.K;
    ix.endLo = layout.ends.lo;
    ix.endHi = layout.ends.hi;
    ix.shortAbove = layout.shortAbove;
    ix.indexed = true;
    job->quantiles = ix;
    return true;
}
