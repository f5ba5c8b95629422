// Density with the local-linear boundary correction of Jones (Simple
// boundary correction for kernel density estimation, Statistics and
// Computing 3, 1993, 135-146), zero outside [lb, ub].
#pragma once

#include <cstdint>

#include "estimation/gauss.h"
#include "estimation/moments.h"
#include "estimation/weights.h"

// Everything the corrected density needs; filled once by the caller and only
// read here. lb <= ub.
struct KernelEstParam {
    const double* data;
    uint32_t nData;
    double h;
    double lb;
    double ub;
    KernelFn kernel;
    MomentFn a0;
    MomentFn a1;
    MomentFn a2;
    // The weights of the sample values (weights.h); wt.w null: unweighted.
    // Weighted, each term is (w[i] * ((a2 - a1*u_i) * K(u_i))) / den and the
    // sum is divided by wt.sum * h in place of n*h.
    SampleWeights wt;
};

// f(x) = max(0, (1/(n*h)) * sum (a2 - a1*u_i) * K(u_i) / (a0*a2 - a1^2)),
// u_i = (x - X_i)/h, the moments over the part of the kernel's support that
// maps into the bounds. param points to a KernelEstParam; the untyped
// pointer gives this the shape of an integrand.
double kernelEstBoundPDF(double x, void* param);

// Where the corrected density of one record can be non-zero. When known,
// [lo, hi] covers every x at which kernelEstBoundPDF(x, param) may differ
// from zero: beyond kPdfReach bandwidths of every sample each Gaussian
// kernel value is +0 while the rest of each term stays finite, so the density
// there is exactly zero. Not known when that cannot be vouched for (another
// kernel, an empty sample, a non-finite or zero bandwidth or sample value,
// and the other cases listed in the source). Weighted, lo and hi are taken
// from the values of positive weight alone (a term of weight 0 is +0 or -0
// wherever the terms are finite, which the checks on every value ensure);
// none of positive weight: not known.
struct KernelEstSupport {
    bool known;
    double lo;
    double hi;
};

KernelEstSupport kernelEstBoundSupport(const KernelEstParam* param);

// The corrected density at count points (at most kBoundBatch) in one pass
// over the sample: y[k] is kernelEstBoundPDF(x[k], param), bit for bit (its
// straightforward reference). support is the record's, as
// kernelEstBoundSupport gives it: where it is known, the terms farther than
// kPdfReach bandwidths from their point, which are then exactly zero, are
// not formed, nor, with the Gaussian kernel, those too small to change the
// point's running sum (negligible.h).
constexpr int kBoundBatch = 13;
void kernelEstBoundPDFs(const double* x, double* y, int count, const KernelEstParam* param,
                        const KernelEstSupport* support);
