#include "estimation/kde2_mass.h"

#include <algorithm>
#include <cmath>

#include "estimation/kde2_cdf.h"

namespace {

const int G = kGridNodes;
// Nodes of one piece's rule in one variable.
const int kPieceNodes = G * kPieceParts;
// Sub-parts per variable of a part of a possibly clipped cell.
const int kCellParts = 2;
const int kPartNodes = G * kCellParts;

struct Span {
    double lo, hi;
};

// One variable of the record.
struct Axis {
    double lb, ub, h;
    const double* x;
};

Axis axisOf(const Kde2Param* p, int j)
{
    return j == 0 ? Axis{p->lb1, p->ub1, p->h1, p->x1} : Axis{p->lb2, p->ub2, p->h2, p->x2};
}

double weightOf(const Kde2Param* p, uint32_t i) { return p->wt.w != nullptr ? p->wt.w[i] : 1; }

// The rule's nodes and weights on [a, b] cut into `parts` equal parts.
void ruleOn(double a, double b, int parts, double* t, double* wt)
{
    const double width = (b - a) / parts;
    for (int c = 0; c < parts; ++c)
        for (int g = 0; g < G; ++g) {
            t[c * G + g] = a + width * c + (kLegendreNodes[g] + 1) * (width * 0.5);
            wt[c * G + g] = kLegendreWeights[g] * (width * 0.5);
        }
}

// The smooth pieces of one pair's kernel in one variable, in u: its
// support [-a, a] cut to [lb, top] (top at most ub: the rectangle, or a
// distribution function's point), cut at 0 and where the moments turn full
// (u from (lb - X)/h + a to (ub - X)/h - a). full[k]: the moments are
// (1, 0, 1) on piece k. Returns the count of pieces (0 to 4).
int piecesOf(double X, const Axis& ax, double top, double a, double cuts[5], bool full[4])
{
    const double lo = std::fmax(-a, (ax.lb - X) / ax.h), hi = std::fmin(a, (top - X) / ax.h);
    if (!(hi > lo))
        return 0;
    const double f1 = (ax.lb - X) / ax.h + a, f2 = (ax.ub - X) / ax.h - a;
    int n = 0;
    cuts[n++] = lo;
    double inner[3] = {0, f1, f2};
    std::sort(inner, inner + 3);
    for (double c : inner)
        if (c > cuts[n - 1] && c < hi)
            cuts[n++] = c;
    cuts[n++] = hi;
    for (int k = 0; k + 1 < n; ++k) {
        const double mid = 0.5 * (cuts[k] + cuts[k + 1]);
        full[k] = mid >= f1 && mid <= f2;
    }
    return n - 1;
}

const double kFull[3] = {1, 0, 1};

// One non-full piece's nodes: u, the rule's weight times K(u), and the
// moments at x = X + h u.
struct PieceNodes {
    double u[kPieceNodes], wk[kPieceNodes], m[kPieceNodes][3];
};

void nodesOf(double X, const Axis& ax, const Kernel* k, double a, double b, PieceNodes* out)
{
    double wt[kPieceNodes];
    ruleOn(a, b, kPieceParts, out->u, wt);
    for (int g = 0; g < kPieceNodes; ++g) {
        out->wk[g] = wt[g] * k->pdf(out->u[g]);
        kde2Moments(X + ax.h * out->u[g], ax.lb, ax.ub, ax.h, k, out->m[g]);
    }
}

// The integral over the rectangle cut to x <= top of l(x) K(u1) K(u2) du1
// du2 for pair i.
double pairIntegral(const Kde2Param* p, const Kernel* k, uint32_t i, double top1, double top2)
{
    const Axis ax1 = axisOf(p, 0), ax2 = axisOf(p, 1);
    const double a = k->reach;
    double c1[5], c2[5];
    bool f1[4], f2[4];
    const int n1 = piecesOf(p->x1[i], ax1, top1, a, c1, f1), n2 = piecesOf(p->x2[i], ax2, top2, a, c2, f2);
    if (n1 == 0 || n2 == 0)
        return 0;
    PieceNodes P1[4], P2[4];
    for (int q = 0; q < n1; ++q)
        if (!f1[q])
            nodesOf(p->x1[i], ax1, k, c1[q], c1[q + 1], &P1[q]);
    for (int r = 0; r < n2; ++r)
        if (!f2[r])
            nodesOf(p->x2[i], ax2, k, c2[r], c2[r + 1], &P2[r]);
    double sum = 0;
    for (int q = 0; q < n1; ++q)
        for (int r = 0; r < n2; ++r) {
            double term;
            if (f1[q] && f2[r]) {
                term = (k->cdf(c1[q + 1]) - k->cdf(c1[q])) * (k->cdf(c2[r + 1]) - k->cdf(c2[r]));
            } else if (f2[r]) {
                double line = 0;
                for (int g = 0; g < kPieceNodes; ++g) {
                    const Kde2Correction c = kde2CorrectionOf(P1[q].m[g], kFull);
                    line = P1[q].wk[g] * ((c.c0 + c.c1 * P1[q].u[g]) / c.det) + line;
                }
                term = line * (k->cdf(c2[r + 1]) - k->cdf(c2[r]));
            } else if (f1[q]) {
                double line = 0;
                for (int g = 0; g < kPieceNodes; ++g) {
                    const Kde2Correction c = kde2CorrectionOf(kFull, P2[r].m[g]);
                    line = P2[r].wk[g] * ((c.c0 + c.c2 * P2[r].u[g]) / c.det) + line;
                }
                term = line * (k->cdf(c1[q + 1]) - k->cdf(c1[q]));
            } else {
                term = 0;
                for (int g = 0; g < kPieceNodes; ++g) {
                    double line = 0;
                    for (int e = 0; e < kPieceNodes; ++e) {
                        const Kde2Correction c = kde2CorrectionOf(P1[q].m[g], P2[r].m[e]);
                        line = P2[r].wk[e] * ((c.c0 + c.c1 * P1[q].u[g] + c.c2 * P2[r].u[e]) / c.det) + line;
                    }
                    term = P1[q].wk[g] * line + term;
                }
            }
            sum = sum + term;
        }
    return sum;
}

// The intervals of one variable: the sample's reach cut to the support,
// split where the moments turn full; full[k] as for piecesOf.
int intervalsOf(const Axis& ax, double a, double lo, double hi, Span out[3], bool full[3])
{
    const double r0 = std::fmax(ax.lb, lo - a * ax.h), r1 = std::fmin(ax.ub, hi + a * ax.h);
    const double e1 = ax.lb + a * ax.h, e2 = ax.ub - a * ax.h;
    int n = 0;
    if (!(e1 < e2)) {
        if (r1 > r0) {
            out[n] = {r0, r1};
            full[n++] = false;
        }
        return n;
    }
    const Span s[3] = {{r0, std::fmin(r1, e1)}, {std::fmax(r0, e1), std::fmin(r1, e2)}, {std::fmax(r0, e2), r1}};
    for (int k = 0; k < 3; ++k)
        if (s[k].hi > s[k].lo) {
            out[n] = s[k];
            full[n++] = k == 1;
        }
    return n;
}

uint64_t cellsAlong(const Span& s, double h)
{
    const double c = std::ceil((s.hi - s.lo) / (h / kCheckPerBandwidth));
    return c >= 1 ? (c < 1e15 ? static_cast<uint64_t>(c) : uint64_t(1) << 50) : 1;
}

double nodeAt(const Span& s, uint64_t cells, uint64_t i)
{
    return i == cells ? s.hi : s.lo + (s.hi - s.lo) * (static_cast<double>(i) / static_cast<double>(cells));
}

struct Scratch {
    uint32_t* pairs; // n
    double* cuts1;   // kCutLimit
    double* cuts2;
};

bool byValue(double x, double y) { return x < y; }

// The cut lines of a cell in one variable: its ends, the involved pairs'
// box ends and centres, and where the moments turn full, sorted, each
// once. Returns their count, or 0 past kCutLimit.
int cutsOf(double lo, double hi, const Axis& ax, double a, const uint32_t* pairs, uint32_t count, int limit,
           double* cuts)
{
    int n = 0;
    cuts[n++] = lo;
    cuts[n++] = hi;
    const double more[2] = {ax.lb + a * ax.h, ax.ub - a * ax.h};
    for (double c : more)
        if (c > lo && c < hi)
            cuts[n++] = c;
    for (uint32_t q = 0; q < count; ++q) {
        const double X = ax.x[pairs[q]];
        const double c3[3] = {X - a * ax.h, X, X + a * ax.h};
        for (double c : c3)
            if (c > lo && c < hi) {
                if (n == limit)
                    return 0;
                cuts[n++] = c;
            }
    }
    std::sort(cuts, cuts + n, byValue);
    int m = 1;
    for (int k = 1; k < n; ++k)
        if (cuts[k] > cuts[m - 1])
            cuts[m++] = cuts[k];
    return m;
}

// The integral of max(0, -s(x)) dx over [x1a, x1b] x [x2a, x2b], s the
// corrected sum over the given pairs, smooth on the part: the tensor rule
// where the values at its nodes stand clear of 0 on one side by more than
// their spread, else the part halved in each variable, down to kClipDepth
// halvings (where the line s = 0 crosses the part, the rule sees its kink;
// each halving cuts that error about 8 times).
const int kClipDepth = 3;

double negativePart(const Kde2Param* p, const Kernel* k, const uint32_t* pairs, uint32_t count, double x1a, double x1b,
                    double x2a, double x2b, int depth)
{
    double t1[kPartNodes], w1[kPartNodes], t2[kPartNodes], w2[kPartNodes];
    ruleOn(x1a, x1b, kCellParts, t1, w1);
    ruleOn(x2a, x2b, kCellParts, t2, w2);
    double S[kPartNodes][kPartNodes][3] = {};
    for (uint32_t q = 0; q < count; ++q) {
        const uint32_t i = pairs[q];
        const double wi = weightOf(p, i);
        double k1[kPartNodes], k1u[kPartNodes], k2[kPartNodes], k2u[kPartNodes];
        for (int g = 0; g < kPartNodes; ++g) {
            const double u1 = (t1[g] - p->x1[i]) / p->h1, u2 = (t2[g] - p->x2[i]) / p->h2;
            k1[g] = wi * k->pdf(u1);
            k1u[g] = k1[g] * u1;
            k2[g] = k->pdf(u2);
            k2u[g] = k2[g] * u2;
        }
        for (int g = 0; g < kPartNodes; ++g)
            for (int e = 0; e < kPartNodes; ++e) {
                S[g][e][0] += k1[g] * k2[e];
                S[g][e][1] += k1u[g] * k2[e];
                S[g][e][2] += k1[g] * k2u[e];
            }
    }
    double B[kPartNodes][3];
    for (int e = 0; e < kPartNodes; ++e)
        kde2Moments(t2[e], p->lb2, p->ub2, p->h2, k, B[e]);
    double sum = 0, lowest = INFINITY, highest = -INFINITY;
    for (int g = 0; g < kPartNodes; ++g) {
        double A[3];
        kde2Moments(t1[g], p->lb1, p->ub1, p->h1, k, A);
        double line = 0;
        for (int e = 0; e < kPartNodes; ++e) {
            const Kde2Correction c = kde2CorrectionOf(A, B[e]);
            const double v = (c.c0 * S[g][e][0] + c.c1 * S[g][e][1] + c.c2 * S[g][e][2]) / c.det;
            lowest = std::fmin(lowest, v);
            highest = std::fmax(highest, v);
            line = w2[e] * (v < 0 ? -v : 0) + line;
        }
        sum = w1[g] * line + sum;
    }
    // Settled where the values stand clear of 0 by more than their spread
    // (as the check grid's test) on either side, or all are 0.
    if (depth == kClipDepth || !(lowest < 0 && highest > 0))
        return sum;
    const double m1 = 0.5 * (x1a + x1b), m2 = 0.5 * (x2a + x2b);
    double parts = negativePart(p, k, pairs, count, x1a, m1, x2a, m2, depth + 1);
    parts = parts + negativePart(p, k, pairs, count, m1, x1b, x2a, m2, depth + 1);
    parts = parts + negativePart(p, k, pairs, count, x1a, m1, m2, x2b, depth + 1);
    return parts + negativePart(p, k, pairs, count, m1, x1b, m2, x2b, depth + 1);
}

// Halvings of a cell cut by too many lines, and the error its estimate
// may leave, as a fraction of the unclipped sum's integral: at most
// kDenseTolerance per cell, and kCompactMassTolerance / 2 over all.
const int kDenseDepth = 4;
const double kDenseTolerance = 1e-10;

// The clip's part of a cell cut by too many lines for its pieces (a dense
// one, where each pair's jump or kink is a small part of the sum): the
// rule on the cell against the rule on its four quarters, the quarters
// taken in turn where they differ by more than tol, down to kDenseDepth
// halvings; what they still differ by there is added to *missed.
double denseClip(const Kde2Param* p, const Kernel* k, const uint32_t* pairs, uint32_t count, double x1a, double x1b,
                 double x2a, double x2b, double whole, double tol, int depth, double* missed)
{
    const double m1 = 0.5 * (x1a + x1b), m2 = 0.5 * (x2a + x2b);
    const double q[4][4] = {{x1a, m1, x2a, m2}, {m1, x1b, x2a, m2}, {x1a, m1, m2, x2b}, {m1, x1b, m2, x2b}};
    double part[4], sum = 0;
    for (int c = 0; c < 4; ++c) {
        part[c] = negativePart(p, k, pairs, count, q[c][0], q[c][1], q[c][2], q[c][3], kClipDepth);
        sum = sum + part[c];
    }
    const double gap = std::fabs(sum - whole);
    if (gap <= tol)
        return sum;
    if (depth == kDenseDepth) {
        *missed = *missed + gap;
        return sum;
    }
    double refined = 0;
    for (int c = 0; c < 4; ++c)
        refined = refined + denseClip(p, k, pairs, count, q[c][0], q[c][1], q[c][2], q[c][3], part[c], tol / 4,
                                      depth + 1, missed);
    return refined;
}

// The clip's part of one cell, max(0, -s) integrated over it (in x): on
// its pieces, or by denseClip where more than kCutLimit lines cut it (tol
// its tolerance there, what it misses added to *missed).
bool cellClip(const Kde2Param* p, const Kernel* k, const Scratch* sc, double x1a, double x1b, double x2a, double x2b,
              double tol, double* missed, double* out)
{
    const double a = k->reach;
    const double from = x1a - a * p->h1, to = x1b + a * p->h1;
    const uint32_t first = static_cast<uint32_t>(std::lower_bound(p->x1, p->x1 + p->n, from) - p->x1);
    uint32_t count = 0;
    for (uint32_t i = first; i < p->n && !(p->x1[i] > to); ++i)
        if (weightOf(p, i) > 0 && p->x2[i] >= x2a - a * p->h2 && p->x2[i] <= x2b + a * p->h2)
            sc->pairs[count++] = i;
    *out = 0;
    if (count == 0)
        return true;
    // The box jumps: the rules' difference does not bound what they miss
    // at a jump, so its cells are cut up to kBoxCutLimit lines and no
    // further.
    const bool box = p->kernel == KernelBox;
    const int limit = box ? kBoxCutLimit : kCutLimit;
    const int n1 = cutsOf(x1a, x1b, axisOf(p, 0), a, sc->pairs, count, limit, sc->cuts1);
    const int n2 = cutsOf(x2a, x2b, axisOf(p, 1), a, sc->pairs, count, limit, sc->cuts2);
    if ((n1 == 0 || n2 == 0) && box)
        return false;
    if (n1 == 0 || n2 == 0) {
        const double whole = negativePart(p, k, sc->pairs, count, x1a, x1b, x2a, x2b, kClipDepth);
        *out = denseClip(p, k, sc->pairs, count, x1a, x1b, x2a, x2b, whole, tol, 0, missed);
        return true;
    }
    double sum = 0;
    for (int r = 0; r + 1 < n2; ++r)
        for (int q = 0; q + 1 < n1; ++q)
            sum = sum + negativePart(p, k, sc->pairs, count, sc->cuts1[q], sc->cuts1[q + 1], sc->cuts2[r],
                                     sc->cuts2[r + 1], 0);
    *out = sum;
    return true;
}

// The check grid of one region of the frame: the corrected sums at its
// nodes (gathered pair by pair), each cell flagged where its corners do
// not stand clear of 0 by their spread, the flags widened by one cell,
// and the flagged cells' clip added to *clip.
Kde2MassStatus regionClip(const Kde2Param* p, const Kernel* k, const Span& s1, const Span& s2, const KdeEnv* env,
                          const Scratch* sc, double tol, double budget, double* missed, double* clip, uint32_t* cells,
                          Kde2CompactPlan* plan)
{
    const double a = k->reach;
    const uint64_t c1 = cellsAlong(s1, p->h1), c2 = cellsAlong(s2, p->h2);
    const uint64_t m1 = c1 + 1, m2 = c2 + 1;
    double* S = static_cast<double*>(env->alloc(sizeof(double) * 3 * m1 * m2, env->allocCtx));
    double* t1 = static_cast<double*>(env->alloc(sizeof(double) * 6 * (m1 + m2), env->allocCtx));
    uint8_t* flag = static_cast<uint8_t*>(env->alloc(c1 * c2 + 1, env->allocCtx));
    if (S == nullptr || t1 == nullptr || flag == nullptr)
        return Kde2MassOutOfMemory;
    double* t2 = t1 + m1;
    double* k1 = t2 + m2;     // 2 m1
    double* k2 = k1 + 2 * m1; // 2 m2
    double* A = k2 + 2 * m2;  // 3 m1
    for (uint64_t i = 0; i < m1; ++i)
        t1[i] = nodeAt(s1, c1, i);
    for (uint64_t j = 0; j < m2; ++j)
        t2[j] = nodeAt(s2, c2, j);
    for (uint64_t z = 0; z < 3 * m1 * m2; ++z)
        S[z] = 0;
    const double step1 = (s1.hi - s1.lo) / c1, step2 = (s2.hi - s2.lo) / c2;
    for (uint32_t i = 0; i < p->n; ++i) {
        if ((i & 1023) == 0 && env->stop != nullptr && env->stop(env->stopCtx))
            return Kde2MassStopped;
        const double wi = weightOf(p, i);
        if (!(wi > 0))
            continue;
        const double lo1 = std::floor((p->x1[i] - a * p->h1 - s1.lo) / step1) - 1;
        const double hi1 = std::ceil((p->x1[i] + a * p->h1 - s1.lo) / step1) + 1;
        const double lo2 = std::floor((p->x2[i] - a * p->h2 - s2.lo) / step2) - 1;
        const double hi2 = std::ceil((p->x2[i] + a * p->h2 - s2.lo) / step2) + 1;
        if (hi1 < 0 || lo1 > double(c1) || hi2 < 0 || lo2 > double(c2))
            continue;
        const uint64_t q0 = lo1 < 0 ? 0 : uint64_t(lo1), q1 = hi1 > double(c1) ? c1 : uint64_t(hi1);
        const uint64_t r0 = lo2 < 0 ? 0 : uint64_t(lo2), r1 = hi2 > double(c2) ? c2 : uint64_t(hi2);
        for (uint64_t q = q0; q <= q1; ++q) {
            const double u = (t1[q] - p->x1[i]) / p->h1;
            k1[2 * q] = wi * k->pdf(u);
            k1[2 * q + 1] = k1[2 * q] * u;
        }
        for (uint64_t r = r0; r <= r1; ++r) {
            const double u = (t2[r] - p->x2[i]) / p->h2;
            k2[2 * r] = k->pdf(u);
            k2[2 * r + 1] = k2[2 * r] * u;
        }
        for (uint64_t r = r0; r <= r1; ++r) {
            double* row = S + 3 * (r * m1);
            for (uint64_t q = q0; q <= q1; ++q) {
                row[3 * q] += k1[2 * q] * k2[2 * r];
                row[3 * q + 1] += k1[2 * q + 1] * k2[2 * r];
                row[3 * q + 2] += k1[2 * q] * k2[2 * r + 1];
            }
        }
    }
    // The corrected sums, over the first of each node's three.
    for (uint64_t q = 0; q < m1; ++q)
        kde2Moments(t1[q], p->lb1, p->ub1, p->h1, k, A + 3 * q);
    for (uint64_t r = 0; r < m2; ++r) {
        double B[3];
        kde2Moments(t2[r], p->lb2, p->ub2, p->h2, k, B);
        for (uint64_t q = 0; q < m1; ++q) {
            double* s = S + 3 * (r * m1 + q);
            const Kde2Correction c = kde2CorrectionOf(A + 3 * q, B);
            s[0] = (c.c0 * s[0] + c.c1 * s[1] + c.c2 * s[2]) / c.det;
        }
    }
    // A cell is flagged where a corner's value is below 0, or 0 beside a
    // positive one; the box's, whose values jump between the corners, also
    // wherever they do not all stand clear of 0 by their spread.
    const bool box = p->kernel == KernelBox;
    for (uint64_t r = 0; r < c2; ++r)
        for (uint64_t q = 0; q < c1; ++q) {
            const double v[4] = {S[3 * (r * m1 + q)], S[3 * (r * m1 + q + 1)], S[3 * ((r + 1) * m1 + q)],
                                 S[3 * ((r + 1) * m1 + q + 1)]};
            const double mn = std::fmin(std::fmin(v[0], v[1]), std::fmin(v[2], v[3]));
            const double mx = std::fmax(std::fmax(v[0], v[1]), std::fmax(v[2], v[3]));
            flag[r * c1 + q] = (box ? !(mn > mx - mn) : mn < 0 || (mn == 0 && mx > 0)) ? 1 : 0;
        }
    // Widened by one cell: 2 marks a neighbour's flag.
    for (uint64_t r = 0; r < c2; ++r)
        for (uint64_t q = 0; q < c1; ++q) {
            if (flag[r * c1 + q] != 1)
                continue;
            for (uint64_t rr = r > 0 ? r - 1 : 0; rr <= r + 1 && rr < c2; ++rr)
                for (uint64_t qq = q > 0 ? q - 1 : 0; qq <= q + 1 && qq < c1; ++qq)
                    if (flag[rr * c1 + qq] == 0)
                        flag[rr * c1 + qq] = 2;
        }
    Kde2ClipCell* kept = nullptr;
    if (plan != nullptr) {
        uint64_t flagged = 0;
        for (uint64_t z = 0; z < c1 * c2; ++z)
            flagged += flag[z] != 0 ? 1 : 0;
        kept = static_cast<Kde2ClipCell*>(env->alloc(sizeof(Kde2ClipCell) * (flagged + 1), env->allocCtx));
        if (kept == nullptr)
            return Kde2MassOutOfMemory;
        plan->cells[plan->regions] = kept;
        plan->count[plan->regions++] = 0;
    }
    for (uint64_t r = 0; r < c2; ++r) {
        if (env->stop != nullptr && env->stop(env->stopCtx))
            return Kde2MassStopped;
        for (uint64_t q = 0; q < c1; ++q) {
            if (flag[r * c1 + q] == 0)
                continue;
            double part;
            if (!cellClip(p, k, sc, t1[q], t1[q + 1], t2[r], t2[r + 1], tol, missed, &part) || !(*missed <= budget))
                return Kde2MassUnresolved;
            *clip = *clip + part;
            ++*cells;
            if (kept != nullptr)
                kept[plan->count[plan->regions - 1]++] = Kde2ClipCell{t1[q], t1[q + 1], t2[r], t2[r + 1], part};
        }
    }
    return Kde2MassOk;
}

void rangeOf(const double* x, const Kde2Param* p, double* lo, double* hi)
{
    *lo = INFINITY;
    *hi = -INFINITY;
    for (uint32_t i = 0; i < p->n; ++i)
        if (weightOf(p, i) > 0) {
            *lo = std::fmin(*lo, x[i]);
            *hi = std::fmax(*hi, x[i]);
        }
}

} // namespace

