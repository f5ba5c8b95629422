#include "estimation/fast_gauss.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "estimation/hermite.h"
#include "estimation/level_sums.h"
#include "estimation/negligible.h"

namespace {

constexpr double kU = 0x1p-53; // the unit roundoff
// Rounding of the bounds themselves (a few hundred operations, each within
// 2^-53, all on non-negative terms): every bound is taken times this.
constexpr double kBoundSlack = 1 + 0x1p-30;
// The smallest positive double: what a positive bound is stated as at least.
constexpr double kTiny = 0x1p-1074;
// exp(x) for x below this is below kTiny: arguments are raised to it, so a
// bound never underflows to zero.
constexpr double kLnTiny = -744.4400719213812;

// Knuth's two-sum: a + b = s + e exactly.
inline void twoSum(double a, double b, double* s, double* e)
{
    *s = a + b;
    const double z = *s - a;
    *e = (a - (*s - z)) + (b - z);
}

// exp(x), raised to kTiny: an upper bound's exponential that cannot be zero.
inline double expBound(double x) { return x < kLnTiny ? kTiny : std::exp(x) * (1 + 4 * kU) + kTiny; }

// 1 / n! for n < 2 kFastMaxMoments + 2, as doubles: each by one division
// from the one before, so within a relative n 2^-53 (1 + 2^-40).
struct InverseFactorials {
    double v[2 * kFastMaxMoments + 2];
    InverseFactorials()
    {
        v[0] = 1;
        for (uint32_t k = 1; k < 2 * kFastMaxMoments + 2; ++k)
            v[k] = v[k - 1] / k;
    }
};
const InverseFactorials kInvFact;

// The truncation of the series of degree P - 1 for offsets within rho, at
// v = jq (j = 0, 1, ...), against the density's own size, as fastGaussMoments
// weighs it: neighbours at distance v counted with weight phi(v).
double truncationAt(uint32_t P, double q)
{
    const double rho = q;
    double worst = 0, mass = 0;
    for (int j = 0; j * q <= 12; ++j) {
        const double v = j * q;
        const double below = v > rho ? v - rho : 0;
        worst += std::pow(rho, P) * kInvFact.v[P] * hermiteMajorant(v + rho, P) * std::exp(-0.5 * below * below);
        mass += std::exp(-0.5 * v * v);
    }
    return worst / mass;
}

} // namespace

uint32_t fastGaussMoments(double eps)
{
    // The widest cells (q = 1/2), with a margin of 2^-4 for the neighbours'
    // uneven weights and the rounding share of the bound.
    for (uint32_t P = 4; P < kFastMaxMoments; ++P)
        if (truncationAt(P, 0.5) <= eps * 0x1p-4)
            return P;
    return kFastMaxMoments;
}

bool fastGaussLayout(FastGaussPlan* plan, const double* data, const double* w, uint32_t n, double h, double eps)
{
    std::memset(plan, 0, sizeof *plan);
    if (n == 0 || !(h > 0) || !(h < DBL_MAX) || !(eps >= 0x1p-47 && eps <= 0.1))
        return false;
    double lo = data[0], hi = data[0], W = 0, wmax = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double x = data[i];
        if (!std::isfinite(x))
            return false;
        lo = x < lo ? x : lo;
        hi = x > hi ? x : hi;
        if (w != nullptr) {
            if (!(w[i] >= 0) || !std::isfinite(w[i]))
                return false;
            W = W + w[i];
            wmax = w[i] > wmax ? w[i] : wmax;
        }
    }
    if (w != nullptr && !(W > 0))
        return false;
    plan->w = w;
    plan->W = w != nullptr ? W : static_cast<double>(n);
    // Weights all below 1 are placed times the power of two that brings
    // the largest to [1/2, 1) (at most 2^1000): exact, and every sum and
    // its divisor scale alike, but the moments of tiny weights stay clear
    // of the subnormals.
    int e;
    std::frexp(wmax, &e);
    plan->wScale = w != nullptr && wmax < 1 ? std::ldexp(1.0, e < -1000 ? 1000 : -e) : 1;
    std::frexp(h * 0.5, &e); // h/2 in [2^(e-1), 2^e)
    const double delta = std::ldexp(1.0, e - 1);
    // Offsets stay exact down to the subnormals (a difference that is
    // subnormal is exact), but the density's divisor W h must stay normal.
    if (!(delta >= 0x1p-1018) || !(plan->W * h >= 0x1p-1000))
        return false;
    const double klo = std::floor(lo / delta), khi = std::floor(hi / delta);
    if (!(std::fabs(klo) < 0x1p48 && std::fabs(khi) < 0x1p48))
        return false;
    const double cells = khi - klo + 1;
    if (cells > kFastMaxCells || cells > 4.0 * n + 4096)
        return false;
    plan->data = data;
    plan->n = n;
    plan->h = h;
    plan->eps = eps;
    plan->delta = delta;
    plan->q = delta / h;
    plan->k0 = static_cast<int64_t>(klo);
    plan->cells = static_cast<uint32_t>(cells);
    plan->P = fastGaussMoments(eps);
    plan->J = static_cast<uint32_t>(std::ceil(kFastReach / plan->q)) + 2;
    plan->t0 = plan->k0 - plan->J;
    plan->targets = plan->cells + 2 * plan->J;
    // Chunks for placing on threads: the order they give does not depend
    // on their number (fastGaussCount).
    const uint32_t fine = plan->cells * kFastFine;
    uint32_t chunks = (n + kFastChunkValues - 1) / kFastChunkValues;
    chunks = chunks < kFastChunks ? chunks : kFastChunks;
    const uint32_t byMemory = n / (4 * fine);
    chunks = chunks < byMemory ? chunks : byMemory > 0 ? byMemory : 1;
    plan->chunkValues = (n + chunks - 1) / chunks;
    plan->chunks = (n + plan->chunkValues - 1) / plan->chunkValues;
    // A lattice of many empty cells (a sample spread over millions of
    // bandwidths) would take more memory than the sample is worth.
    return static_cast<double>(fastGaussBytes(plan)) <= kFastBytesPerValue * n + kFastBytesBeside;
}

namespace {

size_t rounded(size_t b) { return (b + 15) & ~static_cast<size_t>(15); }

} // namespace

namespace {

size_t fineTargetBytes(const FastGaussPlan* p)
{
    const size_t t = p->targets, b = rounded(t) + rounded(t * kFastFine * p->P * 8) + rounded(t * kFastFine * 8);
    return b <= kFastFineBytes ? b : 0;
}

} // namespace

