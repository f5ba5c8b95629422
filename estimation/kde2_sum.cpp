#include "estimation/kde2_sum.h"

#include <cmath>

#include "estimation/bounds.h"
#include "estimation/gauss.h"
#include "estimation/moments.h"
#include "estimation/negligible.h"
#include "estimation/window_est.h"

namespace {

// The divisor of the distribution's sum, W.
double massOf(const Kde2Param* p) { return sampleMass(&p->wt, p->n); }

bool inside(double x1, double x2, const Kde2Param* p)
{
    // Negated comparisons: a NaN point is outside, the ends are inside.
    return !(!(x1 >= p->lb1) || !(x1 <= p->ub1) || !(x2 >= p->lb2) || !(x2 <= p->ub2));
}

// The term of pair i: K(u1) * K(u2), weighted w_i * (K(u1) * K(u2)), and
// corrected ((c0 + c1 u1 + c2 u2) * K) / det (weighted (w_i * (...)) / det),
// each division by det on its own as in one variable (bound_term.h).
double densityTerm(double u1, double u2, const Kde2Param* p, const Kernel* k, const Kde2Correction* c, uint32_t i)
{
    const double K = k->pdf(u1) * k->pdf(u2);
    if (c == nullptr)
        return p->wt.w != nullptr ? p->wt.w[i] * K : K;
    const double a = (c->c0 + c->c1 * u1 + c->c2 * u2) * K;
    return (p->wt.w != nullptr ? p->wt.w[i] * a : a) / c->det;
}

double distributionTerm(double u1, double u2, const Kde2Param* p, const Kernel* k, uint32_t i)
{
    const double K = k->cdf(u1) * k->cdf(u2);
    return p->wt.w != nullptr ? p->wt.w[i] * K : K;
}

double finishDensity(double s, const Kde2Param* p, bool bounded)
{
    const double r = kde2DensityOf(s, massOf(p), p->h1, p->h2);
    return bounded && r < 0 ? 0.0 : r;
}

// The fast density sum of one point: as the reference, leaving out the terms
// beyond the cut of the running sum in either variable. Terms are formed in
// chunks of the sample, the cut refreshed from the sum before each (terms of
// the plain density are non-negative, so its sum only grows; the corrected
// terms' cut, boundNegligibleCut, holds on either side of a sum of either
// sign). The corrected term is at most M K(u_j) for either j up to
// kPdfReach (with |u| <= 41 there, |c0 + c1 u1 + c2 u2| <= |c0| + 41 |c1| +
// 41 |c2|, and K(u1) K(u2) <= K(u_j) as the other factor is below 1), the
// one-variable bound boundNegligibleCut is argued for; the plain term
// likewise at most the one-variable term w_i K(u_j) of pdfNegligibleCut.
// Beyond kPdfReach the product is +0 and the term +-0, which changes no sum.
// Where the correction is not finite (det 0), or the point is NaN in a
// variable (a NaN factor makes every term NaN), every term is formed.
double fastDensitySum(double x1, double x2, const Kde2Param* p, const Kde2Correction* c)
{
    const uint32_t n = p->n;
    const double* w = p->wt.w;
    const int wExp = w != nullptr ? p->wt.exp : 0;
    double M = 0, lnM = 0, invDen = 0;
    bool cutsHold = !std::isnan(x1) && !std::isnan(x2);
    if (c != nullptr) {
        invDen = 1 / std::fabs(c->det);
        M = (std::fabs(c->c0) + 41 * std::fabs(c->c1) + 41 * std::fabs(c->c2)) * invDen;
        lnM = std::log(M);
        cutsHold = cutsHold && M < INFINITY && invDen < INFINITY;
    }
    const Kernel normal = kernelOf(KernelNormal);
    double s = 0;
    uint32_t chunk = kFirstChunk;
    for (uint32_t i0 = 0, i1; i0 < n; i0 = i1, chunk = chunk < kMaxChunk ? 2 * chunk : kMaxChunk) {
        i1 = n - i0 < chunk ? n : i0 + chunk;
        double cut1 = INFINITY, cut2 = INFINITY;
        if (cutsHold) {
            const double cut = c != nullptr ? boundNegligibleCut(s, M, lnM, invDen, wExp) : pdfNegligibleCut(s, wExp);
            cut1 = cutDistance(cut, kPdfReach, p->h1);
            cut2 = cutDistance(cut, kPdfReach, p->h2);
        }
        for (uint32_t i = i0; i < i1; ++i) {
            const double d1 = x1 - p->x1[i], d2 = x2 - p->x2[i];
            if (std::fabs(d1) > cut1 || std::fabs(d2) > cut2)
                continue;
            s = densityTerm(d1 / p->h1, d2 / p->h2, p, &normal, c, i) + s;
        }
    }
    return s;
}

// The x1 window of a point over the sorted sample (kernelWindow's, whose
// test is the kernel's own t = ((x - X) / h) / reach), as a SortedSample
// of the first variable.
void window1(double x1, const Kde2Param* p, double reach, uint32_t* first, uint32_t* end)
{
    const SortedSample s = {p->x1, nullptr, nullptr, p->n};
    kernelWindow(x1, &s, p->h1, reach, first, end);
}

// A compact kernel's density sum of one point over its window: the terms
// of [first, end) whose t2 lies in [-1, 1], in index order. Outside, the
// kernel's factor is +0, the term +-0 (a finite correction times +0), and
// the sum is unchanged. Where the correction is not finite, or the point
// is NaN, every term is formed.
double windowDensitySum(double x1, double x2, const Kde2Param* p, const Kernel* k, const Kde2Correction* c)
{
    const double a = k->reach;
    uint32_t first = 0, end = p->n;
    bool cut = !std::isnan(x1) && !std::isnan(x2) && p->h1 > 0 && p->h2 > 0;
    if (c != nullptr)
        cut = cut && std::isfinite(c->c0) && std::isfinite(c->c1) && std::isfinite(c->c2) && std::isfinite(c->det) &&
              c->det != 0;
    if (cut)
        window1(x1, p, a, &first, &end);
    double s = 0;
    for (uint32_t i = first; i < end; ++i) {
        const double u2 = (x2 - p->x2[i]) / p->h2;
        if (cut && !(std::fabs(u2 / a) <= 1))
            continue;
        s = densityTerm((x1 - p->x1[i]) / p->h1, u2, p, k, c, i) + s;
    }
    return s;
}

// A compact kernel's distribution sum of one point: the terms of [0, end)
// of its x1 window (beyond it t1 < -1, the factor C(u1) is 0 and the term
// +0) whose t2 is not below -1.
double windowDistributionSum(double x1, double x2, const Kde2Param* p, const Kernel* k)
{
    const double a = k->reach;
    uint32_t first = 0, end = p->n;
    const bool cut = !std::isnan(x1) && !std::isnan(x2) && p->h1 > 0 && p->h2 > 0;
    if (cut)
        window1(x1, p, a, &first, &end);
    double s = 0;
    for (uint32_t i = 0; i < end; ++i) {
        const double u2 = (x2 - p->x2[i]) / p->h2;
        if (cut && u2 / a < -1)
            continue;
        s = distributionTerm((x1 - p->x1[i]) / p->h1, u2, p, k, i) + s;
    }
    return s;
}

bool windowed(const Kde2Param* p, const Kernel* k) { return p->sorted1 && k->reach > 0; }

// Every term, in index order: the reference's sum.
double densitySumAll(double x1, double x2, const Kde2Param* p, const Kernel* k, const Kde2Correction* c)
{
    double s = 0;
    for (uint32_t i = 0; i < p->n; ++i) {
        const double u1 = (x1 - p->x1[i]) / p->h1, u2 = (x2 - p->x2[i]) / p->h2;
        s = densityTerm(u1, u2, p, k, c, i) + s;
    }
    return s;
}

} // namespace

