// Plain kernel estimates at one point: the sum of kernel values over the
// sample, in index order.
#pragma once

#include <cstdint>

#include "estimation/gauss.h"
#include "estimation/weights.h"

// (1 / (n*h)) * sum kernel((x - data[i]) / h); with gaussPdf, the density.
double kernelEstPDF(double x, const double* data, uint32_t n, double h, KernelFn kernel);
// (1 / n) * sum kernel((x - data[i]) / h); with gaussCdf, the distribution.
double kernelEstCDF(double x, const double* data, uint32_t n, double h, KernelFn kernel);

// Both estimates at m points at once, out[j] for x[j]: the same values, bit
// for bit, as the functions above point by point. The sample is read once
// for a block of points, and with the Gaussian kernels the terms that cannot
// change a point's running sum are not formed: a density term beyond
// kPdfReach bandwidths is +0, a distribution term beyond kCdfReach
// bandwidths is 0 or 1 (the 1 is still added, in its place in the sum), and
// once a sum is established, a term too small to change it (negligible.h).
void kernelEstPDFs(const double* x, double* out, uint32_t m, const double* data, uint32_t n, double h, KernelFn kernel);
void kernelEstCDFs(const double* x, double* out, uint32_t m, const double* data, uint32_t n, double h, KernelFn kernel);

// The weighted estimates: each term w[i] * kernel(u), added in index order,
// and the sum divided by w->sum (times h for the density) in place of n;
// with w->w null, the functions above. The block forms give the point-by-
// point values bit for bit, leaving out the same kinds of terms, with cuts
// for terms of weight up to 2^(w->exp).
double kernelEstPDFWeighted(double x, const double* data, uint32_t n, const SampleWeights* w, double h,
                            KernelFn kernel);
double kernelEstCDFWeighted(double x, const double* data, uint32_t n, const SampleWeights* w, double h,
                            KernelFn kernel);
void kernelEstPDFsWeighted(const double* x, double* out, uint32_t m, const double* data, uint32_t n,
                           const SampleWeights* w, double h, KernelFn kernel);
void kernelEstCDFsWeighted(const double* x, double* out, uint32_t m, const double* data, uint32_t n,
                           const SampleWeights* w, double h, KernelFn kernel);