size_t fastGaussBytes(const FastGaussPlan* p)
{
    const size_t c = p->cells, f = c * kFastFine, t = p->targets;
    return rounded((f + 1) * 4) + rounded(static_cast<size_t>(p->chunks) * f * 4) +
           rounded(p->n * 8) * (p->w != nullptr ? 2 : 1) + rounded(f * p->P * 8) + rounded(f * 8) +
           rounded(c * p->P * 8) + rounded(c * 8) + 4 * rounded((c + 1) * 8) + rounded(t) + rounded(t * p->P * 8) +
           rounded(t * 3 * 8) + fineTargetBytes(p);
}

namespace {

template <class T>
T* take(char** b, size_t count)
{
    T* r = reinterpret_cast<T*>(*b);
    *b += rounded(count * sizeof(T));
    return r;
}

} // namespace

void fastGaussCarve(FastGaussPlan* p, void* block)
{
    char* b = static_cast<char*>(block);
    const size_t c = p->cells, f = c * kFastFine, t = p->targets;
    p->start = take<uint32_t>(&b, f + 1);
    p->counts = take<uint32_t>(&b, static_cast<size_t>(p->chunks) * f);
    p->xs = take<double>(&b, p->n);
    p->ws = p->w != nullptr ? take<double>(&b, p->n) : nullptr;
    p->fmom = take<double>(&b, f * p->P);
    p->frad = take<double>(&b, f);
    p->mom = take<double>(&b, c * p->P);
    p->radius = take<double>(&b, c);
    p->preHi = take<double>(&b, c + 1);
    p->preLo = take<double>(&b, c + 1);
    p->sufHi = take<double>(&b, c + 1);
    p->sufLo = take<double>(&b, c + 1);
    p->used = take<unsigned char>(&b, t);
    p->coef = take<double>(&b, t * p->P);
    p->cert = take<double>(&b, t * 3);
    if (fineTargetBytes(p) > 0) {
        p->fineReady = take<unsigned char>(&b, t);
        p->fcoef = take<double>(&b, t * kFastFine * p->P);
        p->fcert = take<double>(&b, t * kFastFine);
    }
}

namespace {

// The fine cell of x: floor(x / (delta / kFastFine) - kFastFine k0), the
// product by the power of two exact (|x| / delta < 2^48), and so is the
// difference, a multiple of the product's ulp below 2^24 and not negative
// (k0 = floor(min / delta)): its truncation is its floor. Where x / delta
// underflows, a value below delta in magnitude may land in the cell beside
// 0: its offset is still exact and counted in the radius.
struct FineCellOf {
    double scale, first;
    explicit FineCellOf(const FastGaussPlan* p)
        : scale(kFastFine / p->delta), first(static_cast<double>(p->k0) * kFastFine)
    {
    }
    uint32_t operator()(double x) const { return static_cast<uint32_t>(x * scale - first); }
};

} // namespace

void fastGaussCount(FastGaussPlan* p, uint32_t begin, uint32_t end)
{
    const FineCellOf cellOf(p);
    const size_t fine = static_cast<size_t>(p->cells) * kFastFine;
    for (uint32_t c = begin; c < end; ++c) {
        uint32_t* count = p->counts + c * fine;
        for (size_t k = 0; k < fine; ++k)
            count[k] = 0;
        const uint32_t i0 = c * p->chunkValues, i1 = p->n - i0 < p->chunkValues ? p->n : i0 + p->chunkValues;
        for (uint32_t i = i0; i < i1; ++i)
            ++count[cellOf(p->data[i])];
    }
}

void fastGaussCursors(FastGaussPlan* p)
{
    // Cell by cell, and within a cell chunk by chunk: each chunk's count
    // becomes its first place in the cell.
    const size_t fine = static_cast<size_t>(p->cells) * kFastFine;
    uint32_t at = 0;
    for (size_t k = 0; k < fine; ++k) {
        p->start[k] = at;
        for (uint32_t c = 0; c < p->chunks; ++c) {
            uint32_t* slot = p->counts + c * fine + k;
            const uint32_t count = *slot;
            *slot = at;
            at += count;
        }
    }
    p->start[fine] = at;
}

void fastGaussScatter(FastGaussPlan* p, uint32_t begin, uint32_t end)
{
    const FineCellOf cellOf(p);
    const size_t fine = static_cast<size_t>(p->cells) * kFastFine;
    for (uint32_t c = begin; c < end; ++c) {
        uint32_t* cursor = p->counts + c * fine;
        const uint32_t i0 = c * p->chunkValues, i1 = p->n - i0 < p->chunkValues ? p->n : i0 + p->chunkValues;
        if (p->w != nullptr)
            for (uint32_t i = i0; i < i1; ++i) {
                const uint32_t at = cursor[cellOf(p->data[i])]++;
                p->xs[at] = p->data[i];
                p->ws[at] = p->w[i] * p->wScale;
            }
        else
            for (uint32_t i = i0; i < i1; ++i)
                p->xs[cursor[cellOf(p->data[i])]++] = p->data[i];
    }
}

void fastGaussPlace(FastGaussPlan* p)
{
    fastGaussCount(p, 0, p->chunks);
    fastGaussCursors(p);
    fastGaussScatter(p, 0, p->chunks);
}

namespace {

// Moments are summed in 16 lanes over runs of up to 16 blocks of 16
// values, each run's lanes then as a tree, and the runs' sums in levels of
// 16 (a carry moves a full level up), so that a sum of c values passes each
// term through at most 16 + 4 + 16 L + L additions, 16^L >= c / 256.
constexpr uint32_t kLanes = 16;
constexpr uint32_t kRunValues = 256;
constexpr uint32_t kLevels = 7;

// The runs' sums in levels (level_sums.h): the top one takes at most 16
// (16^7 runs of 256 reach 2^32 values).
typedef LeveledSums<kLevels, kFastMaxMoments> LevelSums;

} // namespace

