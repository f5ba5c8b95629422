#include "estimation/fast_corrected.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

#include "estimation/gauss.h"

namespace {

constexpr double kU = 0x1p-53; // the unit roundoff

size_t rounded(size_t b) { return (b + 15) & ~static_cast<size_t>(15); }

// Whether an absolute bound b on v certifies b <= eps max(|v*|, DBL_MIN).
bool certifies(double b, double v, double eps)
{
    const double low = std::fabs(v) - b;
    return b <= eps * (low > DBL_MIN ? low : DBL_MIN);
}

// (A2 S0 - A1 S1) / den from values within b0 and b1 of the exact sums.
double combine(double A2, double A1, double den, double v0, double b0, double v1, double b1, double* bound)
{
    const double t0 = A2 * v0, t1 = A1 * v1;
    const double f = (t0 - t1) / den;
    const double ad = std::fabs(den);
    *bound = ((std::fabs(A2) * b0 + std::fabs(A1) * b1) / ad + (std::fabs(t0) + std::fabs(t1)) / ad * (4 * kU) +
              0x1p-1072 / ad) *
             (1 + 0x1p-40);
    return f;
}

} // namespace

bool fastCorrectedPrepare(FastCorrected* fc, double lo, double hi, AllocFn alloc, void* ctx)
{
    FastGaussPlan* s = &fc->slope;
    *s = fc->density;
    // No fine polynomials for the slope: its sum is some h |f'| / f of the
    // density's, so its bound, of the density's absolute size, misses eps
    // of its own value almost everywhere and would refine nearly every cell
    // (four times the work of the cell's own polynomial); what counts is
    // the bound against the corrected density, which the density's size
    // sets.
    const size_t t = s->targets, P = s->P;
    const size_t bytes = rounded(t) + rounded(t * P * 8) + rounded(t * 3 * 8);
    char* b = static_cast<char*>(alloc(bytes, ctx));
    if (b == nullptr)
        return false;
    s->used = reinterpret_cast<unsigned char*>(b);
    b += rounded(t);
    s->coef = reinterpret_cast<double*>(b);
    b += rounded(t * P * 8);
    s->cert = reinterpret_cast<double*>(b);
    b += rounded(t * 3 * 8);
    s->fineReady = nullptr;
    s->fcoef = nullptr;
    s->fcert = nullptr;
    fastGaussMarkRange(&fc->density, FastDensity, lo, hi);
    fastGaussMarkRange(s, FastDensitySlope, lo, hi);
    return true;
}