Kde2MassStatus kde2CompactMass(const Kde2Param* p, const KdeEnv* env, Kde2Mass* out, Kde2CompactPlan* plan)
{
    *out = Kde2Mass{};
    const Kernel k = kernelOf(p->kernel);
    const double a = k.reach;
    double lo1, hi1, lo2, hi2;
    rangeOf(p->x1, p, &lo1, &hi1);
    rangeOf(p->x2, p, &lo2, &hi2);
    Span s1[3], s2[3];
    bool f1[3], f2[3];
    const int n1 = intervalsOf(axisOf(p, 0), a, lo1, hi1, s1, f1);
    const int n2 = intervalsOf(axisOf(p, 1), a, lo2, hi2, s2, f2);
    uint64_t nodes = 0;
    for (int q = 0; q < n1; ++q)
        for (int r = 0; r < n2; ++r)
            if (!(f1[q] && f2[r])) {
                const uint64_t c1 = cellsAlong(s1[q], p->h1), c2 = cellsAlong(s2[r], p->h2);
                if (c1 > kCheckNodeLimit || c2 > kCheckNodeLimit || (c1 + 1) * (c2 + 1) > kCheckNodeLimit)
                    return Kde2MassTooLarge;
                nodes += (c1 + 1) * (c2 + 1);
            }
    if (nodes > kCheckNodeLimit)
        return Kde2MassTooLarge;
    if (plan != nullptr) {
        *plan = Kde2CompactPlan{};
        plan->pairU = static_cast<double*>(env->alloc(sizeof(double) * (p->n > 0 ? p->n : 1), env->allocCtx));
        if (plan->pairU == nullptr)
            return Kde2MassOutOfMemory;
    }
    // U, pair by pair in the pairs' order.
    double U = 0;
    for (uint32_t i = 0; i < p->n; ++i) {
        if ((i & 1023) == 0 && env->stop != nullptr && env->stop(env->stopCtx))
            return Kde2MassStopped;
        const double wi = weightOf(p, i);
        const double term = wi > 0 ? wi * pairIntegral(p, &k, i, p->ub1, p->ub2) : 0;
        if (wi > 0)
            U = term + U;
        if (plan != nullptr)
            plan->pairU[i] = term;
    }
    const double W = sampleMass(&p->wt, p->n);
    out->unclipped = U / W;
    Scratch sc;
    sc.pairs = static_cast<uint32_t*>(env->alloc(sizeof(uint32_t) * (p->n > 0 ? p->n : 1), env->allocCtx));
    sc.cuts1 = static_cast<double*>(env->alloc(sizeof(double) * 2 * kBoxCutLimit, env->allocCtx));
    if (sc.pairs == nullptr || sc.cuts1 == nullptr)
        return Kde2MassOutOfMemory;
    sc.cuts2 = sc.cuts1 + kBoxCutLimit;
    // The tolerances in the sums' units (x, before the division by W h1 h2).
    const double tol = kDenseTolerance * (U * p->h1 * p->h2);
    const double budget = 0.5 * kCompactMassTolerance * (U * p->h1 * p->h2);
    double clip = 0, missed = 0;
    for (int r = 0; r < n2; ++r)
        for (int q = 0; q < n1; ++q) {
            if (f1[q] && f2[r])
                continue;
            const Kde2MassStatus status = regionClip(p, &k, s1[q], s2[r], env, &sc, tol, budget, &missed, &clip,
                                                     &out->cells, plan);
            if (status != Kde2MassOk)
                return status;
        }
    out->clipped = kde2DensityOf(clip, W, p->h1, p->h2);
    out->missed = kde2DensityOf(missed, W, p->h1, p->h2);
    out->mass = out->unclipped + out->clipped;
    if (plan != nullptr) {
        plan->U = U;
        plan->clip = clip;
        plan->W = W;
        plan->tol = tol;
        plan->pairs = sc.pairs;
        plan->cuts = sc.cuts1;
    }
    return Kde2MassOk;
}