namespace {

// 1 / n, n < kFastMaxMoments, each within 2^-53.
struct Inverses {
    double v[kFastMaxMoments];
    Inverses()
    {
        v[0] = 0;
        for (uint32_t k = 1; k < kFastMaxMoments; ++k)
            v[k] = 1.0 / k;
    }
};
const Inverses kInv;

// The moments of one fine cell of centre c from its values [i0, i1): runs
// of up to 256 values in 16 lanes (the last block of a run padded with
// zero weights, which add exact zeros), the power sums sum w t^n, each term
// by p_n = p_{n-1} t (one rounding a step: within n 2^-53), the lanes over
// the run's blocks in order and then as a tree of depth 4, the runs' sums
// in levels (no term passes through more than 16 + 4 + 16 * 7 + 7 = 139
// additions), and each sum taken times 1/n! once (within n 2^-53 and the
// product's rounding): within (2n + 140) 2^-53 of the terms' magnitudes.
void fineMoments(const FastGaussPlan* p, double c, uint32_t i0, uint32_t i1, double* M, double* radius)
{
    const uint32_t P = p->P;
    const double h = p->h;
    double blk[kFastMaxMoments];
    LevelSums L;
    std::memset(&L, 0, sizeof L);
    double r = 0;
    for (uint32_t r0 = i0; r0 < i1; r0 += kRunValues) {
        const uint32_t m = i1 - r0 < kRunValues ? i1 - r0 : kRunValues;
        const uint32_t full = m / kLanes * kLanes, blocks = (m + kLanes - 1) / kLanes;
        alignas(16) double t[kRunValues], pw[kRunValues];
        const double* x = p->xs + r0;
        for (uint32_t i = 0; i < full; ++i)
            t[i] = (x[i] - c) / h;
        for (uint32_t i = full; i < blocks * kLanes; ++i)
            t[i] = i < m ? (x[i] - c) / h : 0;
        for (uint32_t i = 0; i < m; ++i)
            r = std::fabs(t[i]) > r ? std::fabs(t[i]) : r;
        if (p->ws != nullptr)
            for (uint32_t i = 0; i < blocks * kLanes; ++i)
                pw[i] = i < m ? p->ws[r0 + i] : 0;
        else
            for (uint32_t i = 0; i < blocks * kLanes; ++i)
                pw[i] = i < m ? 1 : 0;
        for (uint32_t n = 0; n < P; ++n) {
            double acc[kLanes] = {};
            if (n == 0) {
                for (uint32_t b = 0; b < blocks; ++b)
#pragma GCC unroll 16
                    for (uint32_t i = 0; i < kLanes; ++i)
                        acc[i] = acc[i] + pw[b * kLanes + i];
            } else {
                for (uint32_t b = 0; b < blocks; ++b)
#pragma GCC unroll 16
                    for (uint32_t i = 0; i < kLanes; ++i) {
                        const double v = pw[b * kLanes + i] * t[b * kLanes + i];
                        pw[b * kLanes + i] = v;
                        acc[i] = acc[i] + v;
                    }
            }
            double s8[8], s4[4];
            for (uint32_t i = 0; i < 8; ++i)
                s8[i] = acc[i] + acc[i + 8];
            for (uint32_t i = 0; i < 4; ++i)
                s4[i] = s8[i] + s8[i + 4];
            blk[n] = (s4[0] + s4[2]) + (s4[1] + s4[3]);
        }
        levelAdd(&L, P, blk);
    }
    for (uint32_t n = 0; n < P; ++n) {
        double a = 0;
        for (uint32_t l = 0; l < kLevels; ++l)
            a = a + L.s[l][n];
        M[n] = a * kInvFact.v[n];
    }
    *radius = r;
}

} // namespace

void fastGaussTranslate(const double* Mf, double frad, double d, uint32_t P, double* M, double* r)
{
    double dp[kFastMaxMoments];
    dp[0] = 1;
    for (uint32_t j = 1; j < P; ++j)
        dp[j] = (dp[j - 1] * d) * kInv.v[j];
    for (uint32_t n = 0; n < P; ++n) {
        double a = 0;
        for (uint32_t j = 0; j <= n; ++j)
            a = a + Mf[j] * dp[n - j];
        M[n] = M[n] + a;
    }
    const double rf = frad + std::fabs(d) * (1 + 0x1p-50);
    *r = rf > *r ? rf : *r;
}

void fastGaussCellMoments(FastGaussPlan* p, uint32_t begin, uint32_t end)
{
    const uint32_t P = p->P;
    const double fd = p->delta / kFastFine;
    for (uint32_t s = begin; s < end; ++s) {
        double* M = p->mom + static_cast<size_t>(s) * P;
        for (uint32_t n = 0; n < P; ++n)
            M[n] = 0;
        double r = 0;
        const double cc = (static_cast<double>(p->k0 + s) + 0.5) * p->delta;
        for (uint32_t f = 0; f < kFastFine; ++f) {
            const uint32_t k = s * kFastFine + f;
            double* Mf = p->fmom + static_cast<size_t>(k) * P;
            const double cf = (static_cast<double>(p->k0 * kFastFine + k) + 0.5) * fd;
            fineMoments(p, cf, p->start[k], p->start[k + 1], Mf, p->frad + k);
            if (p->start[k] == p->start[k + 1])
                continue;
            // Translated to the cell's centre: t = t_f + d with d = (c_f -
            // c)/h (the difference exact, the quotient within 2^-53), so
            // sum w t^n/n! = sum_{j <= n} M^f_j d^(n-j)/(n-j)!: terms of at
            // most W_f (r_f + |d|)^n / n! together, summed with n + 1 + 4
            // roundings beside the 3 (n - j) of the power.
            const double d = (cf - cc) / p->h;
            fastGaussTranslate(Mf, p->frad[k], d, P, M, &r);
        }
        p->radius[s] = r;
    }
}

void fastGaussTotals(FastGaussPlan* p)
{
    // The cells' weights M_0 summed from either end, each sum as a pair
    // (two-sum: hi + lo is the exact sum of the M_0 up to the last rounding
    // of lo, 2^-53 of a term of size 2^-53 hi).
    p->preHi[0] = p->preLo[0] = 0;
    for (uint32_t k = 0; k < p->cells; ++k) {
        double s, e;
        twoSum(p->preHi[k], p->mom[static_cast<size_t>(k) * p->P], &s, &e);
        p->preHi[k + 1] = s;
        p->preLo[k + 1] = p->preLo[k] + e;
    }
    p->sufHi[p->cells] = p->sufLo[p->cells] = 0;
    for (uint32_t k = p->cells; k > 0; --k) {
        double s, e;
        twoSum(p->sufHi[k], p->mom[static_cast<size_t>(k - 1) * p->P], &s, &e);
        p->sufHi[k - 1] = s;
        p->sufLo[k - 1] = p->sufLo[k] + e;
    }
    // Weighted, the divisor is the sum of the cells' M_0, within 160 2^-53
    // of the exact sum of the weights; unweighted it is n, exact.
    if (p->w != nullptr)
        p->W = p->preHi[p->cells] + p->preLo[p->cells];
}

bool fastGaussBuild(FastGaussPlan* plan, const double* data, const double* w, uint32_t n, double h, double eps,
                    AllocFn alloc, void* ctx)
{
    if (!fastGaussLayout(plan, data, w, n, h, eps))
        return false;
    void* block = alloc(fastGaussBytes(plan), ctx);
    if (block == nullptr)
        return false;
    fastGaussCarve(plan, block);
    fastGaussPlace(plan);
    fastGaussCellMoments(plan, 0, plan->cells);
    fastGaussTotals(plan);
    return true;
}

