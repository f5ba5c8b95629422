#include "estimation/kde2_cdf.h"

#include <cmath>

#include "estimation/gauss.h"

// The positive nodes and their weights to 20 digits, as
// tools/gauss_legendre_nodes.py prints them (mpmath, 40 digits); each
// literal is the double nearest. The weights are those of [-1, 1] (they sum
// to 2); the rule integrates polynomials of degree 15 exactly.
const double kLegendreNodes[kGridNodes] = {
    -0.96028985649753623168, -0.79666647741362673959, -0.52553240991632898582, -0.18343464249564980494,
    0.18343464249564980494,  0.52553240991632898582,  0.79666647741362673959,  0.96028985649753623168,
};
const double kLegendreWeights[kGridNodes] = {
    0.10122853629037625915, 0.22238103445337447054, 0.31370664587788728734, 0.36268378337836198297,
    0.36268378337836198297, 0.31370664587788728734, 0.22238103445337447054, 0.10122853629037625915,
};

namespace {

const int K = kGridNodes;

// The grid's span in one variable: the support's part within kGridReach
// bandwidths of the sample values [lo, hi], and its cells, about one
// bandwidth wide (at least one cell).
void spanOf(double lb, double ub, double lo, double hi, double h, double* a, double* w, uint64_t* cells)
{
    *a = std::fmax(lb, lo - kGridReach * h);
    const double b = std::fmin(ub, hi + kGridReach * h);
    const double c = std::ceil((b - *a) / h);
    *cells = c >= 1 ? (c < 1e18 ? static_cast<uint64_t>(c) : UINT64_MAX / 4) : 1;
    *w = (b - *a) / static_cast<double>(*cells);
}

double nodeAt(double a, double w, uint32_t g) { return a + (g / K) * w + (kLegendreNodes[g % K] + 1) * (w * 0.5); }

// How far, in bandwidths, a sample value's kernel reaches in the grid's
// sums: kGridReach for the normal kernel, a compact kernel's support.
double reachOf(const Kernel* k) { return k->reach > 0 ? k->reach : kGridReach; }

// The cells [c0, c1] whose nodes lie within r bandwidths of X, or c0 > c1
// for none.
void cellsNear(double X, double h, double r, double a, double w, uint32_t cells, int64_t* c0, int64_t* c1)
{
    const double lo = std::floor((X - r * h - a) / w), hi = std::floor((X + r * h - a) / w);
    *c0 = lo < 0 ? 0 : static_cast<int64_t>(lo);
    *c1 = hi >= cells ? static_cast<int64_t>(cells) - 1 : static_cast<int64_t>(hi);
}

// The integral of the Lagrange polynomial of node a over [-1, s]: degree 7,
// so the rule on [-1, s] gives it exactly (up to rounding).
void basisIntegrals(double s, double P[K])
{
    const double half = (s + 1) * 0.5;
    for (int a = 0; a < K; ++a) {
        double sum = 0;
        for (int k = 0; k < K; ++k) {
            const double t = -1 + (kLegendreNodes[k] + 1) * half;
            double l = 1;
            for (int b = 0; b < K; ++b)
                if (b != a)
                    l = l * ((t - kLegendreNodes[b]) / (kLegendreNodes[a] - kLegendreNodes[b]));
            sum = kLegendreWeights[k] * l + sum;
        }
        P[a] = half * sum;
    }
}

// The sums S0 = sum w K1 K2, S1 = sum w u1 K1 K2, S2 = sum w u2 K1 K2 at
// the nodes of the rows of cells [row0, row1), gathered sample by sample
// over the nodes near it, with the factor scratch k1 (2 K n1 doubles) and
// k2 (2 K n2).
void gatherRows(const Kde2Grid* g, const Kde2Param* p, uint32_t row0, uint32_t row1, double* S, double* k1, double* k2)
{
    const uint64_t g1n = uint64_t(K) * g->n1;
    const Kernel kernel = kernelOf(p->kernel);
    const double reach = reachOf(&kernel);
    for (uint64_t k = 3 * g1n * K * row0; k < 3 * g1n * K * row1; ++k)
        S[k] = 0;
    for (uint32_t i = 0; i < p->n; ++i) {
        const double wi = p->wt.w != nullptr ? p->wt.w[i] : 1;
        if (!(wi > 0))
            continue;
        int64_t a0, a1, b0, b1;
        cellsNear(p->x2[i], p->h2, reach, g->a2, g->w2, g->n2, &b0, &b1);
        b0 = b0 < int64_t(row0) ? int64_t(row0) : b0;
        b1 = b1 >= int64_t(row1) ? int64_t(row1) - 1 : b1;
        if (b0 > b1)
            continue;
        cellsNear(p->x1[i], p->h1, reach, g->a1, g->w1, g->n1, &a0, &a1);
        if (a0 > a1)
            continue;
        const uint32_t u0 = uint32_t(a0) * K, u1 = uint32_t(a1 + 1) * K;
        const uint32_t v0 = uint32_t(b0) * K, v1 = uint32_t(b1 + 1) * K;
        for (uint32_t q = u0; q < u1; ++q) {
            const double u = (nodeAt(g->a1, g->w1, q) - p->x1[i]) / p->h1;
            k1[2 * q] = wi * kernel.pdf(u);
            k1[2 * q + 1] = k1[2 * q] * u;
        }
        for (uint32_t r = v0; r < v1; ++r) {
            const double u = (nodeAt(g->a2, g->w2, r) - p->x2[i]) / p->h2;
            k2[2 * r] = kernel.pdf(u);
            k2[2 * r + 1] = k2[2 * r] * u;
        }
        for (uint32_t r = v0; r < v1; ++r) {
            double* s = S + 3 * (uint64_t(r) * g1n);
            const double B = k2[2 * r], Bu = k2[2 * r + 1];
            for (uint32_t q = u0; q < u1; ++q) {
                s[3 * q] += k1[2 * q] * B;
                s[3 * q + 1] += k1[2 * q + 1] * B;
                s[3 * q + 2] += k1[2 * q] * Bu;
            }
        }
    }
}

// Each node's corrected density from its sums, before it is clipped at 0,
// into f.
void nodeMoments(const Kde2Grid* g, const Kde2Param* p, double* m1, double* m2)
{
    const uint32_t g1n = K * g->n1, g2n = K * g->n2;
    const Kernel k = kernelOf(p->kernel);
    for (uint32_t q = 0; q < g1n; ++q)
        kde2Moments(nodeAt(g->a1, g->w1, q), p->lb1, p->ub1, p->h1, &k, m1 + 3 * q);
    for (uint32_t r = 0; r < g2n; ++r)
        kde2Moments(nodeAt(g->a2, g->w2, r), p->lb2, p->ub2, p->h2, &k, m2 + 3 * r);
}

// The densities of the rows of cells [row0, row1), from the moments at the
// nodes (nodeMoments).
void densities(Kde2Grid* g, const Kde2Param* p, const double* S, const double* m1, const double* m2, uint32_t row0,
               uint32_t row1)
{
    const uint32_t g1n = K * g->n1;
    const double W = sampleMass(&p->wt, p->n);
    for (uint32_t r = K * row0; r < K * row1; ++r)
        for (uint32_t q = 0; q < g1n; ++q) {
            const uint64_t at = uint64_t(r) * g1n + q;
            const Kde2Correction c = kde2CorrectionOf(m1 + 3 * q, m2 + 3 * r);
            const double v = kde2DensityOf((c.c0 * S[3 * at] + c.c1 * S[3 * at + 1] + c.c2 * S[3 * at + 2]) / c.det, W,
                                           p->h1, p->h2);
            g->f[at] = v;
        }
}

double nodeValue(const Kde2Grid* g, uint32_t i, uint32_t j, int a, int b)
{
    return g->f[(uint64_t(j) * K + b) * (uint64_t(K) * g->n1) + uint64_t(i) * K + a];
}

// Sub-cells per variable of a cell where the density is clipped, each
// integrated by the 8-point rule: 32 nodes per variable.
const int kSubCells = 4;

// The integral of the clipped density over the part [-1, s1] x [-1, s2] of
// cell (i, j) in its own coordinates (times the cell's half widths for the
// integral itself), from the interpolant of the unclipped density g at the
// cell's nodes. Where every node's g is >= 0, the interpolant's own
// integral, sum P_a(s1) P_b(s2) g_ab, exact for it. Elsewhere the clip puts
// a kink into the cell, which the interpolant of the clipped values would
// round off (an error of the square of the cell's width times the density's
// slope there): max(0, interpolant of g), a smooth g clipped, is integrated
// on kSubCells^2 sub-cells by the rule instead.
double cellPart(const Kde2Grid* g, uint32_t i, uint32_t j, double s1, double s2)
{
    double v[K][K];
    bool clipped = false;
    for (int a = 0; a < K; ++a)
        for (int b = 0; b < K; ++b) {
            v[a][b] = nodeValue(g, i, j, a, b);
            clipped = clipped || v[a][b] < 0;
        }
    if (!clipped) {
        double P1[K], P2[K];
        basisIntegrals(s1, P1);
        basisIntegrals(s2, P2);
        double sum = 0;
        for (int a = 0; a < K; ++a) {
            double own = 0;
            for (int b = 0; b < K; ++b)
                own = P2[b] * v[a][b] + own;
            sum = P1[a] * own + sum;
        }
        return sum;
    }
    // The Lagrange polynomials at the sub-cells' nodes of each variable, and
    // the nodes' weights, over [-1, s].
    const int L = K * kSubCells;
    double l1[L][K], l2[L][K], w1[L], w2[L];
    for (int d = 0; d < 2; ++d) {
        const double s = d == 0 ? s1 : s2;
        double(*l)[K] = d == 0 ? l1 : l2;
        double* w = d == 0 ? w1 : w2;
        const double sub = (s + 1) / kSubCells;
        for (int c = 0; c < kSubCells; ++c)
            for (int k = 0; k < K; ++k) {
                const double t = -1 + sub * c + (kLegendreNodes[k] + 1) * (sub * 0.5);
                w[c * K + k] = kLegendreWeights[k] * (sub * 0.5);
                for (int a = 0; a < K; ++a) {
                    double p = 1;
                    for (int b = 0; b < K; ++b)
                        if (b != a)
                            p = p * ((t - kLegendreNodes[b]) / (kLegendreNodes[a] - kLegendreNodes[b]));
                    l[c * K + k][a] = p;
                }
            }
    }
    // Along the second variable first: for each of its sub-nodes, the
    // interpolant's coefficients in the first.
    double sum = 0;
    for (int r = 0; r < L; ++r) {
        double along[K];
        for (int a = 0; a < K; ++a) {
            double t = 0;
            for (int b = 0; b < K; ++b)
                t = l2[r][b] * v[a][b] + t;
            along[a] = t;
        }
        double line = 0;
        for (int q = 0; q < L; ++q) {
            double t = 0;
            for (int a = 0; a < K; ++a)
                t = l1[q][a] * along[a] + t;
            line = w1[q] * (t < 0 ? 0 : t) + line;
        }
        sum = w2[r] * line + sum;
    }
    return sum;
}

// The whole cells' integrals of the rows [row0, row1), each where its
// prefix sum will stand (below[(j + 1) (n1 + 1) + i + 1] for cell (i, j)).
void cellIntegrals(Kde2Grid* g, uint32_t row0, uint32_t row1)
{
    for (uint32_t j = row0; j < row1; ++j)
        for (uint32_t i = 0; i < g->n1; ++i)
            g->below[uint64_t(j + 1) * (g->n1 + 1) + i + 1] = cellPart(g, i, j, 1, 1);
}

// The prefix sums of whole cells, over their integrals (cellIntegrals):
// each row's cells added in turn to the rows below it, so that below only
// grows along either index (its terms are non-negative).
void prefixSums(Kde2Grid* g)
{
    const uint32_t n1 = g->n1, n2 = g->n2;
    const double area = (g->w1 * 0.5) * (g->w2 * 0.5);
    for (uint32_t i = 0; i <= n1; ++i)
        g->below[i] = 0;
    for (uint32_t j = 0; j < n2; ++j) {
        double* above = g->below + uint64_t(j + 1) * (n1 + 1);
        const double* under = g->below + uint64_t(j) * (n1 + 1);
        above[0] = 0;
        double rowSoFar = 0;
        for (uint32_t i = 0; i < n1; ++i) {
            rowSoFar = above[i + 1] * area + rowSoFar;
            above[i + 1] = under[i + 1] + rowSoFar;
        }
    }
}

// Blocks of rows of cells the sums are gathered in: at most kBlocks, of at
// least kBlockRows rows each (a sample value's factors in the first
// variable are formed once per block it reaches, and it reaches about 2
// kGridReach rows: blocks of 4 rows form them about 5 times over, which
// costs less than the products of the rows they are formed for), each
// with its own factor scratch, fewer where that scratch would exceed
// kBlockScratch doubles. None depends on the threads.
const uint32_t kBlocks = 64;
const uint32_t kBlockRows = 4;
const uint64_t kBlockScratch = uint64_t(1) << 22;

struct Make {
    Kde2Grid* g;
    const Kde2Param* p;
    double* S;
    double* scratch; // per block: 2 K n1 + 2 K n2 doubles
    const double* m1;
    const double* m2;
    uint32_t blocks;
};

void rowsOf(const Make* m, uint32_t block, uint32_t* row0, uint32_t* row1)
{
    const uint64_t n2 = m->g->n2;
    *row0 = static_cast<uint32_t>(n2 * block / m->blocks);
    *row1 = static_cast<uint32_t>(n2 * (block + 1) / m->blocks);
}

void gatherBlocks(void* arg, uint32_t begin, uint32_t end)
{
    const Make* m = static_cast<const Make*>(arg);
    const uint64_t per = 2 * uint64_t(K) * (m->g->n1 + m->g->n2);
    for (uint32_t b = begin; b < end; ++b) {
        uint32_t row0, row1;
        rowsOf(m, b, &row0, &row1);
        double* k1 = m->scratch + per * b;
        gatherRows(m->g, m->p, row0, row1, m->S, k1, k1 + 2 * uint64_t(K) * m->g->n1);
    }
}

void densityRows(void* arg, uint32_t begin, uint32_t end)
{
    const Make* m = static_cast<const Make*>(arg);
    densities(m->g, m->p, m->S, m->m1, m->m2, begin, end);
}

void integralRows(void* arg, uint32_t begin, uint32_t end)
{
    const Make* m = static_cast<const Make*>(arg);
    cellIntegrals(m->g, begin, end);
}

// The cell of x in a span of `cells` cells from a, width w, and where x
// lies in it, s in [-1, 1].
uint32_t cellOf(double x, double a, double w, uint32_t cells, double* s)
{
    const double c = std::floor((x - a) / w);
    const uint32_t i = c < 0 ? 0 : (c >= cells ? cells - 1 : static_cast<uint32_t>(c));
    const double t = 2 * ((x - (a + i * w)) / w) - 1;
    *s = t < -1 ? -1 : (t > 1 ? 1 : t);
    return i;
}

} // namespace

