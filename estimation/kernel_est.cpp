#include "estimation/kernel_est.h"

namespace {

// The sum both estimates share; each term is added as kernel(u) + s.
double kernelSum(double x, const double* data, uint32_t n, double h, KernelFn kernel)
{
    double s = 0;
    for (uint32_t i = 0; i < n; ++i)
        s = kernel((x - data[i]) / h) + s;
    return s;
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