namespace {

// The weight of the cells below cell k (k in [0, cells]), and from cell k up.
double weightBelow(const FastGaussPlan* p, int64_t k)
{
    const uint32_t c = k <= 0 ? 0 : k >= p->cells ? p->cells : static_cast<uint32_t>(k);
    return p->preHi[c] + p->preLo[c];
}

double weightFrom(const FastGaussPlan* p, int64_t k)
{
    const uint32_t c = k <= 0 ? 0 : k >= p->cells ? p->cells : static_cast<uint32_t>(k);
    return p->sufHi[c] + p->sufLo[c];
}

// The error, in units of 2^-53, of the exponent z0 - (v * v) * 0.5 for a v
// within a relative 2^-52 of its exact value: v^2 within 5 2^-53 relative,
// so (v^2)/2 within 2.5 v^2 2^-53, and the difference one more rounding, at
// most (z0 + v^2/2) 2^-53. exp(x) for such an x is within a relative
// (1 + 2^-50) times that of exp at the exact argument.
inline double argumentError(double v, double z0) { return 3.01 * (v * v) + 1.01 * z0; }

// Phi(v) exp(z0), and in *err a bound on its error, from a v known to within
// a relative 2^-52: Phi changes by at most phi(v) |v| 2^-52, at most
// (|v| + 1) |v| 2^-52 of Phi(v) for v < 0 (Mills' ratio: phi(v) / Phi(v) <=
// |v| + 1) and 0.4 |v| 2^-52 of it for v >= 0. From -8 on, erfc (taken to
// be within 4 ulps) and exp(z0), where z0 <= 32; below, phi(v) exp(z0) by
// exp(z0 - v^2/2) (its argument within 5 (v^2/2 + z0) 2^-53) times Mills'
// ratio.
double scaledPhi(double v, double z0, double* err)
{
    const double av = std::fabs(v);
    if (v >= -8) {
        const double val = (0.5 * std::erfc(-v / kSqrt2)) * std::exp(z0);
        *err = val * ((16 + 4 * (av + 1) * av + 8) * kU);
        return val;
    }
    const double ph = std::exp(z0 - (v * v) * 0.5) / kSqrtOfDouble2Pi;
    double rerr;
    const double R = millsRatio(-v, &rerr);
    const double val = ph * R;
    // v's own error moves phi(v) through the exponent (counted there) and
    // R(-v) by less than a relative 2^-52 (|R'/R| <= 1/|v| here).
    *err = ph * rerr + val * ((argumentError(v, z0) + 14) * kU);
    return val;
}

// x exp(-z0) as (x exp(-z0/2)) exp(-z0/2), for z0 up to 1400: the factors
// stay normal (exp(-700) is), so that only a result that is itself below
// the smallest normal loses its relative precision. Within (2 * 4 + 2)
// 2^-53 of the exact product (z0/2 is exact).
inline double scaleDown(double x, double z0)
{
    const double f = std::exp(-0.5 * z0);
    return (x * f) * f;
}

// An upper bound on e exp(-z0) / D for e >= 0 and D > 0 that is zero only
// where e is: below the smallest subnormal it is that subnormal.
double absoluteBound(double e, double z0, double D)
{
    if (!(e > 0))
        return e;
    if (z0 == 0) {
        const double b = (e / D) * (1 + 4 * kU);
        return b + (b < DBL_MIN ? kTiny : 0);
    }
    const double q = e / D;
    if (z0 <= 1400 && q <= DBL_MAX) {
        // (e / D) exp(-z0/2) exp(-z0/2) as scaleDown forms it: within a
        // relative 3 2^-53 for the three roundings and 2 * 8 2^-53 for exp's
        // four ulps, and 3 2^-1075 where a product falls below the normals.
        const double f = std::exp(-0.5 * z0);
        return ((q * f) * f) * (1 + 32 * kU) + 2 * kTiny;
    }
    // log's and the sum's rounding: within 2^-50 (|ln e| + |ln D| + z0) < 2^-30.
    return expBound(std::log(e) - std::log(D) - z0 + 0x1p-30);
}

// The derivative factors D_j, j < count, of the kind at v, scaled by
// exp(z0), from he = He_j(v), phiS = phi(v) exp(z0) and D0 = D_0 for the
// distribution functions: the series of a cell pair is sum_k sigma^k/k!
// sum_n (-1)^n M_n D_{n+k}.
void derivatives(FastGaussKind kind, double phiS, double D0, const double* he, uint32_t count, double* D)
{
    if (kind == FastDensity) {
        for (uint32_t j = 0; j < count; ++j)
            D[j] = (j & 1 ? -he[j] : he[j]) * phiS;
        return;
    }
    // u phi(u) = -phi'(u): its j-th derivative is (-1)^j He_{j+1}(u) phi(u)
    // (he holds count + 1 values).
    if (kind == FastDensitySlope) {
        for (uint32_t j = 0; j < count; ++j)
            D[j] = (j & 1 ? -he[j + 1] : he[j + 1]) * phiS;
        return;
    }
    // Phi^(j)(v) = (-1)^(j-1) He_{j-1}(v) phi(v); the survivor's d/dv^j of
    // Phi(-v) is (-1)^j Phi^(j)(-v) = (-1)^j He_{j-1}(v) phi(v).
    D[0] = D0;
    for (uint32_t j = 1; j < count; ++j) {
        const bool negative = kind == FastDistribution ? ((j - 1) & 1) : (j & 1);
        D[j] = (negative ? -he[j - 1] : he[j - 1]) * phiS;
    }
}

} // namespace

void fastGaussMark(FastGaussPlan* p, FastGaussKind kind, const double* y, uint32_t m)
{
    p->kind = kind;
    std::memset(p->used, 0, p->targets);
    const double k0 = static_cast<double>(p->k0), lim = 0x1p48 * p->delta;
    for (uint32_t i = 0; i < m; ++i) {
        if (!(std::fabs(y[i]) < lim))
            continue;
        const double jt = std::floor(y[i] / p->delta) - k0 + p->J;
        if (jt >= 0 && jt < p->targets)
            p->used[static_cast<uint32_t>(jt)] = 1;
    }
}