bool kde2CompactCdf(const Kde2Param* p, Kde2CompactPlan* plan, double x1, double x2, double mass, double* out)
{
    if (std::isnan(x1) || std::isnan(x2)) {
        *out = NAN;
        return true;
    }
    *out = 0;
    if (!(x1 > p->lb1) || !(x2 > p->lb2))
        return true;
    const Kernel k = kernelOf(p->kernel);
    const double a = k.reach;
    const double top1 = std::fmin(x1, p->ub1), top2 = std::fmin(x2, p->ub2);
    double U = 0;
    for (uint32_t i = 0; i < p->n; ++i) {
        const double wi = weightOf(p, i);
        if (!(wi > 0))
            continue;
        // Wholly inside: the pieces are the mass's (hi = a in both), so
        // U_i is what pairIntegral would give to the bit.
        const bool inside = (top1 - p->x1[i]) / p->h1 >= a && (top2 - p->x2[i]) / p->h2 >= a;
        U = (inside ? plan->pairU[i] : wi * pairIntegral(p, &k, i, top1, top2)) + U;
    }
    Scratch sc = {plan->pairs, plan->cuts, plan->cuts + kBoxCutLimit};
    double clip = 0, missed = 0;
    for (int g = 0; g < plan->regions; ++g)
        for (uint32_t c = 0; c < plan->count[g]; ++c) {
            const Kde2ClipCell& e = plan->cells[g][c];
            if (e.x1b <= top1 && e.x2b <= top2) {
                clip = clip + e.part;
                continue;
            }
            if (!(e.x1a < top1 && e.x2a < top2))
                continue;
            double part;
            if (!cellClip(p, &k, &sc, e.x1a, std::fmin(e.x1b, top1), e.x2a, std::fmin(e.x2b, top2), plan->tol, &missed,
                          &part))
                return false;
            clip = clip + part;
        }
    if (!(missed <= 0.5 * kCompactMassTolerance * (plan->U * p->h1 * p->h2)))
        return false;
    const double F = U / plan->W + kde2DensityOf(clip, plan->W, p->h1, p->h2);
    *out = std::fmin(mass, std::fmax(0.0, F));
    return true;
}