// One division where the divisor is finite, so that the quotient is rounded
// once (and scales with the data exactly wherever it is a normal double);
// two where the product of a wide sample's bandwidths overflows, and only
// there, as the first quotient may then be subnormal. Where the product of
// a narrow sample's bandwidths underflows to 0, a sum of 0 (no term reaches
// the point) is a density of 0, not the NaN of 0 / 0.
double kde2DensityOf(double s, double W, double h1, double h2)
{
    const double d = (W * h1) * h2;
    if (d == 0 && s == 0 && W * h1 > 0 && h2 > 0)
        return s;
    return d < INFINITY ? s / d : (s / (W * h1)) / h2;
}

// a0 and a2 over (lo, hi), a1 over (-hi, -lo), as boundMoments takes them
// (bound_term.h), with lo = (lb - x)/h and hi = (ub - x)/h through openLimit
// (bounds.h): an open side, or a limit that overflows, gives the full-line
// moments.
void kde2Moments(double x, double lb, double ub, double h, const Kernel* k, double m[3])
{
    const double lo = openLimit((lb - x) / h), hi = openLimit((ub - x) / h);
    m[2] = k->a2(lo, hi);
    m[1] = k->a1(-hi, -lo);
    m[0] = k->a0(lo, hi);
}

Kde2Correction kde2CorrectionOf(const double A[3], const double B[3])
{
    const double m00 = A[0] * B[0], m01 = A[1] * B[0], m02 = A[0] * B[1];
    const double m11 = A[2] * B[0], m12 = A[1] * B[1], m22 = A[0] * B[2];
    Kde2Correction c;
    c.c0 = m11 * m22 - m12 * m12;
    c.c1 = m02 * m12 - m01 * m22;
    c.c2 = m01 * m12 - m11 * m02;
    c.det = m00 * c.c0 + m01 * c.c1 + m02 * c.c2;
    return c;
}