namespace {

// The density and its slope sum: divided by W h, scaled from the nearest
// cell on either side, no weight beyond counted on the near side.
bool densityLike(FastGaussKind kind) { return kind == FastDensity || kind == FastDensitySlope; }

bool cellEmpty(const FastGaussPlan* p, int64_t s) { return p->start[kFastFine * s] == p->start[kFastFine * (s + 1)]; }

// The scale of a cell of points: z0 from the nearest non-empty cell of its
// window (for the distribution functions only where no weight lies beyond
// the window on the near side and every cell is more than a bandwidth away
// on the far side), and the weight beyond on the near side.
void cellScale(const FastGaussPlan* p, int64_t jt, int64_t lo, int64_t hi, double* z0, double* near)
{
    *z0 = 0;
    *near = 0;
    double best = -1;
    for (int64_t s = lo; s <= hi; ++s) {
        if (cellEmpty(p, s))
            continue;
        const double v = static_cast<double>(jt - s) * p->q;
        const double d = densityLike(p->kind) ? std::fabs(v) : p->kind == FastDistribution ? -v : v;
        if (best < 0 || d < best)
            best = d;
    }
    if (p->kind == FastDistribution)
        *near = weightBelow(p, lo);
    else if (p->kind == FastSurvivor)
        *near = weightFrom(p, hi + 1);
    const bool scaled = densityLike(p->kind) ? best > 0 : *near == 0 && best > 1;
    if (scaled)
        *z0 = (best * best) * 0.5;
}

// The series of one source cell (moments M, radius rs, count values) at
// distance v from an expansion point, for points within rt of it: adds
// B_k, k < K, to B (K = P for a cell of points, 1 for a point itself) and
// returns the bound of its error, all scaled by exp(z0); sums is the number
// of cells whose series are added together (fast_gauss.h).
double pairSeries(const FastGaussPlan* p, uint32_t K, double v, double rt, const double* M, double rs, uint32_t count,
                  double z0, uint32_t sums, double* B, const double* unit)
{
    const uint32_t P = p->P;
    double he[kFastMaxMoments + 1], hb[2 * kFastMaxMoments + 1], D[kFastMaxMoments], Ms[kFastMaxMoments];
    double hd[2 * kFastMaxMoments + 1];
    const double av = std::fabs(v);
    const double rho = rt + rs * (1 + 0x1p-50);
    const double Ws = M[0] * (1 + 0x1p-40) + count * 0x1p-1070 + (unit != nullptr ? count * unit[0] : 0);
    const double phiS = std::exp(z0 - (v * v) * 0.5) / kSqrtOfDouble2Pi;
    double d0err = 0, D0 = 0;
    if (p->kind == FastDistribution)
        D0 = scaledPhi(v, z0, &d0err);
    else if (p->kind == FastSurvivor)
        D0 = scaledPhi(-v, z0, &d0err);
    hermiteValues(v, P + 1, he);
    derivatives(p->kind, phiS, D0, he, P, D);
    for (uint32_t n = 0; n < P; ++n)
        Ms[n] = n & 1 ? -M[n] : M[n];
    for (uint32_t k = 0; k < K; ++k) {
        double a = 0;
        for (uint32_t n = 0; n + k < P; ++n)
            a = a + Ms[n] * D[n + k];
        B[k] = B[k] + a * kInvFact.v[k];
    }
    // The majorant of the kept terms: sum over n < P, k < K of rs^n rt^k /
    // (n! k!) |D_{n+k}| <= sum_{j < P + K - 1} rho^j / j! bound(D_j).
    const uint32_t terms = P + K - 1;
    hermiteMajorants(av * (1 + 0x1p-50), terms + 1, hb);
    double maj = 0, dsum = 0, pw = 1;
    for (uint32_t j = 0; j < terms; ++j) {
        double dj;
        if (p->kind == FastDensity)
            dj = hb[j] * phiS;
        else if (p->kind == FastDensitySlope)
            dj = hb[j + 1] * phiS;
        else
            dj = j == 0 ? std::fabs(D0) : hb[j - 1] * phiS;
        maj = maj + pw * kInvFact.v[j] * dj;
        dsum = dsum + dj;
        pw = pw * rho;
        hd[j] = dj;
    }
    // Moments in fixed point: an error of at most count unit[n] in M_n
    // moves the kept part by sum_k rt^k / k! sum_{n < P-k} count unit[n]
    // |D_{n+k}|.
    double given = 0;
    if (unit != nullptr) {
        double rk = 1;
        for (uint32_t k = 0; k < K; ++k) {
            double a = 0;
            for (uint32_t n = 0; n + k < P; ++n)
                a = a + unit[n] * hd[n + k];
            given = given + rk * kInvFact.v[k] * a;
            rk = rk * rt;
        }
        given = given * count * 1.01;
    }
    // The moments' underflow, within (1.25 count + 100) 2^-1074 each
    // (fast_gauss.h), times sum over n, k of rt^k / k! |D_{n+k}| <= e^rt
    // sum_j bound(D_j), e^rt < 2.
    const double underflow = (count + 2.0) * 0x1p-1068 * 2 * dsum;
    // Its rounding factor (fast_gauss.h): the He recurrence, v's own error,
    // the moments (fine, then translated), exp's argument, the sums over n
    // and over the cells, and the point's Horner evaluation.
    const double cs = 6.0 * P + 4.02 * P + (6.0 * P + 145) + argumentError(v, z0) + 8 + (P + sums) + (2.0 * P + 4);
    const double below = av > rho ? av - rho : 0;
    const double edge = expBound(z0 - (below * below) * 0.5) / kSqrtOfDouble2Pi;
    const uint32_t order = p->kind == FastDensity ? P : p->kind == FastDensitySlope ? P + 1 : P - 1;
    const double trunc = std::pow(rho, P) * kInvFact.v[P] * hermiteMajorant(av + rho, order);
    // |g'| against phi: |u| for phi, |1 - u^2| <= 1 + u^2 for u phi, 1 for Phi.
    const double reachU = av + rho;
    const double slope = p->kind == FastDensity ? reachU : p->kind == FastDensitySlope ? 1 + reachU * reachU : 1;
    return Ws * (trunc * edge + kU * cs * maj + 0x1p-51 * p->q * slope * edge) + underflow + Ws * d0err + given;
}

// Beyond a window of J cells either side every value is at least J q - q
// >= 40 bandwidths away: at most the whole weight (and, for the
// distribution functions, the near side's deficit) times phi(J q - q)
// exp(z0), which bounds Phi(-(J q - q)) too.
double beyondWindow(const FastGaussPlan* p, double z0, double near)
{
    const double far = p->q * (p->J - 1);
    // u phi(u) falls beyond u = 1: at most far phi(far) there.
    const double factor = p->kind == FastDensitySlope ? far : 1;
    return (p->W + p->wAbs + near) * factor * expBound(z0 - (far * far) * 0.5) / kSqrtOfDouble2Pi;
}

void windowOf(const FastGaussPlan* p, int64_t jt, int64_t* lo, int64_t* hi)
{
    const int64_t J = p->J, cells = p->cells;
    *lo = jt - J < 0 ? 0 : jt - J;
    *hi = jt + J >= cells ? cells - 1 : jt + J;
}

} // namespace

