#include "estimation/kernel_est.h"

#include <cmath>

#include "estimation/negligible.h"

namespace {

// The sum both point-by-point estimates share, in index order: each term
// added as kernel(u) + s, or weighted (w not null) as w[i] * kernel(u) + s.
double kernelSum(double x, const double* data, const double* w, uint32_t n, double h, KernelFn kernel)
{
    double s = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double K = kernel((x - data[i]) / h);
        s = (w != nullptr ? w[i] * K : K) + s;
    }
    return s;
}

// Points handled in one pass over the sample: enough that a large sample is
// read from memory once for several points, few enough that their sums fit
// on the stack.
const uint32_t kBlock = 16;

// The density sums of the points, each in index order over the sample as
// kernelSum forms them, leaving out the terms that cannot change them
// (negligible.h): terms are non-negative, so a sum only grows, and the cut
// taken from it at the start of a chunk of the sample holds to the chunk's
// end. A chunk's distances within the cut are gathered first, so that the
// terms are then formed in a loop without branches. Weighted, each term is
// w[i] * gaussPdf(u), with its weight gathered beside its distance, and the
// cut allows for weights up to 2^wExp.
template <bool Weighted>
void pdfSums(const double* x, uint32_t m, const double* data, const double* w, int wExp, uint32_t n, double h,
             double* s)
{
    const double absH = std::fabs(h);
    double near[kMaxChunk];
    double nearW[Weighted ? kMaxChunk : 1];
    uint32_t chunk = kFirstChunk;
    for (uint32_t i0 = 0, i1; i0 < n; i0 = i1, chunk = chunk < kMaxChunk ? 2 * chunk : kMaxChunk) {
        i1 = n - i0 < chunk ? n : i0 + chunk;
        for (uint32_t j = 0; j < m; ++j) {
            const double reach = cutDistance(pdfNegligibleCut(s[j], wExp), kPdfReach, absH);
            const double xj = x[j];
            uint32_t c = 0;
            for (uint32_t i = i0; i < i1; ++i) {
                const double d = xj - data[i];
                near[c] = d;
                if (Weighted)
                    nearW[c] = w[i];
                c += !(std::fabs(d) > reach);
            }
            double sj = s[j];
            if (Weighted)
                for (uint32_t k = 0; k < c; ++k)
                    sj = nearW[k] * gaussPdf(near[k] / h) + sj;
            else
                for (uint32_t k = 0; k < c; ++k)
                    sj = gaussPdf(near[k] / h) + sj;
            s[j] = sj;
        }
    }
}

// The distribution sums, leaving out in the same way the terms on the left
// that cannot change a sum (terms are in [0, 1], so a sum only grows), and
// adding 1 without forming erf for the terms on the right that are exactly
// 1 (beyond kCdfReach) or 1 within a slack that cdfOneKeeps shows harmless
// at the sum they meet. The three kinds are mixed in index order, so here
// the terms are tested one by one: a gathered loop, as for the density,
// would leave a chain of dependent additions per point in place of the
// independent chains of a block of points. Weighted, each term is w[i] *
// gaussCdf(u), w[i] itself where gaussCdf(u) is 1 (exactly, or within the
// slack that cdfOneKeeps shows harmless for a term of w[i]), and the cuts
// allow for weights up to 2^wExp.
template <bool Weighted>
void cdfSums(const double* x, uint32_t m, const double* data, const double* w, int wExp, uint32_t n, double h,
             double* s)
{
    const double absH = std::fabs(h);
    const bool hNegative = std::signbit(h);
    const double exactReach = kCdfReach * absH;
    double zero[kBlock], one[kBlock], slack[kBlock];
    uint32_t chunk = kFirstChunk;
    for (uint32_t i0 = 0, i1; i0 < n; i0 = i1, chunk = chunk < kMaxChunk ? 2 * chunk : kMaxChunk) {
        i1 = n - i0 < chunk ? n : i0 + chunk;
        for (uint32_t j = 0; j < m; ++j) {
            const CdfCuts cuts = Weighted ? cdfNegligibleCutsWeighted(s[j], wExp) : cdfNegligibleCuts(s[j]);
            zero[j] = cutDistance(cuts.zero, kCdfReach, absH);
            one[j] = cutDistance(cuts.one, kCdfReach, absH);
            slack[j] = cuts.slack;
        }
        for (uint32_t i = i0; i < i1; ++i) {
            const double X = data[i];
            const double wi = Weighted ? w[i] : 1;
            for (uint32_t j = 0; j < m; ++j) {
                const double d = x[j] - X;
                const double ad = std::fabs(d);
                double t;
                if (!(ad > zero[j]))
                    t = Weighted ? wi * gaussCdf(d / h) : gaussCdf(d / h);
                else if (std::signbit(d) != hNegative) // (x - X)/h < 0: negligible
                    continue;
                else if (ad > exactReach || (ad > one[j] && (Weighted ? cdfOneKeepsTerm(s[j], wi, slack[j])
                                                                      : cdfOneKeeps(s[j], slack[j]))))
                    t = wi;
                else
                    t = Weighted ? wi * gaussCdf(d / h) : gaussCdf(d / h);
                s[j] = t + s[j];
            }
        }
    }
}

