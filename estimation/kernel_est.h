// Plain kernel estimates: the sum of kernel values over the sample, in index
// order, at one point (the straightforward form) or at a block of points
// (the fast form, held bit for bit to the first).
//
// The weights w are optional: null, or a record whose w->w is null, stands
// for none (every value weighs 1, the divisor is n), with the same bits
// either way. Weighted, each term is w[i] * kernel(u), added in index order,
// and the sum is divided by w->sum (times h for the density) in place of n.
#pragma once

#include <cstdint>

#include "estimation/gauss.h"
#include "estimation/weights.h"

// (1 / (n*h)) * sum kernel((x - data[i]) / h); with gaussPdf, the density.
double kernelEstPDF(double x, const double* data, uint32_t n, double h, KernelFn kernel,
                    const SampleWeights* w = nullptr);
// (1 / n) * sum kernel((x - data[i]) / h); with gaussCdf, the distribution.
double kernelEstCDF(double x, const double* data, uint32_t n, double h, KernelFn kernel,
                    const SampleWeights* w = nullptr);

// Both estimates at m points at once, out[j] for x[j]: the same values, bit
// for bit, as the functions above point by point (their references). The
// sample is read once for a block of points, and with the Gaussian kernels
// the terms that cannot change a point's running sum are not formed: a
// density term beyond kPdfReach bandwidths is +0, a distribution term beyond
// kCdfReach bandwidths is 0 or 1 (the 1, or the weight, is still added, in
// its place in the sum), and once a sum is established, a term too small to
// change it (negligible.h), with cuts for weights up to 2^(w->exp).
void kernelEstPDFs(const double* x, double* out, uint32_t m, const double* data, uint32_t n, double h, KernelFn kernel,
                   const SampleWeights* w = nullptr);
void kernelEstCDFs(const double* x, double* out, uint32_t m, const double* data, uint32_t n, double h, KernelFn kernel,
                   const SampleWeights* w = nullptr);