uint64_t kde2GridCells(const Kde2Param* p, double lo1, double hi1, double lo2, double hi2)
{
    double a, w;
    uint64_t c1, c2;
    spanOf(p->lb1, p->ub1, lo1, hi1, p->h1, &a, &w, &c1);
    spanOf(p->lb2, p->ub2, lo2, hi2, p->h2, &a, &w, &c2);
    return c1 > kGridCellLimit || c2 > kGridCellLimit ? kGridCellLimit + 1 : c1 * c2;
}

Kde2GridStatus kde2GridMake(Kde2Grid* g, const Kde2Param* p, double lo1, double hi1, double lo2, double hi2,
                            const KdeEnv* env)
{
    *g = Kde2Grid{};
    if (kde2GridCells(p, lo1, hi1, lo2, hi2) > kGridCellLimit)
        return Kde2GridOverLimit;
    uint64_t c1, c2;
    spanOf(p->lb1, p->ub1, lo1, hi1, p->h1, &g->a1, &g->w1, &c1);
    spanOf(p->lb2, p->ub2, lo2, hi2, p->h2, &g->a2, &g->w2, &c2);
    g->n1 = static_cast<uint32_t>(c1);
    g->n2 = static_cast<uint32_t>(c2);
    const uint64_t cells = c1 * c2, nodes = cells * K * K;
    const uint64_t per = 2 * uint64_t(K) * (c1 + c2);
    uint64_t blocks = c2 / kBlockRows < kBlocks ? c2 / kBlockRows : kBlocks;
    blocks = blocks < 1 ? 1 : blocks;
    while (blocks > 1 && blocks * per > kBlockScratch)
        --blocks;
    Make m = {g, p, nullptr, nullptr, nullptr, nullptr, static_cast<uint32_t>(blocks)};
    m.S = static_cast<double*>(env->alloc(sizeof(double) * 3 * nodes, env->allocCtx));
    g->below = static_cast<double*>(env->alloc(sizeof(double) * (c1 + 1) * (c2 + 1), env->allocCtx));
    m.scratch = static_cast<double*>(env->alloc(sizeof(double) * per * blocks, env->allocCtx));
    double* moments = static_cast<double*>(env->alloc(sizeof(double) * 3 * K * (c1 + c2), env->allocCtx));
    if (m.S == nullptr || g->below == nullptr || m.scratch == nullptr || moments == nullptr)
        return Kde2GridOutOfMemory;
    if (!kdeRunRanges(m.blocks, 1, gatherBlocks, &m, env))
        return Kde2GridStopped;
    // The densities in their own block: rows are taken in any order, so
    // writing them over the sums could spoil sums still to be read.
    g->f = static_cast<double*>(env->alloc(sizeof(double) * nodes, env->allocCtx));
    if (g->f == nullptr)
        return Kde2GridOutOfMemory;
    m.m1 = moments;
    m.m2 = moments + 3 * K * c1;
    nodeMoments(g, p, moments, moments + 3 * K * c1);
    if (!kdeRunRanges(g->n2, 1, densityRows, &m, env))
        return Kde2GridStopped;
    if (!kdeRunRanges(g->n2, 1, integralRows, &m, env))
        return Kde2GridStopped;
    prefixSums(g);
    g->mass = g->below[uint64_t(g->n2) * (g->n1 + 1) + g->n1];
    return Kde2GridOk;
}

