#include "estimation/bound_cdf.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <limits>

#include "estimation/bound_term.h"
#include "estimation/cdf_readout.h"
#include "estimation/negligible.h"
#include "quadrature/adapt.h"
#include "quadrature/lobatto_tables.h"

namespace {

// Pieces are at most this many bandwidths wide where the density has mass:
// on the scale of the density's own structure, so that the rule's test,
// which compares rules of different orders on the same nodes, can see it.
// Measured on random samples (bench/accuracy.cpp: uniform, normal, half-
// normal, exponential, Weibull, beta, truncated normal, clustered; default
// and five times smaller bandwidths; n up to 1e4, each piece to its share of
// the tolerance, kinks split as below), the largest error was 3.3e-7 at one
// bandwidth, 3.7e-7 at two and 6.9e-7 at four; without the kinks split, 2.2e-5
// at one bandwidth, 7.4e-5 at two and 1.3e-4 at four, and an integral over
// [lb, x] in one piece was off by up to 5e-2. One bandwidth keeps the margin
// for samples the benchmark does not hold, at 13 evaluations a piece.
const double kPieceWidth = 1;

// Within this many bandwidths of a sample the density is cut into pieces of
// kPieceWidth; beyond it every kernel is below exp(-9^2/2) = 2.6e-18 of its
// peak, and the whole mass out there (at most 2 Phi(-9) = 2.3e-19 of each
// sample's, times the correction's factor, below 2000 for bounds at least a
// bandwidth apart) is below 1e-15: one piece each side holds it. (Between
// bounds closer than a bandwidth, where the factor can be larger, such a
// piece is narrower than a bandwidth anyway.)
const double kCoreReach = 9;

// Pieces farther from 0 than this many bandwidths are not integrated: the
// doubles there are more than 2^-4 bandwidths apart, and pieces of a
// bandwidth cannot be laid out of them. (The rule's nodes are not rounded to
// doubles, see pieceValues.)
const double kResolvable = 0x1p48;

// The smallest width of the bounds, in bandwidths, for which the corrected
// density is formed: the determinant of the moments is about w^4 / 79 (w^4/12
// times phi(0)^2), which stays a normal double, with room to spare, down to
// w = 1e-70 (1e-280 / 79 is far above 2.2e-308).
const double kNarrowestBounds = 1e-70;

// Where the density is clipped at 0 inside a piece (the correction turns it
// negative: near a bound with few samples) it has a kink there, which the
// rule's error estimate, made for smooth integrands, can misjudge: on three
// tight clusters 2.3 bandwidths from lb, the piece holding the kink was off
// by 1e-5, three times its share, its first estimate accepted under the
// relaxed tolerance of an error ratio that the kink made small. Such a piece
// is integrated again in this many equal parts, each judged on its own; the
// kink's part is 16 times narrower and its error some 256 times smaller.
const int kKinkParts = 16;

// Leaves a piece may keep (beyond this many it is integrated again for each
// point inside it): pieces of one bandwidth take one to a few.
const int kKeptLeaves = 32;

// Whether the doubles on [a, b] resolve a bandwidth (see kResolvable).
// Moment limits (lb - x)/h that overflow are another matter: they make the
// density itself NaN, and its integral misses the tolerance.
bool resolvable(double a, double b, const KernelEstParam* p)
{
    return std::fmax(std::fabs(a), std::fabs(b)) <= kResolvable * std::fabs(p->h);
}

// Emits the pieces of the record in increasing order; returns their count.
// The sorted sample falls into clusters, runs whose neighbours are at most
// 2 kCoreReach bandwidths apart. Each cluster's core, from kCoreReach
// bandwidths below its first sample to as far above its last, is cut into
// equal pieces of at most kPieceWidth; between two cores one piece holds the
// tails, or two where the gap is wider than 2 kPdfReach (in between, beyond
// kPdfReach of every sample, the density is exactly 0 and nothing is
// integrated); outside the first and last cores one tail piece each reaches
// kPdfReach. Everything is cut to [lb, ub]. A core the doubles cannot
// resolve is one piece, marked so.
// With countOnly, the pieces are counted and not emitted.
template <class Emit>
uint64_t layout(const KernelEstParam* p, bool countOnly, Emit emit)
{
    const double* X = p->data;
    const uint32_t n = p->nData;
    const double H = std::fabs(p->h);
    uint64_t count = 0;
    auto span = [&](double a, double b, bool core) {
        if (b < p->lb || a > p->ub)
            return;
        // Judged before the cut: a span narrower than the doubles around it
        // may round to nothing, and its mass must not vanish with it.
        // The cut is to the support and to the finite doubles: an open side,
        // or an end beyond the doubles where a bandwidth near the largest
        // double is added, ends at the largest double, beyond which no point
        // asks for the integral and the density's reach has passed anyway.
        const double lo0 = std::fmax(p->lb, -DBL_MAX), hi0 = std::fmin(p->ub, DBL_MAX);
        if (!resolvable(a, b, p)) {
            if (!countOnly)
                emit(count, std::fmax(a, lo0), std::fmin(b, hi0), CdfPieceUnresolvable);
            ++count;
            return;
        }
        a = std::fmax(a, lo0);
        b = std::fmin(b, hi0);
        if (!(a < b))
            return;
        // The doubles resolve a bandwidth here, so the ends a + w * j rise
        // strictly with j. Only for bandwidths near the largest double can
        // b - a overflow: the span is then cut in two or more, each narrower
        // than the largest double, at (1 - t) a + t b, which stays finite
        // and rises with t.
        const double width = b - a;
        const double wide = std::ceil(b / (kPieceWidth * H) - a / (kPieceWidth * H));
        const double k = width < INFINITY ? (core ? std::ceil(width / (kPieceWidth * H)) : 1) : std::fmax(wide, 2);
        if (countOnly) {
            count += static_cast<uint64_t>(k);
            return;
        }
        const double w = width / k;
        double lo = a;
        for (double j = 1; j <= k; ++j) {
            const double t = j / k;
            const double hi = j == k ? b : (width < INFINITY ? a + w * j : (1 - t) * a + t * b);
            emit(count++, lo, hi, CdfPieceOpen);
            lo = hi;
        }
    };
    const double core = kCoreReach * H;
    const double reach = kPdfReach * H;
    span(X[0] - reach, X[0] - core, false);
    uint32_t first = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (i + 1 < n && !(X[i + 1] - X[i] > 2 * core))
            continue;
        span(X[first] - core, X[i] + core, true);
        if (i + 1 == n)
            break;
        if (X[i + 1] - X[i] > 2 * reach) {
            span(X[i] + core, X[i] + reach, false);
            span(X[i + 1] - reach, X[i + 1] - core, false);
        } else {
            span(X[i] + core, X[i + 1] - core, false);
        }
        first = i + 1;
    }
    span(X[n - 1] + core, X[n - 1] + reach, false);
    return count;
}

