#include "estimation/kernel_est.h"

#include <cmath>

namespace {

// The sum both estimates share; each term is added as kernel(u) + s.
double kernelSum(double x, const double* data, uint32_t n, double h, KernelFn kernel)
{
    double s = 0;
    for (uint32_t i = 0; i < n; ++i)
        s = kernel((x - data[i]) / h) + s;
    return s;
}

// Points handled in one pass over the sample: enough that a large sample is
// read from memory once for several points, few enough that their sums stay
// in registers.
const uint32_t kBlock = 8;

// The sums of up to kBlock points, each in index order over the sample, as
// kernelSum forms them. With the Gaussian kernels, the terms whose value is
// known exactly are not formed. Adding +0 leaves a sum of non-negative
// terms unchanged (it starts at +0 and so is never -0), so a known zero is
// skipped; a known 1 is added where it stands. The test is on |x - X|, the
// very difference the term is formed from, against the reach times |h|:
// strictly beyond it, so that x = X (NaN when h = 0) and NaN distances are
// always formed.
void blockSums(const double* x, uint32_t m, const double* data, uint32_t n, double h, KernelFn kernel, double* s)
{
    for (uint32_t j = 0; j < m; ++j)
        s[j] = 0;
    if (kernel == gaussPdf) {
        const double reach = kPdfReach * std::fabs(h);
        for (uint32_t i = 0; i < n; ++i) {
            const double X = data[i];
            for (uint32_t j = 0; j < m; ++j) {
                const double d = x[j] - X;
                if (!(std::fabs(d) > reach))
                    s[j] = gaussPdf(d / h) + s[j];
            }
        }
    } else if (kernel == gaussCdf) {
        const double reach = kCdfReach * std::fabs(h);
        const bool hNegative = std::signbit(h);
        for (uint32_t i = 0; i < n; ++i) {
            const double X = data[i];
            for (uint32_t j = 0; j < m; ++j) {
                const double d = x[j] - X;
                if (!(std::fabs(d) > reach))
                    s[j] = gaussCdf(d / h) + s[j];
                else if (std::signbit(d) == hNegative) // (x - X)/h is positive: erf gives 1
                    s[j] = 1 + s[j];
            }
        }
    } else {
        for (uint32_t i = 0; i < n; ++i) {
            const double X = data[i];
            for (uint32_t j = 0; j < m; ++j)
                s[j] = kernel((x[j] - X) / h) + s[j];
        }
    }
}

} // namespace

double kernelEstPDF(double x, const double* data, uint32_t n, double h, KernelFn kernel)
{
    // n * h is formed before the division; an empty sample gives 0/0 = NaN.
    return kernelSum(x, data, n, h, kernel) / (static_cast<double>(n) * h);
}

double kernelEstCDF(double x, const double* data, uint32_t n, double h, KernelFn kernel)
{
    return kernelSum(x, data, n, h, kernel) / static_cast<double>(n);
}

namespace {

// Each block's sums, each divided by the same divisor the point-by-point
// estimate divides by.
void blockEstimates(const double* x, double* out, uint32_t m, const double* data, uint32_t n, double h, KernelFn kernel,
                    double divisor)
{
    double s[kBlock];
    for (uint32_t j0 = 0; j0 < m; j0 += kBlock) {
        const uint32_t b = m - j0 < kBlock ? m - j0 : kBlock;
        blockSums(x + j0, b, data, n, h, kernel, s);
        for (uint32_t j = 0; j < b; ++j)
            out[j0 + j] = s[j] / divisor;
    }
}

} // namespace

void kernelEstPDFs(const double* x, double* out, uint32_t m, const double* data, uint32_t n, double h, KernelFn kernel)
{
    blockEstimates(x, out, m, data, n, h, kernel, static_cast<double>(n) * h);
}

void kernelEstCDFs(const double* x, double* out, uint32_t m, const double* data, uint32_t n, double h, KernelFn kernel)
{
    blockEstimates(x, out, m, data, n, h, kernel, static_cast<double>(n));
}
