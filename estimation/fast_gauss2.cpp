#include "estimation/fast_gauss2.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "estimation/hermite.h"
#include "estimation/level_sums.h"

namespace {

constexpr double kU = 0x1p-53; // the unit roundoff
// Rounding of the bounds themselves (a few hundred operations on
// non-negative terms, each within 2^-53): every bound is taken times this.
constexpr double kBoundSlack = 1 + 0x1p-30;
constexpr double kTiny = 0x1p-1074;
constexpr double kLnTiny = -744.4400719213812;
// 2 pi, within 2^-53 relative.
constexpr double k2Pi = 6.283185307179586;

inline void twoSum(double a, double b, double* s, double* e)
{
    *s = a + b;
    const double z = *s - a;
    *e = (a - (*s - z)) + (b - z);
}

// exp(x), raised to kTiny: an upper bound's exponential that cannot be zero.
inline double expBound(double x) { return x < kLnTiny ? kTiny : std::exp(x) * (1 + 4 * kU) + kTiny; }

struct Tables {
    double invFact[kFast2MaxMoments + 2]; // 1/n!, each within 2^-53 n relative
    double inv[kFast2MaxMoments + 2];     // 1/n
    Tables()
    {
        invFact[0] = 1;
        inv[0] = 0;
        for (uint32_t k = 1; k < kFast2MaxMoments + 2; ++k) {
            invFact[k] = invFact[k - 1] / k;
            inv[k] = 1.0 / k;
        }
    }
};
const Tables kT;

size_t rounded(size_t b) { return (b + 15) & ~static_cast<size_t>(15); }

template <class T>
T* take(char** b, size_t count)
{
    T* r = reinterpret_cast<T*>(*b);
    *b += rounded(count * sizeof(T));
    return r;
}

} // namespace

uint32_t fastGauss2Moments(double eps)
{
    // Offsets of a quarter bandwidth at four bandwidths: rho^P/P! Hb_P(4 +
    // rho) within eps/16 of the cell's least term ratio exp(-2 * 4 rho).
    const double rho = 0.25, v = 4;
    for (uint32_t P = 2; P < kFast2MaxMoments; ++P)
        if (std::pow(rho, P) * kT.invFact[P] * hermiteMajorant(v + rho, P) <= eps / 16 * std::exp(-2 * v * rho))
            return P;
    return kFast2MaxMoments;
}