double kde2GridCdf(const Kde2Grid* g, const Kde2Param* p, double x1, double x2)
{
    if (std::isnan(x1) || std::isnan(x2))
        return NAN;
    if (x1 < p->lb1 || x2 < p->lb2 || x1 < g->a1 || x2 < g->a2)
        return 0;
    const double end1 = g->a1 + g->n1 * g->w1, end2 = g->a2 + g->n2 * g->w2;
    if (x1 >= end1 && x2 >= end2)
        return g->mass;
    double s1, s2;
    const uint32_t i = cellOf(x1, g->a1, g->w1, g->n1, &s1), j = cellOf(x2, g->a2, g->w2, g->n2, &s2);
    // The cells below the point's in its column, to the left in its row,
    // and its own, each in the part the point's rectangle covers.
    double parts = cellPart(g, i, j, s1, s2);
    for (uint32_t q = 0; q < j; ++q)
        parts = cellPart(g, i, q, s1, 1) + parts;
    for (uint32_t q = 0; q < i; ++q)
        parts = cellPart(g, q, j, 1, s2) + parts;
    const double F0 = parts * ((g->w1 * 0.5) * (g->w2 * 0.5));
    const uint64_t stride = g->n1 + 1;
    const double lo = g->below[j * stride + i], hi = g->below[(j + 1) * stride + i + 1];
    const double F = lo + F0;
    return F < lo ? lo : (F > hi ? hi : F);
}