// The integrand of one piece in its coordinate t: hh * f(a + hh * (t + 1)),
// f the corrected density. The point a + hh * (t + 1) is never rounded to a
// double: each distance to a sample is formed as (a - X) + hh * (t + 1), and
// the moments' limits likewise, so that a node is where the rule put it to
// within a rounding of a bandwidth however far from 0 the piece lies (a
// double x there may be 2^-48 of its size away), and the nodes stay inside
// the bounds. The sum runs over the sorted sample's window of samples within
// reach of the piece, outward from each node; the terms beyond reach,
// exactly 0, are not formed, nor (but by the reference sums) those too
// small to change the node's running sum (windowSum).
struct PieceIntegrand {
    const KernelEstCdfPlan* plan;
    double a, hh;
    uint32_t begin, end; // the window
    StopFn stop;
    void* ctx;
    bool stopped;
    bool clipped;      // a node's density was clipped at 0
    double scale;      // the values are multiplied by it: 1 for the plan's own pieces
    CdfSpanMemo* memo; // null, or the nodes already formed over this span
};

// A batch of nodes the memo keeps: the same count and the same bits of t.
const CdfSpanMemo::Batch* memoFind(const CdfSpanMemo* memo, const double* t, int count)
{
    for (int i = 0; i < memo->count; ++i) {
        const CdfSpanMemo::Batch& b = memo->batch[i];
        if (b.n == count && std::memcmp(b.t, t, sizeof(double) * static_cast<size_t>(count)) == 0)
            return &b;
    }
    return nullptr;
}

// Where a node's sum starts: the first index of the window whose sample is
// at or above the node, distance (a - X) + e <= 0 (the sample is sorted and
// rounding is monotonic, so the distance falls as the index rises); end
// where every sample lies below the node.
uint32_t nodeSplit(const double* X, uint32_t begin, uint32_t end, double a, double e)
{
    while (begin < end) {
        const uint32_t mid = begin + (end - begin) / 2;
        if ((a - X[mid]) + e > 0)
            begin = mid + 1;
        else
            end = mid;
    }
    return begin;
}