Kde2Correction kde2Correction(double x1, double x2, const Kde2Param* p)
{
    double A[3], B[3];
    const Kernel k = kernelOf(p->kernel);
    kde2Moments(x1, p->lb1, p->ub1, p->h1, &k, A);
    kde2Moments(x2, p->lb2, p->ub2, p->h2, &k, B);
    return kde2CorrectionOf(A, B);
}

double kde2PdfReference(double x1, double x2, const Kde2Param* p)
{
    if (p->bounded && !inside(x1, x2, p))
        return 0;
    Kde2Correction c;
    if (p->bounded)
        c = kde2Correction(x1, x2, p);
    const Kernel k = kernelOf(p->kernel);
    return finishDensity(densitySumAll(x1, x2, p, &k, p->bounded ? &c : nullptr), p, p->bounded);
}

double kde2CdfReference(double x1, double x2, const Kde2Param* p)
{
    const Kernel k = kernelOf(p->kernel);
    double s = 0;
    for (uint32_t i = 0; i < p->n; ++i) {
        const double u1 = (x1 - p->x1[i]) / p->h1, u2 = (x2 - p->x2[i]) / p->h2;
        s = distributionTerm(u1, u2, p, &k, i) + s;
    }
    return s / massOf(p);
}

void kde2Pdfs(const double* x1, const double* x2, double* out, uint32_t m, const Kde2Param* p)
{
    const Kernel k = kernelOf(p->kernel);
    const bool window = windowed(p, &k);
    for (uint32_t j = 0; j < m; ++j) {
        if (p->bounded && !inside(x1[j], x2[j], p)) {
            out[j] = 0;
            continue;
        }
        Kde2Correction c;
        if (p->bounded)
            c = kde2Correction(x1[j], x2[j], p);
        const Kde2Correction* cp = p->bounded ? &c : nullptr;
        double s;
        if (window)
            s = windowDensitySum(x1[j], x2[j], p, &k, cp);
        else if (k.reach > 0)
            s = densitySumAll(x1[j], x2[j], p, &k, cp);
        else
            s = fastDensitySum(x1[j], x2[j], p, cp);
        out[j] = finishDensity(s, p, p->bounded);
    }
}

// Phi(u) is exactly +0 below -kCdfReach (gauss.h), and so then is the
// product with the other factor, which is finite for a point that is not
// NaN; the term changes no sum (which is never -0). A NaN point forms
// every term.
void kde2Cdfs(const double* x1, const double* x2, double* out, uint32_t m, const Kde2Param* p)
{
    const Kernel k = kernelOf(p->kernel);
    if (k.reach > 0) {
        for (uint32_t j = 0; j < m; ++j)
            out[j] = windowed(p, &k) ? windowDistributionSum(x1[j], x2[j], p, &k) / massOf(p)
                                     : kde2CdfReference(x1[j], x2[j], p);
        return;
    }
    const double reach1 = -kCdfReach * p->h1, reach2 = -kCdfReach * p->h2;
    for (uint32_t j = 0; j < m; ++j) {
        if (std::isnan(x1[j]) || std::isnan(x2[j])) {
            out[j] = kde2CdfReference(x1[j], x2[j], p);
            continue;
        }
        double s = 0;
        for (uint32_t i = 0; i < p->n; ++i) {
            const double d1 = x1[j] - p->x1[i], d2 = x2[j] - p->x2[i];
            if (d1 < reach1 || d2 < reach2)
                continue;
            s = distributionTerm(d1 / p->h1, d2 / p->h2, p, &k, i) + s;
        }
        out[j] = s / massOf(p);
    }
}