bool fastGauss2Layout(FastGauss2Plan* plan, const double* x1, const double* x2, const double* w, uint32_t n, double h1,
                      double h2, double eps)
{
    std::memset(plan, 0, sizeof *plan);
    if (n == 0 || !(h1 > 0) || !(h1 < DBL_MAX) || !(h2 > 0) || !(h2 < DBL_MAX) || !(eps >= 0x1p-47 && eps <= 0.1))
        return false;
    double lo1 = x1[0], hi1 = x1[0], lo2 = x2[0], hi2 = x2[0], W = 0, c = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (!std::isfinite(x1[i]) || !std::isfinite(x2[i]))
            return false;
        lo1 = x1[i] < lo1 ? x1[i] : lo1;
        hi1 = x1[i] > hi1 ? x1[i] : hi1;
        lo2 = x2[i] < lo2 ? x2[i] : lo2;
        hi2 = x2[i] > hi2 ? x2[i] : hi2;
        if (w != nullptr) {
            if (!(w[i] >= 0) || !std::isfinite(w[i]))
                return false;
            double s, e;
            twoSum(W, w[i], &s, &e);
            W = s;
            c = c + e;
        }
    }
    if (w != nullptr) {
        // Compensated: within 2^-53 W + 2 (n 2^-53)^2 W of the exact sum.
        W = W + c;
        if (!(W > 0) || !(W < DBL_MAX))
            return false;
    }
    plan->W = w != nullptr ? W : static_cast<double>(n);
    plan->Wup = plan->W * (1 + 0x1p-50);
    int e1, e2;
    std::frexp(h1 * 0.5, &e1);
    std::frexp(h2 * 0.5, &e2);
    plan->delta1 = std::ldexp(1.0, e1 - 1);
    plan->delta2 = std::ldexp(1.0, e2 - 1);
    const double D = ((plan->W * h1) * h2) * k2Pi;
    if (!(plan->delta1 >= 0x1p-1018) || !(plan->delta2 >= 0x1p-1018) || !(D >= 0x1p-1000) || !(D < 0x1p1000))
        return false;
    const double a1 = std::floor(lo1 / plan->delta1), b1 = std::floor(hi1 / plan->delta1);
    const double a2 = std::floor(lo2 / plan->delta2), b2 = std::floor(hi2 / plan->delta2);
    if (!(std::fabs(a1) < 0x1p48 && std::fabs(b1) < 0x1p48 && std::fabs(a2) < 0x1p48 && std::fabs(b2) < 0x1p48))
        return false;
    const double cols = b1 - a1 + 1, rows = b2 - a2 + 1;
    if (cols > 4.0 * n + 4096 || cols * rows >= 0x1p63)
        return false;
    plan->x1 = x1;
    plan->x2 = x2;
    plan->w = w;
    plan->n = n;
    plan->h1 = h1;
    plan->h2 = h2;
    plan->eps = eps;
    plan->q1 = plan->delta1 / h1;
    plan->q2 = plan->delta2 / h2;
    plan->lo1 = lo1;
    plan->hi1 = hi1;
    plan->lo2 = lo2;
    plan->hi2 = hi2;
    plan->k01 = static_cast<int64_t>(a1);
    plan->k02 = static_cast<int64_t>(a2);
    plan->cols = static_cast<uint32_t>(cols);
    plan->rows = static_cast<uint64_t>(rows);
    plan->P = fastGauss2Moments(eps);
    return true;
}

namespace {

// The column and row of a value, from 0: floor(x / delta) - k0, the
// quotient by the power of two exact (|x| / delta < 2^48) and so the
// difference, a multiple of its ulp and not negative.
inline uint64_t cellOf(double x, double delta, int64_t k0)
{
    return static_cast<uint64_t>(std::floor(x / delta) - static_cast<double>(k0));
}

constexpr uint32_t kDigitBits = 11;
constexpr uint32_t kDigits = 1u << kDigitBits;

} // namespace