// One node's sum over the window X[begin, end), outward from the node: the
// samples at or above it in increasing order, then those below it in
// decreasing order, so that the largest terms come first on both sides and
// the sum is established before the tails are reached. On each side the
// distance only grows, so once a term lies beyond the cut (negligible.h) so
// does every later term of that side, and none is formed: each would leave
// the sum as it is. The terms have either sign: the cut taken from the sum
// holds while |s| stays in its binade or above, and is taken again where it
// falls below (and, as the sum grows, after chunks of terms, to tighten it).
// The plan that forms all sums the same terms in the same order, forming
// every one within kPdfReach bandwidths (windowSumReference).
// Weighted (W not null), each term is the weighted one (bound_term.h), and
// the cut allows for weights up to 2^wExp.
template <bool Weighted>
double windowSum(const double* X, const double* W, int wExp, uint32_t begin, uint32_t end, double a, double e, double h,
                 const BoundMoments& m)
{
    const double absH = std::fabs(h);
    const CorrectedTermBound b = correctedTermBound(m);
    const int c = Weighted ? wExp : 0;
    const uint32_t split = nodeSplit(X, begin, end, a, e);
    double s = 0;
    double reach = 0, floor = 0;
    uint32_t chunk = kFirstChunk, left = 0;
    auto recut = [&]() {
        const double cut = boundNegligibleCut(s, b.M, b.lnM, b.invDen, c);
        reach = cutDistance(cut, kPdfReach, absH);
        // Below this |s| the cut no longer holds.
        floor = cut < kPdfReach ? std::ldexp(1.0, sumBinade(s)) : 0;
        left = chunk;
        chunk = chunk < kMaxChunk ? 2 * chunk : kMaxChunk;
    };
    recut();
    for (uint32_t j = split; j < end; ++j) {
        const double d = (a - X[j]) + e;
        if (std::fabs(d) > reach)
            break;
        const double u = d / h;
        s = correctedTermOf<Weighted>(m, u, gaussPdf(u), W, j) + s;
        if (std::fabs(s) < floor || --left == 0)
            recut();
    }
    for (uint32_t j = split; j > begin; --j) {
        const double d = (a - X[j - 1]) + e;
        if (std::fabs(d) > reach)
            break;
        const double u = d / h;
        s = correctedTermOf<Weighted>(m, u, gaussPdf(u), W, j - 1) + s;
        if (std::fabs(s) < floor || --left == 0)
            recut();
    }
    return s;
}

// The straightforward sum of windowSum: the same terms in the same order,
// every one within kPdfReach bandwidths formed.
template <bool Weighted>
double windowSumReference(const double* X, const double* W, uint32_t begin, uint32_t end, double a, double e, double h,
                          const BoundMoments& m)
{
    const double reach = kPdfReach * std::fabs(h);
    const uint32_t split = nodeSplit(X, begin, end, a, e);
    double s = 0;
    for (uint32_t j = split; j < end; ++j) {
        const double d = (a - X[j]) + e;
        if (!(std::fabs(d) > reach)) {
            const double u = d / h;
            s = correctedTermOf<Weighted>(m, u, gaussPdf(u), W, j) + s;
        }
    }
    for (uint32_t j = split; j > begin; --j) {
        const double d = (a - X[j - 1]) + e;
        if (!(std::fabs(d) > reach)) {
            const double u = d / h;
            s = correctedTermOf<Weighted>(m, u, gaussPdf(u), W, j - 1) + s;
        }
    }
    return s;
}

// The sums of a batch's nodes, each on its own: node k's is s[k].
struct NodeSums {
    const double* X;
    const double* W; // the weights, null: unweighted
    int wExp;
    uint32_t begin, end;
    double a, h;
    const double* e;
    const BoundMoments* m;
    double* s;
};

} // namespace

void kernelEstCdfNodeSum(int k, void* arg)
{
    const NodeSums* n = static_cast<const NodeSums*>(arg);
    if (n->W != nullptr)
        n->s[k] = windowSum<true>(n->X, n->W, n->wExp, n->begin, n->end, n->a, n->e[k], n->h, n->m[k]);
    else
        n->s[k] = windowSum<false>(n->X, nullptr, 0, n->begin, n->end, n->a, n->e[k], n->h, n->m[k]);
}