namespace {

// The polynomials of the fine cells of cell of points jt (index ti), from
// the fine cells of its window: radius q/8 on either side.
void fineTargets(FastGaussPlan* p, uint32_t ti, int64_t jt, int64_t lo, int64_t hi, double z0, double near)
{
    const uint32_t P = p->P;
    const double fq = p->q / kFastFine, halfFine = fq * 0.5 * (1 + 0x1p-50);
    const int64_t f0 = kFastFine * lo, f1 = kFastFine * (hi + 1);
    uint32_t sums = 0;
    for (int64_t f = f0; f < f1; ++f)
        sums += p->start[f + 1] != p->start[f];
    for (uint32_t g = 0; g < kFastFine; ++g) {
        double* B = p->fcoef + (static_cast<size_t>(ti) * kFastFine + g) * P;
        for (uint32_t k = 0; k < P; ++k)
            B[k] = 0;
        const int64_t jg = kFastFine * jt + g;
        double E = 0;
        for (int64_t f = f0; f < f1; ++f) {
            const uint32_t count = p->start[f + 1] - p->start[f];
            if (count == 0)
                continue;
            const double v = static_cast<double>(jg - f) * fq;
            E += pairSeries(p, P, v, halfFine, p->fmom + static_cast<size_t>(f) * P, p->frad[f], count, z0, sums, B,
                            p->fmunit);
        }
        E += beyondWindow(p, z0, near);
        p->fcert[static_cast<size_t>(ti) * kFastFine + g] = E * kBoundSlack;
    }
}

} // namespace

void fastGaussTargets(FastGaussPlan* p, uint32_t begin, uint32_t end)
{
    const uint32_t P = p->P;
    const double halfCell = p->q * 0.5 * (1 + 0x1p-50);
    for (uint32_t ti = begin; ti < end; ++ti) {
        if (!p->used[ti])
            continue;
        const int64_t jt = static_cast<int64_t>(ti) - p->J;
        int64_t lo, hi;
        windowOf(p, jt, &lo, &hi);
        double* B = p->coef + static_cast<size_t>(ti) * P;
        for (uint32_t k = 0; k < P; ++k)
            B[k] = 0;
        double z0, near;
        cellScale(p, jt, lo, hi, &z0, &near);
        uint32_t sums = 0;
        for (int64_t s = lo; s <= hi; ++s)
            sums += !cellEmpty(p, s);
        // For the density, whose terms are all positive, a source cell
        // whose whole sum is at most 2^-24 eps of the least that the
        // largest cell gives is left out, and that whole sum's bound is
        // added to E instead (Ws phi((|v| - rho)+) exp(z0), the argument's
        // relative 2^-51 from v's rounding well within its factor). Which
        // cells are left out is only a choice of method: the bound holds
        // either way.
        double least = 0;
        if (p->kind == FastDensity)
            for (int64_t s = lo; s <= hi; ++s)
                if (!cellEmpty(p, s)) {
                    const double a = std::fabs(static_cast<double>(jt - s) * p->q) + halfCell + p->radius[s];
                    const double l = p->mom[static_cast<size_t>(s) * P] * std::exp(z0 - (a * a) * 0.5);
                    least = l > least ? l : least;
                }
        const double negligible = least / kSqrtOfDouble2Pi * p->eps * 0x1p-24;
        double E = 0;
        for (int64_t s = lo; s <= hi; ++s) {
            if (cellEmpty(p, s))
                continue;
            const uint32_t count = p->start[kFastFine * (s + 1)] - p->start[kFastFine * s];
            const double v = static_cast<double>(jt - s) * p->q;
            const double* M = p->mom + static_cast<size_t>(s) * P;
            if (p->kind == FastDensity) {
                const double rho = halfCell + p->radius[s] * (1 + 0x1p-50), av = std::fabs(v);
                const double below = av > rho ? av - rho : 0;
                // M_0 within its rounding, and within count munit[0] where
                // the moments were given in fixed point.
                const double Ws = M[0] * (1 + 0x1p-40) + count * 0x1p-1070 +
                                  (p->munit != nullptr ? count * p->munit[0] * 1.01 : 0);
                const double whole = Ws * expBound(z0 - (below * below) * 0.5 * (1 - 0x1p-40)) / kSqrtOfDouble2Pi *
                                     (1 + 0x1p-20);
                if (whole <= negligible) {
                    E += whole;
                    continue;
                }
            }
            E += pairSeries(p, P, v, halfCell, M, p->radius[s], count, z0, sums, B, p->munit);
        }
        E += beyondWindow(p, z0, near);
        double* C = p->cert + static_cast<size_t>(ti) * 3;
        C[0] = E * kBoundSlack;
        C[1] = z0;
        C[2] = near;
        if (p->fineReady != nullptr) {
            // The sum over the cell is at least B_0 exp(-(q/2) v0) or so:
            // where the bound misses eps of that (for the density; the
            // distribution functions' near weight counts too), the fine
            // cells get polynomials of their own. Only a choice of method:
            // every point is still certified by its own value.
            const double low = std::fabs(B[0]) * std::exp(-halfCell * std::sqrt(2 * z0) - halfCell) + near;
            p->fineReady[ti] = !(C[0] <= p->eps * 0.5 * low);
            if (p->fineReady[ti])
                fineTargets(p, ti, jt, lo, hi, z0, near);
        }
    }
}