bool fastGauss2Place(FastGauss2Plan* p, AllocFn alloc, void* ctx)
{
    const uint32_t n = p->n;
    const size_t bytesA = 2 * rounded(8 * static_cast<size_t>(n)) + 2 * rounded(4 * static_cast<size_t>(n)) +
                          rounded(4 * (static_cast<size_t>(p->cols) + 1)) +
                          rounded(8 * static_cast<size_t>(n)) * (p->w != nullptr ? 3 : 2);
    char* a = static_cast<char*>(alloc(bytesA, ctx));
    if (a == nullptr)
        return false;
    uint64_t* key = take<uint64_t>(&a, n);
    uint64_t* key2 = take<uint64_t>(&a, n);
    uint32_t* idx = take<uint32_t>(&a, n);
    uint32_t* idx2 = take<uint32_t>(&a, n);
    p->colStart = take<uint32_t>(&a, static_cast<size_t>(p->cols) + 1);
    p->xs1 = take<double>(&a, n);
    p->xs2 = take<double>(&a, n);
    p->ws = p->w != nullptr ? take<double>(&a, n) : nullptr;
    for (uint32_t i = 0; i < n; ++i) {
        key[i] = cellOf(p->x1[i], p->delta1, p->k01) * p->rows + cellOf(p->x2[i], p->delta2, p->k02);
        idx[i] = i;
    }
    // Least significant digit first, each pass stable: the pairs by key,
    // and within a key in index order.
    const uint64_t top = static_cast<uint64_t>(p->cols) * p->rows;
    for (uint32_t shift = 0; shift < 64 && (top >> shift) > 0; shift += kDigitBits) {
        uint32_t count[kDigits + 1];
        std::memset(count, 0, sizeof count);
        for (uint32_t i = 0; i < n; ++i)
            ++count[((key[i] >> shift) & (kDigits - 1)) + 1];
        for (uint32_t d = 0; d < kDigits; ++d)
            count[d + 1] += count[d];
        for (uint32_t i = 0; i < n; ++i) {
            const uint32_t at = count[(key[i] >> shift) & (kDigits - 1)]++;
            key2[at] = key[i];
            idx2[at] = idx[i];
        }
        uint64_t* tk = key;
        key = key2;
        key2 = tk;
        uint32_t* ti = idx;
        idx = idx2;
        idx2 = ti;
    }
    uint32_t cells = 0;
    for (uint32_t i = 0; i < n; ++i)
        cells += i == 0 || key[i] != key[i - 1];
    const size_t P2 = static_cast<size_t>(p->P) * p->P;
    const size_t bytesB = rounded(4 * static_cast<size_t>(cells)) + rounded(4 * (static_cast<size_t>(cells) + 1)) +
                          rounded(8 * P2 * cells) + 2 * rounded(16 * static_cast<size_t>(cells));
    if (static_cast<double>(bytesB) > kFast2BytesPerValue * n + kFast2BytesBeside)
        return false;
    char* b = static_cast<char*>(alloc(bytesB, ctx));
    if (b == nullptr)
        return false;
    p->cells = cells;
    p->row = take<uint32_t>(&b, cells);
    p->start = take<uint32_t>(&b, static_cast<size_t>(cells) + 1);
    p->mom = take<double>(&b, P2 * cells);
    p->rad = take<double>(&b, 2 * static_cast<size_t>(cells));
    p->wlim = take<double>(&b, 2 * static_cast<size_t>(cells));
    uint32_t s = 0, col = 0;
    p->colStart[0] = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const uint32_t j = idx[i];
        p->xs1[i] = p->x1[j];
        p->xs2[i] = p->x2[j];
        if (p->ws != nullptr)
            p->ws[i] = p->w[j];
        if (i > 0 && key[i] == key[i - 1])
            continue;
        const uint64_t c = key[i] / p->rows;
        while (col < c)
            p->colStart[++col] = s;
        p->row[s] = static_cast<uint32_t>(key[i] - c * p->rows);
        p->start[s++] = i;
    }
    while (col < p->cols)
        p->colStart[++col] = s;
    p->start[cells] = n;
    return true;
}

namespace {

// Blocks of 16 pairs, their sums added into levels of 16 (a full level
// carried up), as in one variable: a term passes through at most 4 + 16 * 8
// + 8 additions.
constexpr uint32_t kBlock = 16;
constexpr uint32_t kLevels = 8;
constexpr uint32_t kMaxSq = kFast2MaxMoments * kFast2MaxMoments;

typedef LeveledSums<kLevels, kMaxSq> LevelSums;

double centre(int64_t k0, uint64_t k, double delta)
{
    return (static_cast<double>(k0 + static_cast<int64_t>(k)) + 0.5) * delta;
}

// The column of cell s: the last whose first cell is at most s.
uint32_t columnOf(const FastGauss2Plan* p, uint32_t s)
{
    uint32_t lo = 0, hi = p->cols;
    while (hi - lo > 1) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (p->colStart[mid] <= s)
            lo = mid;
        else
            hi = mid;
    }
    return lo;
}

} // namespace