void kernelEstCdfNodeSumReference(int k, void* arg)
{
    const NodeSums* n = static_cast<const NodeSums*>(arg);
    if (n->W != nullptr)
        n->s[k] = windowSumReference<true>(n->X, n->W, n->begin, n->end, n->a, n->e[k], n->h, n->m[k]);
    else
        n->s[k] = windowSumReference<false>(n->X, nullptr, n->begin, n->end, n->a, n->e[k], n->h, n->m[k]);
}

namespace {

void pieceValues(const double* t, double* y, int count, void* data)
{
    PieceIntegrand* c = static_cast<PieceIntegrand*>(data);
    if (c->stop != nullptr && (c->stopped || c->stop(c->ctx))) {
        // NaN, on which the rule gives up at once.
        c->stopped = true;
        for (int k = 0; k < count; ++k)
            y[k] = std::numeric_limits<double>::quiet_NaN();
        return;
    }
    if (c->memo != nullptr) {
        const CdfSpanMemo::Batch* kept = memoFind(c->memo, t, count);
        if (kept != nullptr) {
            for (int k = 0; k < count; ++k)
                y[k] = kept->raw[k] * c->scale;
            c->clipped = c->clipped || kept->clipped;
            return;
        }
    }
    const KernelEstParam* p = &c->plan->param;
    const double h = p->h;
    double e[kBoundBatch], s[kBoundBatch];
    BoundMoments m[kBoundBatch];
    for (int k = 0; k < count; ++k) {
        e[k] = c->hh * (t[k] + 1);
        m[k] = boundMoments(((p->lb - c->a) - e[k]) / h, ((p->ub - c->a) - e[k]) / h, p);
        s[k] = 0;
    }
    double rs[kBoundBatch];
    if (c->plan->fast != nullptr) {
        // The node as a double: within half an ulp of where the rule put it.
        for (int k = 0; k < count; ++k)
            rs[k] = c->plan->fast(c->plan->fastCtx, c->a + e[k], m[k].A2, m[k].A1, m[k].den);
    } else {
        const double* W = p->wt.w;
        NodeSums sums = {p->data, W, p->wt.exp, c->begin, c->end, c->a, h, e, m, s};
        if (c->plan->spread != nullptr)
            c->plan->spread(c->plan->spreadCtx, count, c->plan->nodeSum, &sums);
        else
            for (int k = 0; k < count; ++k)
                c->plan->nodeSum(k, &sums);
        // The sample's mass: n, or weighted the sum of the weights in the
        // sample's own order (before it was sorted).
        const double mass = sampleMass(&p->wt, p->nData);
        for (int k = 0; k < count; ++k)
            rs[k] = s[k] / (mass * h);
    }
    CdfSpanMemo* memo = c->memo;
    CdfSpanMemo::Batch* keep = memo != nullptr && memo->count < kSpanMemoBatches ? &memo->batch[memo->count++]
                                                                                 : nullptr;
    if (keep != nullptr) {
        keep->n = count;
        keep->clipped = false;
    }
    for (int k = 0; k < count; ++k) {
        const double r = rs[k];
        c->clipped = c->clipped || r < 0;
        const double raw = c->hh * (r < 0 ? +0.0 : r);
        y[k] = raw * c->scale;
        if (keep != nullptr) {
            keep->t[k] = t[k];
            keep->raw[k] = raw;
            keep->clipped = keep->clipped || r < 0;
        }
    }
}

// The sorted sample's values in [lo, hi], as [begin, end); none on the fast
// engine, which holds the sample by cell.
void sampleWindow(const KernelEstCdfPlan* plan, double lo, double hi, uint32_t* begin, uint32_t* end)
{
    if (plan->fast != nullptr)
        return;
    const double* X = plan->param.data;
    const uint32_t n = plan->param.nData;
    *begin = static_cast<uint32_t>(std::lower_bound(X, X + n, lo) - X);
    *end = static_cast<uint32_t>(std::upper_bound(X, X + n, hi) - X);
}

// The leaves of one integral, as the rule reports them, left to right: the
// running sum of their values, and the first kKeptLeaves of them.
struct Collected {
    double sum;
    uint32_t count;
    CdfLeaf leaf[kKeptLeaves];
};

// A leaf as the rule reports it, after the leaves whose values sum to before.
void setLeaf(CdfLeaf* l, double a, double b, const double* y, int count, double value, double before)
{
    l->ta = a;
    l->tb = b;
    l->before = before;
    l->value = value;
    l->count = count;
    for (int k = 0; k < count; ++k)
        l->y[k] = y[k];
}

void collectLeaf(double a, double b, const double* y, int count, double value, void* data)
{
    Collected* c = static_cast<Collected*>(data);
    if (c->count < kKeptLeaves)
        setLeaf(&c->leaf[c->count], a, b, y, count, value, c->sum);
    ++c->count;
    c->sum = c->sum + value;
}

// The leaves of one integral again, for the part up to t alone: the sum of
// the leaves before the one holding t, and that one's part up to t, added
// exactly as a kept leaf's would be.
struct Found {
    double t;
    double sum;
    bool found;
    double partial;
    CdfLeaf last; // the last leaf seen, for a t at the piece's very end
};

void findLeaf(double a, double b, const double* y, int count, double value, void* data)
{
    Found* f = static_cast<Found*>(data);
    if (f->found)
        return;
    setLeaf(&f->last, a, b, y, count, value, f->sum);
    if (f->t < b) {
        f->found = true;
        f->partial = f->last.before + cdfLeafPart(&f->last, f->t);
    }
    f->sum = f->sum + value;
}

// The integral of one piece, in parts equal parts of [-1, 1] (each to its
// share of the piece's tolerance), the leaves told to leaf left to right.
CdfPieceStatus integratePiece(const KernelEstCdfPlan* plan, const CdfPiece* piece, int parts, LeafFn leaf,
                              void* leafData, StopFn stop, void* ctx, bool* clipped)
{
    // The window: every sample within reach of the piece, and a little more
    // for the rounding of its ends.
    const KernelEstParam* p = &plan->param;
    const double reach = kPdfReach * std::fabs(p->h) * (1 + 0x1p-20);
    uint32_t begin = 0, end = 0;
    sampleWindow(plan, piece->a - reach, piece->b + reach, &begin, &end);
    PieceIntegrand f = {plan, piece->a, (piece->b - piece->a) * 0.5, begin, end, stop, ctx, false, false, 1, nullptr};
    bool missed = false;
    for (int j = 0; j < parts && !f.stopped; ++j) {
        Adapt adapt(plan->pieceTol / parts);
        const double lo = j == 0 ? -1 : -1 + 2.0 * j / parts;
        const double hi = j + 1 == parts ? 1 : -1 + 2.0 * (j + 1) / parts;
        adapt.integrate_lobatto_leaves(pieceValues, lo, hi, &f, leaf, leafData);
        missed = missed || adapt.toleranceMissed;
    }
    if (clipped != nullptr)
        *clipped = f.clipped;
    if (f.stopped)
        return CdfPieceStopped;
    return missed ? CdfPieceMissed : CdfPieceDone;
}

// Where x lies in its piece, in the piece's t, within [-1, 1].
double pieceT(const CdfPiece* piece, double x)
{
    const double hh = (piece->b - piece->a) * 0.5;
    return std::fmin(std::fmax((x - piece->a) / hh - 1, -1.0), 1.0);
}

} // namespace