double fastCorrectedExact(const FastCorrected* fc, double y, double A2, double A1, double den, double* bound)
{
    const FastGaussPlan* p = &fc->density;
    if (std::isnan(y)) {
        *bound = y;
        return y;
    }
    // The cells within J of y's (the engine's window: every value beyond is
    // more than 40 bandwidths away), clipped to the lattice.
    const double jt = std::floor(y / p->delta) - static_cast<double>(p->k0);
    const double J = p->J, cells = p->cells;
    const double lo = std::fmax(jt - J, 0), hi = std::fmin(jt + J, cells - 1);
    // Sum2 of Ogita, Rump and Oishi (as the engine's exact stage), terms
    // w ((A2 - A1 u) exp(-u^2/2)): u within 2^-52 relative, exp's argument
    // within 3.01 u^2 2^-53 (fast_gauss.cpp: argumentError) and exp within
    // 4 ulps, A1 u and the difference within 4 2^-53 of |A2| + |A1 u|, the
    // two products two more; where a product underflows, within 2^-1075
    // of it, the weight's product carrying the first.
    double s = 0, c = 0, abs = 0, err = 0;
    uint32_t terms = 0;
    const double aA2 = std::fabs(A2), aA1 = std::fabs(A1);
    if (lo <= hi && std::fabs(y) < 0x1p48 * p->delta) {
        const uint32_t i0 = p->start[kFastFine * static_cast<uint32_t>(lo)];
        const uint32_t i1 = p->start[kFastFine * (static_cast<uint32_t>(hi) + 1)];
        terms = i1 - i0;
        for (uint32_t i = i0; i < i1; ++i) {
            const double u = (y - p->xs[i]) / p->h;
            const double wi = p->ws != nullptr ? p->ws[i] : 1;
            const double e = std::exp(-(u * u) * 0.5);
            const double t = wi * ((A2 - A1 * u) * e);
            const double a = wi * ((aA2 + aA1 * std::fabs(u)) * e);
            const double sum = s + t, z = sum - s;
            c = c + ((s - (sum - z)) + (t - z));
            s = sum;
            abs = abs + a;
            err = err + a * ((3.01 * (u * u) + 12) * kU) + (wi + 1) * 0x1p-1074;
        }
    }
    const double S = s + c;
    const double nu = terms * kU;
    // Beyond the window each |u| > far >= 39, where (|A2| + |A1| u) phi(u)
    // falls: at most that at far, below the smallest subnormal's multiple.
    const double far = p->q * (p->J - 1);
    // The bounds' own sums, of non-negative terms, within terms 2^-53 of
    // their exact values.
    double E = (err + kU * std::fabs(S) + 2 * nu * nu * abs) * (1 + 2 * nu) + p->W * (aA2 + aA1 * far) * 0x1p-1074;
    const double D = p->W * p->h;
    const double f = ((S / kSqrtOfDouble2Pi) / den) / D;
    // The divisions and the divisor (W within 160 2^-53, W h one more).
    E = (E / kSqrtOfDouble2Pi / std::fabs(den) / D + std::fabs(f) * (180 * kU)) * (1 + 0x1p-40);
    *bound = E + (E < DBL_MIN ? 0x1p-1074 : 0);
    return f;
}

double fastCorrectedAt(const FastCorrected* fc, double y, double A2, double A1, double den, double* bound)
{
    if (std::isnan(y)) {
        *bound = y;
        return y;
    }
    const double eps = fc->density.eps;
    double v0 = 0, b0 = INFINITY, v1 = 0, b1 = INFINITY;
    for (int stage = 0; stage < 3; ++stage) {
        double v, b;
        const bool d = fastGaussStage(&fc->density, y, stage, &v, &b);
        if (d && b < b0) {
            v0 = v;
            b0 = b;
        }
        const bool sl = fastGaussStage(&fc->slope, y, stage, &v, &b);
        if (sl && b < b1) {
            v1 = v;
            b1 = b;
        }
        if (!d && !sl)
            continue;
        const double f = combine(A2, A1, den, v0, b0, v1, b1, bound);
        if (certifies(*bound, f, eps))
            return f;
    }
    return fastCorrectedExact(fc, y, A2, A1, den, bound);
}

double fastCorrectedNode(const void* ctx, double x, double A2, double A1, double den)
{
    double b;
    return fastCorrectedAt(static_cast<const FastCorrected*>(ctx), x, A2, A1, den, &b);
}

uint32_t fastCorrectedEnds(const FastGaussPlan* p, double* ends)
{
    uint32_t k = 0;
    const uint32_t fine = p->cells * kFastFine;
    for (uint32_t f = 0; f < fine; ++f) {
        bool any = false;
        double lo = 0, hi = 0;
        for (uint32_t i = p->start[f]; i < p->start[f + 1]; ++i) {
            if (p->ws != nullptr && !(p->ws[i] > 0))
                continue;
            const double x = p->xs[i];
            lo = !any || x < lo ? x : lo;
            hi = !any || x > hi ? x : hi;
            any = true;
        }
        if (any) {
            ends[k++] = lo;
            ends[k++] = hi;
        }
    }
    // Values below delta in magnitude may share the cell beside 0
    // (fastGaussPlace): sorted, the ends keep the property all the same
    // (no fine cell's values span a wide gap).
    std::sort(ends, ends + k);
    return k;
}