void fastGauss2CellMoments(FastGauss2Plan* p, uint32_t begin, uint32_t end)
{
    const uint32_t P = p->P, PP = P * P;
    LevelSums L;
    double p1[kFast2MaxMoments][kBlock], p2[kFast2MaxMoments][kBlock], blk[kMaxSq];
    for (uint32_t s = begin; s < end; ++s) {
        // The cell's column.
        const uint32_t lo = columnOf(p, s);
        const double c1 = centre(p->k01, lo, p->delta1), c2 = centre(p->k02, p->row[s], p->delta2);
        std::memset(&L, 0, sizeof L);
        double r1 = 0, r2 = 0, W = 0;
        const uint32_t i0 = p->start[s], i1 = p->start[s + 1];
        for (uint32_t b0 = i0; b0 < i1; b0 += kBlock) {
            const uint32_t m = i1 - b0 < kBlock ? i1 - b0 : kBlock;
            for (uint32_t i = 0; i < kBlock; ++i) {
                const bool in = i < m;
                const double t1 = in ? (p->xs1[b0 + i] - c1) / p->h1 : 0;
                const double t2 = in ? (p->xs2[b0 + i] - c2) / p->h2 : 0;
                const double wi = !in ? 0 : p->ws != nullptr ? p->ws[b0 + i] : 1;
                r1 = std::fabs(t1) > r1 ? std::fabs(t1) : r1;
                r2 = std::fabs(t2) > r2 ? std::fabs(t2) : r2;
                p1[0][i] = wi;
                p2[0][i] = 1;
                for (uint32_t a = 1; a < P; ++a) {
                    p1[a][i] = (p1[a - 1][i] * t1) * kT.inv[a];
                    p2[a][i] = (p2[a - 1][i] * t2) * kT.inv[a];
                }
            }
            for (uint32_t a = 0; a < P; ++a)
                for (uint32_t b = 0; b < P; ++b) {
                    double t[kBlock];
                    for (uint32_t i = 0; i < kBlock; ++i)
                        t[i] = p1[a][i] * p2[b][i];
                    double s8[8], s4[4];
                    for (uint32_t i = 0; i < 8; ++i)
                        s8[i] = t[i] + t[i + 8];
                    for (uint32_t i = 0; i < 4; ++i)
                        s4[i] = s8[i] + s8[i + 4];
                    blk[a * P + b] = (s4[0] + s4[2]) + (s4[1] + s4[3]);
                }
            levelAdd(&L, PP, blk);
        }
        double* M = p->mom + static_cast<size_t>(s) * PP;
        for (uint32_t k = 0; k < PP; ++k) {
            double acc = 0;
            for (uint32_t l = 0; l < kLevels; ++l)
                acc = acc + L.s[l][k];
            M[k] = acc;
        }
        W = M[0];
        p->rad[2 * s] = r1;
        p->rad[2 * s + 1] = r2;
        // M_00 within 142 2^-53 of the cell's weight, plus the underflows.
        const double slack = (i1 - i0) * 0x1p-1066;
        const double low = W * (1 - 0x1p-40) - slack;
        p->wlim[2 * s] = low > 0 ? low : 0;
        p->wlim[2 * s + 1] = W * (1 + 0x1p-40) + slack;
    }
}

bool fastGauss2Build(FastGauss2Plan* plan, const double* x1, const double* x2, const double* w, uint32_t n, double h1,
                     double h2, double eps, AllocFn alloc, void* ctx)
{
    if (!fastGauss2Layout(plan, x1, x2, w, n, h1, h2, eps) || !fastGauss2Place(plan, alloc, ctx))
        return false;
    fastGauss2CellMoments(plan, 0, plan->cells);
    return true;
}