bool kernelEstBoundFormable(const KernelEstParam* param)
{
    const double h = std::fabs(param->h);
    const double width = param->ub - param->lb;
    if (!(width > 0) || !(h > 0) || !std::isfinite(h))
        return true;
    return !(width / h < kNarrowestBounds);
}

bool kernelEstCdfDegenerate(const KernelEstParam* p)
{
    if (p->kernel != gaussPdf || p->a0 != gauss_a0 || p->a1 != gauss_a1 || p->a2 != gauss_a2)
        return true;
    const double H = std::fabs(p->h);
    if (p->nData == 0 || !(H > 0) || !(H <= DBL_MAX))
        return true;
    for (uint32_t i = 0; i < p->nData; ++i)
        if (!std::isfinite(p->data[i]))
            return true;
    if (p->wt.w == nullptr)
        return false;
    for (uint32_t i = 0; i < p->nData; ++i)
        if (p->wt.w[i] > 0)
            return false;
    return true; // no mass: 0 / 0
}

uint64_t kernelEstCdfLayout(const KernelEstParam* param, CdfPiece* pieces)
{
    if (!(param->lb < param->ub))
        return 0;
    return layout(param, pieces == nullptr, [&](uint64_t i, double a, double b, CdfPieceStatus status) {
        pieces[i] = CdfPiece{a, b, 0, 0, 0, 0, status, 1};
    });
}