namespace {

// Weights summed in fixed point (wAbs not 0): the divisor W and the near
// side's weight each within wAbs of the exact sums, which moves a value v
// by at most |v| wAbs / (W - wAbs) through the divisor and, for the
// distribution functions, wAbs / W through the near weight.
void givenWeights(const FastGaussPlan* p, double value, double* bound)
{
    if (p->wAbs == 0)
        return;
    const double rel = p->W > p->wAbs ? p->wAbs / (p->W - p->wAbs) : INFINITY;
    const double far = densityLike(p->kind) ? 0 : p->wAbs / p->W;
    *bound = (*bound + (std::fabs(value) * rel + far) * (1 + 0x1p-50)) * (1 + 0x1p-50);
}

// A sum S scaled by exp(z0) with the bound E of its error, as the kind's
// value and an absolute bound: the density S exp(-z0) / (W h), the
// distribution functions (near + S exp(-z0)) / W (z0 is not zero only where
// near is). The final rounding: the divisor's (W within 160 2^-53 of the
// weights' sum; W h one more), scaleDown's 10 and the division's.
void finish(const FastGaussPlan* p, double S, double E, double z0, double near, double* value, double* bound)
{
    if (densityLike(p->kind)) {
        const double D = p->W * p->h;
        const double Et = (E + std::fabs(S) * (176 * kU)) * kBoundSlack;
        *value = scaleDown(S / D, z0);
        *bound = absoluteBound(Et, z0, D);
    } else {
        const double Et = (E + (near + std::fabs(S)) * (176 * kU)) * kBoundSlack;
        *value = (near + scaleDown(S, z0)) / p->W;
        *bound = absoluteBound(Et, z0, p->W);
    }
    givenWeights(p, *value, bound);
}

// The point expanded about the centres of the fine cells of its window,
// each series of P terms in the point's own offset (a cell of points of
// radius 0): the refinement where the cell's polynomial misses.
void finePoint(const FastGaussPlan* p, double y, int64_t jt, double z0, double near, double* value, double* bound)
{
    int64_t lo, hi;
    windowOf(p, jt, &lo, &hi);
    const uint32_t f0 = static_cast<uint32_t>(kFastFine * lo), f1 = static_cast<uint32_t>(kFastFine * (hi + 1));
    uint32_t sums = 0;
    for (uint32_t f = f0; f < f1; ++f)
        sums += p->start[f + 1] != p->start[f];
    const double fd = p->delta / kFastFine;
    double S = 0, E = 0;
    for (uint32_t f = f0; f < f1; ++f) {
        const uint32_t count = p->start[f + 1] - p->start[f];
        if (count == 0)
            continue;
        const double cf = (static_cast<double>(p->k0 * kFastFine + f) + 0.5) * fd;
        const double a = (y - cf) / p->h;
        E += pairSeries(p, 1, a, 0, p->fmom + static_cast<size_t>(f) * p->P, p->frad[f], count, z0, sums, &S,
                        p->fmunit);
    }
    E += beyondWindow(p, z0, near);
    finish(p, S, E * kBoundSlack, z0, near, value, bound);
}

// The point summed value by value over the cells of its window (jt - J to
// jt + J, clipped to the lattice), compensated (Ogita, Rump and Oishi's
// Sum2: within 2^-53 |S| + (n 2^-53)^2 sum |terms| / (1 - n 2^-53)^2 of
// the exact sum of the computed terms), each term scaled by exp(z0c) with
// z0c at most every value's u^2/2 (or Phi's scale on the far side). Each
// term's own error: u = (y - x)/h within 2^-52 relative, so u^2/2 = a within
// 5 a 2^-53, the argument z0c - a within 6 a 2^-53, exp within 4 ulps and the
// weight's product one more; for Phi, scaledPhi's bound.
double exactPoint(const FastGaussPlan* p, double y, int64_t jt, double z0, double near, double* bound)
{
    int64_t lo, hi;
    windowOf(p, jt, &lo, &hi);
    const double v0 = std::sqrt(2 * z0), reach = v0 - 1.01 * p->q;
    const double z0c = reach > 0 ? ((reach * reach) * 0.5) * (1 - 0x1p-40) : 0;
    double s = 0, c = 0, abs = 0, err = 0;
    uint32_t terms = 0;
    if (lo <= hi) {
        const uint32_t i0 = p->start[kFastFine * lo], i1 = p->start[kFastFine * (hi + 1)];
        terms = i1 - i0;
        for (uint32_t i = i0; i < i1; ++i) {
            const double u = (y - p->xs[i]) / p->h;
            const double wi = p->ws != nullptr ? p->ws[i] : 1;
            double t, e;
            if (p->kind == FastDensity) {
                const double a = (u * u) * 0.5;
                t = wi * std::exp(z0c - a);
                e = t * ((argumentError(u, z0c) + 10) * kU);
            } else if (p->kind == FastDensitySlope) {
                // One more rounding, the product by u (itself within 2^-52).
                const double a = (u * u) * 0.5;
                t = wi * (u * std::exp(z0c - a));
                e = std::fabs(t) * ((argumentError(u, z0c) + 14) * kU);
            } else {
                double pe;
                const double ph = scaledPhi(p->kind == FastDistribution ? u : -u, z0c, &pe);
                t = wi * ph;
                e = wi * pe + t * kU;
            }
            // Where exp's or Phi's value or the product by the weight falls
            // below the normals, its error is absolute instead: within 4
            // ulps of 2^-1074 times the weight, and the product's 2^-1075.
            e = e + (wi * 0x1p-1072 + 0x1p-1074);
            double a2, b2;
            twoSum(s, t, &a2, &b2);
            s = a2;
            c = c + b2;
            abs = abs + std::fabs(t);
            err = err + e;
        }
    }
    double S = s + c;
    const double nu = terms * kU;
    double E = err + kU * std::fabs(S) + 2 * nu * nu * abs;
    E += beyondWindow(p, z0c, near);
    double value;
    if (densityLike(p->kind)) {
        S = S / kSqrtOfDouble2Pi;
        E = E / kSqrtOfDouble2Pi;
        const double D = p->W * p->h;
        value = scaleDown(S / D, z0c);
        E = (E + std::fabs(S) * (176 * kU)) * kBoundSlack;
        *bound = absoluteBound(E, z0c, D);
        return value;
    }
    // z0c is not zero only where near is.
    value = (near + scaleDown(S, z0c)) / p->W;
    E = (E + (near + S) * (176 * kU)) * kBoundSlack;
    *bound = absoluteBound(E, z0c, p->W);
    return value;
}

// sum_k B_k s^k, k < P (P >= 4), as its even and odd parts, each by
// Horner's rule in s^2: two chains the processor overlaps. A term of degree
// k passes through at most 3 k/2 + 2 roundings (s^2's, once for each power
// of it, two a step and the last product and sum), within the 2P + 4 of
// the point's evaluation in the bound (fast_gauss.h).
double polynomialAt(const double* B, uint32_t P, double s)
{
    const double s2 = s * s;
    const uint32_t even = (P - 1) & ~1u, odd = (P - 1) & 1u ? P - 1 : P - 2;
    double e = B[even], o = B[odd];
    for (uint32_t k = even; k >= 2; k -= 2)
        e = e * s2 + B[k - 2];
    for (uint32_t k = odd; k >= 3; k -= 2)
        o = o * s2 + B[k - 2];
    return e + s * o;
}

// Whether an absolute bound b on a value v (of exact value v*) certifies
// b <= eps max(|v*|, DBL_MIN): |v*| >= |v| - b.
bool certifies(double b, double v, double eps)
{
    const double low = std::fabs(v) - b;
    return b <= eps * (low > DBL_MIN ? low : DBL_MIN);
}

} // namespace

