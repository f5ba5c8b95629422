// The quantiles of the unbounded distribution function by a search over
// its exact sums alone: the straightforward search, and the reference of the
// indexed one (quantile_indexed.cpp).
#include "estimation/quantile_search.h"

#include <cmath>
#include <limits>

namespace {

// Quantiles of the unbounded one sought side by side: each round evaluates
// the distribution function at one point of each that is not yet found, in
// one call over the sample (estimateRange reads the sample once for a chunk
// of points).
const uint32_t kUnboundedBlock = 128;

// The most nodes of the coarse grid that brackets every p of a call at
// first (see exactQuantiles).
const uint32_t kMaxCoarse = 512;

// One p's search: the bracket klo < khi of grid indices with F / mass below
// p at klo (rlo = F / mass - p < 0) and not at khi (rhi >= 0), rlo and rhi
// as regula falsi weighs them; the next index to evaluate; the side the last
// evaluation moved.
struct Search {
    uint64_t klo, khi;
    double rlo, rhi;
    uint64_t next;
    double width1, width2, width3; // the bracket's width before each of the last three rounds
    int lastSide;                  // -1 klo moved, +1 khi moved, 0 neither yet
    int rounds;
    uint32_t j; // the index of its p
};

// The next index inside (klo, khi): regula falsi, rounded to the grid; a
// bisection where the bracket did not halve in the last three rounds. (With
// regula falsi one side may stay while the other closes in on the root, so
// a bracket that does not halve for two rounds is no sign of trouble.)
uint64_t nextIndex(const Search* s)
{
    const uint64_t width = s->khi - s->klo; // at least 2
    uint64_t k;
    if (static_cast<double>(width) > 0.5 * s->width3)
        k = s->klo + width / 2;
    else
        k = movedUp(s->klo, std::floor(static_cast<double>(width) * (-s->rlo / (s->rhi - s->rlo)) + 0.5), s->khi);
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
    const double width = static_cast<double>(s->khi - s->klo);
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

} // namespace

EstimateOutcome exactQuantiles(const EstimateJob* job, double mass, const double* p, double* q, uint32_t m, StopFn stop,
                               void* ctx)
{
    const QuantileLayout layout = quantileLayout(&job->param);
    const QuantileEnds ends = layout.ends;
    const QuantileGrid grid = layout.grid;
    const bool usable = layout.usable;
    // The coarse grid: nodes at indices floor(K i / G), i in [0, G], and F
    // at each, one call for all.
    const uint32_t G = m + 4 < kMaxCoarse ? m + 4 : kMaxCoarse;
    uint64_t ck[kMaxCoarse + 1];
    double cx[kMaxCoarse + 1], cr[kMaxCoarse + 1];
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
                q[j] = kQuantileNaN;
            } else {
                s[active++].j = j;
            }
        }
        if (active > 0 && !coarseDone) {
            // floor(K i / G), as (K / G) i + floor((K mod G) i / G), which
            // does not overflow.
            for (uint32_t i = 0; i <= G; ++i) {
                ck[i] = grid.K / G * i + grid.K % G * i / G;
                cx[i] = grid.at(ck[i]);
            }
            const EstimateOutcome o = quantileValues(job, cx, cr, G + 1, stop, ctx);
            if (o != EstimateDone)
                return o;
            for (uint32_t i = 0; i <= G; ++i)
                cr[i] = cr[i] / mass;
            coarseDone = true;
        }
        // Each p's first bracket: the coarse nodes i - 1, i with i the
        // least that reaches p. The first node lies below the sample's
        // reach, where F = 0, unless that reach is cut at the largest
        // double: there F may reach p at the first node already, the least
        // point there is.
        uint32_t searching = 0;
        for (uint32_t a = 0; a < active; ++a) {
            Search t = s[a];
            const double pj = p[t.j];
            uint32_t below = 0, above = G + 1;
            if (cr[0] >= pj)
                above = 0;
            while (above - below > 1) {
                const uint32_t mid = below + (above - below) / 2;
                if (cr[mid] >= pj)
                    above = mid;
                else
                    below = mid;
            }
            if (above == G + 1) {
                // F / mass does not reach p at the last point: no such x,
                // unless that point is stopped at the largest double short
                // of the sample's reach and F's whole sum, 1, over mass
                // reaches p. Then F reaches p only beyond the doubles, where
                // p = 1's end lies: that end (the largest double or Inf), so
                // that q stays non-decreasing up to p = 1.
                q[t.j] = layout.shortAbove && cr[G] < pj && 1 / mass >= pj ? ends.hi : kQuantileNaN;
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
            const EstimateOutcome o = quantileValues(job, x, F, searching, stop, ctx);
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