KernelEstCdfPlan kernelEstCdfPlan(const KernelEstParam* sorted, bool degenerate, CdfPiece* pieces, uint64_t nPieces,
                                  CdfLeaf* leaves, uint64_t leafCapacity)
{
    KernelEstCdfPlan plan = {};
    plan.param = *sorted;
    plan.degenerate = degenerate;
    plan.pieces = pieces;
    plan.nPieces = nPieces;
    // Each piece's error adds to the others': an equal share of the whole.
    plan.pieceTol = nPieces > 0 ? kCdfTolerance / static_cast<double>(nPieces) : kCdfTolerance;
    plan.leaves = leaves;
    plan.leafCapacity = leafCapacity;
    plan.leavesUsed = 0;
    plan.firstBad = nPieces;
    plan.nodeSum = kernelEstCdfNodeSum;
    plan.spread = nullptr;
    plan.spreadCtx = nullptr;
    plan.fast = nullptr;
    plan.fastCtx = nullptr;
    return plan;
}

void kernelEstCdfIntegrate(KernelEstCdfPlan* plan, uint64_t p, StopFn stop, void* ctx)
{
    CdfPiece* piece = &plan->pieces[p];
    if (piece->status != CdfPieceOpen)
        return;
    Collected c;
    c.sum = 0;
    c.count = 0;
    bool clipped = false;
    piece->parts = 1;
    piece->status = integratePiece(plan, piece, 1, collectLeaf, &c, stop, ctx, &clipped);
    if (piece->status == CdfPieceDone && clipped && c.sum > 0) {
        c.sum = 0;
        c.count = 0;
        piece->parts = kKinkParts;
        piece->status = integratePiece(plan, piece, kKinkParts, collectLeaf, &c, stop, ctx, nullptr);
    }
    piece->value = c.sum;
    piece->leafCount = 0;
    if (piece->status != CdfPieceDone || c.count > kKeptLeaves)
        return;
    const uint64_t at = __atomic_fetch_add(&plan->leavesUsed, c.count, __ATOMIC_RELAXED);
    if (at + c.count > plan->leafCapacity)
        return;
    for (uint32_t k = 0; k < c.count; ++k)
        plan->leaves[at + k] = c.leaf[k];
    piece->firstLeaf = at;
    piece->leafCount = c.count;
}

void kernelEstCdfFinish(KernelEstCdfPlan* plan)
{
    double s = 0;
    plan->firstBad = plan->nPieces;
    for (uint64_t p = 0; p < plan->nPieces; ++p) {
        plan->pieces[p].before = s;
        if (plan->pieces[p].status != CdfPieceDone) {
            plan->firstBad = p;
            return;
        }
        s = s + plan->pieces[p].value;
    }
}

double kernelEstCdfAt(const KernelEstCdfPlan* plan, double x, StopFn stop, void* ctx, CdfPieceStatus* status)
{
    *status = CdfPieceDone;
    const double lb = plan->param.lb;
    const double ub = plan->param.ub;
    // In this order: with equal bounds [v, v] the point v is at or below lb
    // and gives 0; a NaN point or bound matches none of the three.
    if (!(lb < x && x < ub))
        return !(x <= lb) && x >= ub ? 1 : 0;
    const double nan = std::numeric_limits<double>::quiet_NaN();
    if (plan->degenerate) {
        *status = CdfPieceMissed;
        return nan;
    }
    // The last piece that begins at or below x; none: below every piece.
    const CdfPiece* begin = plan->pieces;
    const CdfPiece* end = plan->pieces + plan->nPieces;
    const CdfPiece* after = std::upper_bound(begin, end, x,
                                             [](double v, const CdfPiece& piece) { return v < piece.a; });
    if (after == begin)
        return 0;
    if (plan->firstBad < plan->nPieces && x > plan->pieces[plan->firstBad].a) {
        *status = static_cast<CdfPieceStatus>(plan->pieces[plan->firstBad].status);
        return nan;
    }
    const CdfPiece* piece = after - 1;
    if (x >= piece->b)
        return piece->before + piece->value;
    if (x == piece->a)
        return piece->before;
    const double t = pieceT(piece, x);
    if (piece->leafCount > 0) {
        const CdfLeaf* first = plan->leaves + piece->firstLeaf;
        const CdfLeaf* last = first + piece->leafCount;
        const CdfLeaf* next = std::upper_bound(first, last, t, [](double v, const CdfLeaf& l) { return v < l.ta; });
        const CdfLeaf* leaf = next - 1;
        return piece->before + (leaf->before + cdfLeafPart(leaf, t));
    }
    Found f;
    f.t = t;
    f.sum = 0;
    f.found = false;
    const CdfPieceStatus s = integratePiece(plan, piece, piece->parts, findLeaf, &f, stop, ctx, nullptr);
    if (s != CdfPieceDone) {
        *status = s;
        return nan;
    }
    if (!f.found)
        f.partial = f.last.before + cdfLeafPart(&f.last, t);
    return piece->before + f.partial;
}