// The tail sums of gaussUpper terms (Upper) or gaussLower terms, each in
// index order as kernelSum forms them, leaving out the terms on the side
// where the tail falls towards 0 once they cannot change the sum: beyond
// kPdfReach bandwidths, where they are exactly 0, and beyond the cut of the
// established sum (tailNegligibleCut). On the other side a term beyond
// kCdfReach bandwidths is exactly 1, and 1 (or w[i]) is added in its place
// without forming erfc. u = (x - X)/h falls towards 0 for gaussUpper where
// it is positive, that is where the sign of x - X is that of h; for
// gaussLower where it is negative. Terms are in [0, 1] (times w[i] >= 0), so
// a sum only grows and the cut taken at a chunk's start holds to its end.
template <bool Weighted, bool Upper>
void tailSums(const double* x, uint32_t m, const double* data, const double* w, int wExp, uint32_t n, double h,
              double* s)
{
    const double absH = std::fabs(h);
    const bool hNegative = std::signbit(h);
    const double exactReach = kCdfReach * absH;
    double zero[kBlock];
    uint32_t chunk = kFirstChunk;
    for (uint32_t i0 = 0, i1; i0 < n; i0 = i1, chunk = chunk < kMaxChunk ? 2 * chunk : kMaxChunk) {
        i1 = n - i0 < chunk ? n : i0 + chunk;
        for (uint32_t j = 0; j < m; ++j)
            zero[j] = cutDistance(tailNegligibleCut(s[j], Weighted ? wExp : 0), kPdfReach, absH);
        for (uint32_t i = i0; i < i1; ++i) {
            const double X = data[i];
            const double wi = Weighted ? w[i] : 1;
            for (uint32_t j = 0; j < m; ++j) {
                const double d = x[j] - X;
                const double ad = std::fabs(d);
                // (x - X)/h > 0 where the signs of d and h agree.
                const bool falling = (std::signbit(d) == hNegative) == Upper;
                if (ad > zero[j] && falling)
                    continue;
                double t;
                if (ad > exactReach && !falling)
                    t = wi;
                else {
                    const double K = Upper ? gaussUpper(d / h) : gaussLower(d / h);
                    t = Weighted ? wi * K : K;
                }
                s[j] = t + s[j];
            }
        }
    }
}

// The sums of up to kBlock points, each in index order over the sample, as
// kernelSum forms them; with the Gaussian kernels, only the terms that can
// change them are formed.
void blockSums(const double* x, uint32_t m, const double* data, const SampleWeights* wt, uint32_t n, double h,
               KernelFn kernel, double* s)
{
    for (uint32_t j = 0; j < m; ++j)
        s[j] = 0;
    const double* w = wt->w;
    if (kernel == gaussPdf) {
        if (w != nullptr)
            pdfSums<true>(x, m, data, w, wt->exp, n, h, s);
        else
            pdfSums<false>(x, m, data, nullptr, 0, n, h, s);
    } else if (kernel == gaussCdf) {
        if (w != nullptr)
            cdfSums<true>(x, m, data, w, wt->exp, n, h, s);
        else
            cdfSums<false>(x, m, data, nullptr, 0, n, h, s);
    } else if (kernel == gaussUpper || kernel == gaussLower) {
        const bool upper = kernel == gaussUpper;
        if (w != nullptr)
            (upper ? tailSums<true, true> : tailSums<true, false>)(x, m, data, w, wt->exp, n, h, s);
        else
            (upper ? tailSums<false, true> : tailSums<false, false>)(x, m, data, nullptr, 0, n, h, s);
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            const double X = data[i];
            for (uint32_t j = 0; j < m; ++j)
                s[j] = w != nullptr ? w[i] * kernel((x[j] - X) / h) + s[j] : kernel((x[j] - X) / h) + s[j];
        }
    }
}

// Each block's sums, each divided by the same divisor the point-by-point
// estimate divides by.
void blockEstimates(const double* x, double* out, uint32_t m, const double* data, const SampleWeights* wt, uint32_t n,
                    double h, KernelFn kernel, double divisor)
{
    double s[kBlock];
    for (uint32_t j0 = 0; j0 < m; j0 += kBlock) {
        const uint32_t b = m - j0 < kBlock ? m - j0 : kBlock;
        blockSums(x + j0, b, data, wt, n, h, kernel, s);
        for (uint32_t j = 0; j < b; ++j)
            out[j0 + j] = s[j] / divisor;
    }
}

const SampleWeights kNoWeights = {nullptr, 0, 0};

// The weights as the loops take them, null standing for none.
const SampleWeights* weightsOrNone(const SampleWeights* w) { return w != nullptr ? w : &kNoWeights; }

} // namespace

double kernelEstPDF(double x, const double* data, uint32_t n, double h, KernelFn kernel, const SampleWeights* w)
{
    // n * h is formed before the division; an empty sample gives 0/0 = NaN.
    w = weightsOrNone(w);
    return kernelSum(x, data, w->w, n, h, kernel) / (sampleMass(w, n) * h);
}

double kernelEstCDF(double x, const double* data, uint32_t n, double h, KernelFn kernel, const SampleWeights* w)
{
    w = weightsOrNone(w);
    return kernelSum(x, data, w->w, n, h, kernel) / sampleMass(w, n);
}

void kernelEstPDFs(const double* x, double* out, uint32_t m, const double* data, uint32_t n, double h, KernelFn kernel,
                   const SampleWeights* w)
{
    w = weightsOrNone(w);
    blockEstimates(x, out, m, data, w, n, h, kernel, sampleMass(w, n) * h);
}

void kernelEstCDFs(const double* x, double* out, uint32_t m, const double* data, uint32_t n, double h, KernelFn kernel,
                   const SampleWeights* w)
{
    w = weightsOrNone(w);
    blockEstimates(x, out, m, data, w, n, h, kernel, sampleMass(w, n));
}