namespace {

// The error, in units of 2^-53, of the exponent z - ((v1 v1) + (v2 v2)) 0.5
// for v_d within a relative 2^-52 of exact: each square within 5 2^-53, the
// sum and the half within 0.5 V more, the difference (z + V/2): at most 3.51
// V + 1.01 z with V = v1^2 + v2^2.
inline double argumentError(double V, double z) { return 3.51 * V + 1.01 * z; }

// x exp(-z) in four factors exp(-z/4), normal for z up to 2800: within 20
// 2^-53 of the exact product where it is normal; 0 beyond.
inline double scaleDown(double x, double z)
{
    if (z > 2800)
        return 0;
    const double f = std::exp(-0.25 * z);
    return (((x * f) * f) * f) * f;
}

// An upper bound on e exp(-z) / D for e >= 0, D > 0, zero only where e is.
double absoluteBound(double e, double z, double D)
{
    if (!(e > 0))
        return e;
    if (z == 0) {
        const double b = (e / D) * (1 + 4 * kU);
        return b + (b < DBL_MIN ? kTiny : 0);
    }
    return expBound(std::log(e) - std::log(D) - z + 0x1p-30);
}

// What a point needs of the cell it is in and of the lattice's geometry.
struct PointCtx {
    const FastGauss2Plan* p;
    double y1, y2;
    double kt1, kt2; // the point's column and row from 0 (may lie outside)
    double R2;       // the cut: cells with a1^2 + a2^2 >= R2 are left out
};

inline double rowCentre(const FastGauss2Plan* p, uint32_t r) { return centre(p->k02, r, p->delta2); }

// The first cell of column c with row >= r.
uint32_t lowerRow(const FastGauss2Plan* p, uint32_t c, double r)
{
    uint32_t lo = p->colStart[c], hi = p->colStart[c + 1];
    while (lo < hi) {
        const uint32_t mid = lo + (hi - lo) / 2;
        if (static_cast<double>(p->row[mid]) < r)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

uint32_t clampColumn(const FastGauss2Plan* p, double kt)
{
    return kt < 0 ? 0 : kt >= p->cols ? p->cols - 1 : static_cast<uint32_t>(kt);
}

// The nearest cell by centre (least v1^2 + v2^2): columns outward from the
// point's, each searched about the point's row, stopping in either
// direction where the column's v1^2 alone reaches the best. Its index.
uint32_t nearestCell(const PointCtx* x)
{
    const FastGauss2Plan* p = x->p;
    double best = INFINITY;
    uint32_t at = 0;
    const uint32_t c0 = clampColumn(p, x->kt1);
    for (int dir = 0; dir < 2; ++dir) {
        for (int64_t c = dir == 0 ? c0 : static_cast<int64_t>(c0) - 1; c >= 0 && c < p->cols; c += dir == 0 ? 1 : -1) {
            const double v1 = (x->y1 - centre(p->k01, static_cast<uint64_t>(c), p->delta1)) / p->h1;
            if (v1 * v1 >= best)
                break;
            const uint32_t cc = static_cast<uint32_t>(c);
            const uint32_t k = lowerRow(p, cc, x->kt2);
            for (uint32_t s = k > p->colStart[cc] ? k - 1 : k; s <= k && s < p->colStart[cc + 1]; ++s) {
                const double v2 = (x->y2 - rowCentre(p, p->row[s])) / p->h2;
                const double V = v1 * v1 + v2 * v2;
                if (V < best) {
                    best = V;
                    at = s;
                }
            }
        }
    }
    return at;
}

// A lower bound on |v| - rho (not below 0) from the computed v and rho.
inline double gapOf(double v, double rho)
{
    const double a = std::fabs(v) * (1 - 0x1p-50) - rho * (1 + 0x1p-50);
    return a > 0 ? a : 0;
}

// Calls f(s, v1, v2, A) for every cell the point takes: those whose a1^2 +
// a2^2 (A, a lower bound) is below the cut, found column by column outward
// and, in each column, over the rows the cut leaves.
template <class F>
void visitCells(const PointCtx* x, F f)
{
    const FastGauss2Plan* p = x->p;
    const uint32_t c0 = clampColumn(p, x->kt1);
    const double cut = x->R2;
    for (int dir = 0; dir < 2; ++dir) {
        for (int64_t c = dir == 0 ? c0 : static_cast<int64_t>(c0) - 1; c >= 0 && c < p->cols; c += dir == 0 ? 1 : -1) {
            const uint32_t cc = static_cast<uint32_t>(c);
            const double v1 = (x->y1 - centre(p->k01, cc, p->delta1)) / p->h1;
            const double a1 = gapOf(v1, p->q1 * 0.5);
            const double rest = cut - (a1 * a1) * (1 - 0x1p-50);
            if (!(rest > 0))
                break;
            // Rows farther than sqrt(rest) / q2 + 2 from the point's lie
            // beyond the cut: their a2 exceeds sqrt(rest).
            const double reach = std::sqrt(rest) / p->q2 + 2;
            const double r0 = x->kt2 - reach, r1 = x->kt2 + reach;
            for (uint32_t s = lowerRow(p, cc, r0); s < p->colStart[cc + 1] && p->row[s] <= r1; ++s) {
                const double v2 = (x->y2 - rowCentre(p, p->row[s])) / p->h2;
                const double b1 = gapOf(v1, p->rad[2 * s]), b2 = gapOf(v2, p->rad[2 * s + 1]);
                const double A = (b1 * b1 + b2 * b2) * (1 - 0x1p-50);
                if (A < cut)
                    f(s, v1, v2, A);
            }
        }
    }
}

// A compensated sum (Sum2) with the sum of its terms' magnitudes and count.
struct Sum {
    double s, c, abs;
    uint64_t terms;
};

inline void addTo(Sum* S, double t)
{
    double a, b;
    twoSum(S->s, t, &a, &b);
    S->s = a;
    S->c = S->c + b;
    S->abs = S->abs + std::fabs(t);
    ++S->terms;
}

// Cell s's pairs, each w exp(z - (u1^2 + u2^2)/2), into S; returns the
// bound of the terms' own errors.
double exactCell(const FastGauss2Plan* p, uint32_t s, double y1, double y2, double z, Sum* S)
{
    double err = 0;
    for (uint32_t i = p->start[s]; i < p->start[s + 1]; ++i) {
        const double u1 = (y1 - p->xs1[i]) / p->h1, u2 = (y2 - p->xs2[i]) / p->h2;
        const double V = u1 * u1 + u2 * u2;
        const double wi = p->ws != nullptr ? p->ws[i] : 1;
        const double t = wi * std::exp(z - V * 0.5);
        addTo(S, t);
        err += t * ((argumentError(V, z) + 6) * kU) + 0x1p-1072;
    }
    return err;
}

// Cell s's Hermite series at (v1, v2) into S, with degrees chosen for the
// share `share` of the tolerance (scaled by exp(z)); returns its bound, or
// a negative number where no degree up to P serves (nothing added).
double seriesCell(const FastGauss2Plan* p, uint32_t s, double v1, double v2, double A, double z, double share, Sum* S)
{
    const uint32_t P = p->P;
    const double r[2] = {p->rad[2 * s] * (1 + 0x1p-50), p->rad[2 * s + 1] * (1 + 0x1p-50)};
    const double av[2] = {std::fabs(v1) * (1 + 0x1p-50), std::fabs(v2) * (1 + 0x1p-50)};
    const double Ws = p->wlim[2 * s + 1];
    const double G = expBound(z - A * 0.5);
    uint32_t deg[2];
    double tr[2];
    for (int d = 0; d < 2; ++d) {
        double hb[kFast2MaxMoments + 1];
        hermiteMajorants(av[d] + r[d], P + 1, hb);
        double pw = 1;
        deg[d] = 0;
        for (uint32_t k = 1; k <= P; ++k) {
            pw = pw * r[d];
            const double t = pw * kT.invFact[k] * hb[k] * kBoundSlack;
            if (Ws * G * t <= share * 0.25) {
                deg[d] = k;
                tr[d] = t;
                break;
            }
        }
        if (deg[d] == 0)
            return -1;
    }
    const uint32_t P1 = deg[0], P2 = deg[1];
    double he1[kFast2MaxMoments], he2[kFast2MaxMoments];
    hermiteValues(v1, P1, he1);
    hermiteValues(v2, P2, he2);
    // The majorants Hb_a(|v_d|) of the He values; the kept terms' majorant
    // from the moments' bound, and the sums of the Hb alone for the
    // moments' underflow.
    double hv[2][kFast2MaxMoments], maj[2], plain[2];
    const uint32_t Pd[2] = {P1, P2};
    for (int d = 0; d < 2; ++d) {
        hermiteMajorants(av[d], Pd[d], hv[d]);
        double m = 0, q = 0, pw = 1;
        for (uint32_t a = 0; a < Pd[d]; ++a) {
            m = m + pw * kT.invFact[a] * hv[d][a];
            q = q + hv[d][a];
            pw = pw * r[d];
        }
        maj[d] = m;
        plain[d] = q;
    }
    // The series, and beside it the same sum of |M_ab| Hb_a Hb_b: the
    // majorant of the terms as computed, far tighter than the moments'
    // bound where |v| is large (there He_a(v) is about v^a = Hb_a).
    const double* M = p->mom + static_cast<size_t>(s) * P * P;
    double sum = 0, tight = 0;
    for (uint32_t a = 0; a < P1; ++a) {
        double inner = 0, innerAbs = 0;
        for (uint32_t b = 0; b < P2; ++b) {
            inner = inner + M[a * P + b] * he2[b];
            innerAbs = innerAbs + std::fabs(M[a * P + b]) * hv[1][b];
        }
        sum = sum + he1[a] * inner;
        tight = tight + hv[0][a] * innerAbs;
    }
    const double V = v1 * v1 + v2 * v2;
    const double phiC = std::exp(z - V * 0.5);
    addTo(S, sum * phiC);
    // The computed moments' own error against their bound (the loose
    // majorant); the errors relative to each term (the He recurrence, v's
    // error through He, the sums and products, the tight majorant's own
    // 2 (P1 + P2)) against the tight one; and phi(v)'s (exp's argument with
    // v's error, exp's own, the last product), a factor common to every
    // term, against the sum itself.
    const double cm = 3.0 * (P1 + P2) + 142;
    const double cr = 3.0 * (P1 + P2) + 2.01 * (P1 + P2) + (P1 + P2 + 4) + 2.0 * (P1 + P2);
    const double cphi = argumentError(V, z) + 5;
    const double phiU = phiC * (1 + 0x1p-40) + kTiny;
    const uint32_t count = p->start[s + 1] - p->start[s];
    const double rest = kU * cr * tight * (1 + 0x1p-40);
    const double rounding = kU * cm * Ws * maj[0] * maj[1] * phiU + rest * phiU +
                            kU * cphi * (std::fabs(sum) + rest + kU * cm * Ws * maj[0] * maj[1]) * phiU +
                            count * 0x1p-1066 * plain[0] * plain[1] * phiU;
    const double moved = 0x1p-52 * (r[0] * (av[0] + r[0]) + r[1] * (av[1] + r[1])) * Ws * G;
    const double trunc = Ws * G * (tr[0] + tr[1] + tr[0] * tr[1]);
    return (trunc + rounding + moved) * kBoundSlack;
}

// Whether b certifies v: b <= eps max(v - b, DBL_MIN).
bool certifies(double b, double v, double eps)
{
    const double low = v - b;
    return b <= eps * (low > DBL_MIN ? low : DBL_MIN);
}

// The density of one point and its bound; true where it needed the
// pair-by-pair sum over every cell.
bool onePoint(const FastGauss2Plan* p, double y1, double y2, double* value, double* bound)
{
    const double D = ((p->W * p->h1) * p->h2) * k2Pi; // within 6 2^-53
    const double reach = kFast2Reach * (1 + 0x1p-40);
    if (y1 < p->lo1 - reach * p->h1 || y1 > p->hi1 + reach * p->h1 || y2 < p->lo2 - reach * p->h2 ||
        y2 > p->hi2 + reach * p->h2) {
        // Every term is below exp(-40^2/2) (the other factor at most 1).
        *value = 0;
        *bound = absoluteBound(1, 0.5 * kFast2Reach * kFast2Reach, ((p->h1 * p->h2) * k2Pi) * (1 - 0x1p-50));
        return false;
    }
    PointCtx x = {p,
                  y1,
                  y2,
                  std::floor(y1 / p->delta1) - static_cast<double>(p->k01),
                  std::floor(y2 / p->delta2) - static_cast<double>(p->k02),
                  0};
    const uint32_t nearest = nearestCell(&x);
    // The nearest cell's column, for its centre.
    const uint32_t lo = columnOf(p, nearest);
    const double nv1 = (y1 - centre(p->k01, lo, p->delta1)) / p->h1;
    const double nv2 = (y2 - rowCentre(p, p->row[nearest])) / p->h2;
    const double f1 = std::fabs(nv1) * (1 + 0x1p-50) + p->rad[2 * nearest] * (1 + 0x1p-50);
    const double f2 = std::fabs(nv2) * (1 + 0x1p-50) + p->rad[2 * nearest + 1] * (1 + 0x1p-50);
    const double B = (f1 * f1 + f2 * f2) * (1 + 0x1p-50);
    const double Wlow = p->wlim[2 * nearest];
    x.R2 = Wlow > 0 ? B + 2 * std::log(16 * p->Wup / (p->eps * Wlow)) * (1 + 0x1p-40) + 1e-9 : INFINITY;
    // The scale, and the lower bound of the sum the shares are taken of.
    double Amin = INFINITY;
    uint64_t cellsTaken = 0;
    visitCells(&x, [&](uint32_t, double, double, double A) {
        Amin = A < Amin ? A : Amin;
        ++cellsTaken;
    });
    const double z = cellsTaken > 0 ? 0.5 * Amin : 0;
    double low = 0;
    visitCells(&x, [&](uint32_t s, double v1, double v2, double) {
        const double g1 = std::fabs(v1) + p->rad[2 * s], g2 = std::fabs(v2) + p->rad[2 * s + 1];
        low += p->wlim[2 * s] * std::exp(z - (g1 * g1 + g2 * g2) * 0.5) * (1 - 0x1p-40);
    });
    const double share = p->eps * 0.25 * low / static_cast<double>(cellsTaken > 0 ? cellsTaken : 1);
    // Everything left out: at most W exp(z - R^2/2).
    const double dropped = x.R2 < INFINITY ? p->Wup * expBound(z - 0.5 * x.R2) : 0;
    for (int pass = 0; pass < 2; ++pass) {
        Sum S = {0, 0, 0, 0};
        double E = dropped;
        visitCells(&x, [&](uint32_t s, double v1, double v2, double A) {
            const double e = pass == 0 ? seriesCell(p, s, v1, v2, A, z, share, &S) : -1;
            E += e >= 0 ? e : exactCell(p, s, y1, y2, z, &S);
        });
        const double sum = S.s + S.c;
        const double nu = static_cast<double>(S.terms) * kU;
        E = (E + kU * std::fabs(sum) + 2.01 * nu * nu * S.abs) * kBoundSlack;
        *value = scaleDown(sum / D, z);
        // D's 6 roundings (the weights' sum 2 of them), the division's and
        // scaleDown's 20 (four exps, taken to be within 4 ulps, and four
        // products).
        *bound = absoluteBound((E + std::fabs(sum) * (32 * kU)) * kBoundSlack, z, D * (1 - 0x1p-50));
        if (pass == 1 || certifies(*bound, *value, p->eps))
            return pass == 1;
    }
    return true;
}

} // namespace

uint32_t fastGauss2Points(const FastGauss2Plan* plan, const double* y1, const double* y2, uint32_t begin, uint32_t end,
                          double* out, double* bound)
{
    uint32_t exact = 0;
    for (uint32_t i = begin; i < end; ++i) {
        double v, b;
        if (std::isnan(y1[i]) || std::isnan(y2[i]))
            v = b = NAN;
        else
            exact += onePoint(plan, y1[i], y2[i], &v, &b);
        out[i] = v;
        if (bound != nullptr)
            bound[i] = b;
    }
    return exact;
}