namespace {

// The leaves of one integral into the caller's room, as collectLeaf keeps them.
struct IntoRoom {
    CdfLeaf* leaf;
    uint32_t capacity, count;
    double sum;
};

void roomLeaf(double a, double b, const double* y, int count, double value, void* data)
{
    IntoRoom* c = static_cast<IntoRoom*>(data);
    if (c->count < c->capacity)
        setLeaf(&c->leaf[c->count], a, b, y, count, value, c->sum);
    ++c->count;
    c->sum = c->sum + value;
}

} // namespace

uint32_t kernelEstCdfPieceLeaves(const KernelEstCdfPlan* plan, uint64_t p, CdfLeaf* leaves, uint32_t capacity,
                                 StopFn stop, void* ctx, CdfPieceStatus* status)
{
    const CdfPiece* piece = &plan->pieces[p];
    IntoRoom c = {leaves, capacity, 0, 0};
    *status = integratePiece(plan, piece, piece->parts, roomLeaf, &c, stop, ctx, nullptr);
    return c.count;
}

double kernelEstCdfPieceAt(const KernelEstCdfPlan* plan, uint64_t p, const CdfLeaf* leaves, uint32_t count, double x)
{
    // As kernelEstCdfAt reads a kept leaf: the last leaf that begins at or
    // below t (the last of all past the end).
    const CdfPiece* piece = &plan->pieces[p];
    const double t = pieceT(piece, x);
    const CdfLeaf* next = std::upper_bound(leaves, leaves + count, t,
                                           [](double v, const CdfLeaf& l) { return v < l.ta; });
    const CdfLeaf* leaf = next == leaves ? leaves : next - 1;
    return piece->before + (leaf->before + cdfLeafPart(leaf, t));
}

namespace {

// The plan's integrand over [a, b], as a piece of its own.
PieceIntegrand spanIntegrand(const KernelEstCdfPlan* plan, double a, double b, double scale, StopFn stop, void* ctx,
                             CdfSpanMemo* memo)
{
    const CdfPiece span = {a, b, 0, 0, 0, 0, CdfPieceOpen, 1};
    const KernelEstParam* p = &plan->param;
    const double reach = kPdfReach * std::fabs(p->h) * (1 + 0x1p-20);
    uint32_t begin = 0, end = 0;
    sampleWindow(plan, span.a - reach, span.b + reach, &begin, &end);
    return PieceIntegrand{plan, a, (b - a) * 0.5, begin, end, stop, ctx, false, false, scale, memo};
}

} // namespace

double kernelEstCdfSpanPeak(const KernelEstCdfPlan* plan, double a, double b, StopFn stop, void* ctx,
                            CdfPieceStatus* status, CdfSpanMemo* memo)
{
    PieceIntegrand f = spanIntegrand(plan, a, b, 1, stop, ctx, memo);
    double y[13];
    pieceValues(kLobattoNodes, y, 13, &f);
    double peak = 0;
    for (double v : y)
        peak = std::fmax(peak, v);
    *status = f.stopped ? CdfPieceStopped : CdfPieceDone;
    return 2 * peak;
}

double kernelEstCdfSpanIntegral(const KernelEstCdfPlan* plan, double a, double b, double scale, double tol, StopFn stop,
                                void* ctx, CdfPieceStatus* status, CdfSpanMemo* memo)
{
    PieceIntegrand f = spanIntegrand(plan, a, b, scale, stop, ctx, memo);
    Adapt adapt(tol);
    const double v = adapt.integrate_lobatto_batch(pieceValues, -1, 1, &f);
    *status = f.stopped ? CdfPieceStopped : CdfPieceDone;
    return v;
}