uint32_t fastGaussPoints(const FastGaussPlan* p, const double* y, uint32_t begin, uint32_t end, double* out,
                         double* bound)
{
    const uint32_t P = p->P;
    const double k0 = static_cast<double>(p->k0), lim = 0x1p48 * p->delta;
    const double halfCell = p->q * 0.5 * (1 + 0x1p-50);
    uint32_t exact = 0;
    for (uint32_t i = begin; i < end; ++i) {
        const double yv = y[i];
        double value, b;
        const double kt = std::floor(yv / p->delta);
        const double jt = kt - k0;
        if (std::isnan(yv)) {
            value = b = yv;
        } else if (!(std::fabs(yv) < lim) || jt < -static_cast<double>(p->J) ||
                   jt >= static_cast<double>(p->cells + p->J)) {
            // Every value is at least J - 1 cells, over 40 bandwidths, away.
            // Every term is then below phi(far), which bounds Phi(-far) too.
            const double far = p->q * (p->J - 1);
            const bool right = jt >= 0; // the point beyond the sample's right
            if (densityLike(p->kind)) {
                value = 0;
                const double factor = p->kind == FastDensitySlope ? far : 1;
                b = absoluteBound(factor / kSqrtOfDouble2Pi, (far * far) * 0.5, p->h);
            } else {
                const bool one = p->kind == FastDistribution ? right : !right;
                value = one ? 1 : 0;
                b = absoluteBound(1 / kSqrtOfDouble2Pi, (far * far) * 0.5, 1);
            }
        } else {
            const int64_t jti = static_cast<int64_t>(jt);
            const uint32_t ti = static_cast<uint32_t>(jti + p->J);
            const double* C = p->cert + static_cast<size_t>(ti) * 3;
            const double E = C[0], z0 = C[1], near = C[2];
            const double c = (kt + 0.5) * p->delta;
            const double sigma = (yv - c) / p->h;
            bool done = false;
            if (std::fabs(sigma) <= halfCell) {
                const double* B = p->coef + static_cast<size_t>(ti) * P;
                finish(p, polynomialAt(B, P, sigma), E, z0, near, &value, &b);
                done = certifies(b, value, p->eps);
            }
            if (!done && p->fineReady != nullptr && p->fineReady[ti]) {
                const double fd = p->delta / kFastFine;
                const double g = std::floor((yv - c) / fd + 2); // the fine cell of y, 0 to 3
                if (g >= 0 && g < kFastFine) {
                    const double cg = ((kt * kFastFine + g) + 0.5) * fd;
                    const double sg = (yv - cg) / p->h;
                    if (std::fabs(sg) <= p->q / kFastFine * 0.5 * (1 + 0x1p-50)) {
                        const size_t at = static_cast<size_t>(ti) * kFastFine + static_cast<size_t>(g);
                        const double* B = p->fcoef + at * P;
                        finish(p, polynomialAt(B, P, sg), p->fcert[at], z0, near, &value, &b);
                        done = certifies(b, value, p->eps);
                    }
                }
            }
            if (!done) {
                finePoint(p, yv, jti, z0, near, &value, &b);
                done = certifies(b, value, p->eps);
            }
            if (!done && p->xs != nullptr)
                value = exactPoint(p, yv, jti, z0, near, &b);
            exact += !done;
        }
        out[i] = value;
        if (bound != nullptr)
            bound[i] = b;
    }
    return exact;
}

uint32_t fastGaussAll(FastGaussPlan* plan, FastGaussKind kind, const double* y, uint32_t m, double* out, double* bound)
{
    fastGaussMark(plan, kind, y, m);
    fastGaussTargets(plan, 0, plan->targets);
    return fastGaussPoints(plan, y, 0, m, out, bound);
}

bool fastGaussStage(const FastGaussPlan* p, double yv, int stage, double* value, double* bound)
{
    const uint32_t P = p->P;
    const double k0 = static_cast<double>(p->k0), lim = 0x1p48 * p->delta;
    const double kt = std::floor(yv / p->delta);
    const double jt = kt - k0;
    if (std::isnan(yv)) {
        *value = *bound = yv;
        return stage == 0;
    }
    if (!(std::fabs(yv) < lim) || jt < -static_cast<double>(p->J) || jt >= static_cast<double>(p->cells + p->J)) {
        // As fastGaussPoints: every value over 40 bandwidths away.
        if (stage != 0 || !densityLike(p->kind))
            return false;
        const double far = p->q * (p->J - 1);
        const double factor = p->kind == FastDensitySlope ? far : 1;
        *value = 0;
        *bound = absoluteBound(factor / kSqrtOfDouble2Pi, (far * far) * 0.5, p->h);
        return true;
    }
    const int64_t jti = static_cast<int64_t>(jt);
    const uint32_t ti = static_cast<uint32_t>(jti + p->J);
    if (!p->used[ti])
        return false;
    const double* C = p->cert + static_cast<size_t>(ti) * 3;
    const double z0 = C[1], near = C[2];
    const double c = (kt + 0.5) * p->delta;
    if (stage == 0) {
        const double sigma = (yv - c) / p->h;
        if (!(std::fabs(sigma) <= p->q * 0.5 * (1 + 0x1p-50)))
            return false;
        const double* B = p->coef + static_cast<size_t>(ti) * P;
        double S = B[P - 1];
        for (uint32_t k = P - 1; k > 0; --k)
            S = S * sigma + B[k - 1];
        finish(p, S, C[0], z0, near, value, bound);
        return true;
    }
    if (stage == 1) {
        if (p->fineReady == nullptr || !p->fineReady[ti])
            return false;
        const double fd = p->delta / kFastFine;
        const double g = std::floor((yv - c) / fd + 2);
        if (!(g >= 0 && g < kFastFine))
            return false;
        const double cg = ((kt * kFastFine + g) + 0.5) * fd;
        const double sg = (yv - cg) / p->h;
        if (!(std::fabs(sg) <= p->q / kFastFine * 0.5 * (1 + 0x1p-50)))
            return false;
        const size_t at = static_cast<size_t>(ti) * kFastFine + static_cast<size_t>(g);
        const double* B = p->fcoef + at * P;
        double S = B[P - 1];
        for (uint32_t k = P - 1; k > 0; --k)
            S = S * sg + B[k - 1];
        finish(p, S, p->fcert[at], z0, near, value, bound);
        return true;
    }
    if (stage == 2) {
        finePoint(p, yv, jti, z0, near, value, bound);
        return true;
    }
    return false;
}

void fastGaussMarkRange(FastGaussPlan* p, FastGaussKind kind, double lo, double hi)
{
    p->kind = kind;
    for (uint32_t ti = 0; ti < p->targets; ++ti) {
        const double a = static_cast<double>(p->t0 + ti) * p->delta, b = a + p->delta;
        p->used[ti] = !(b < lo) && !(a > hi);
    }
}
