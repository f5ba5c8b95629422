// Plain kernel estimates at one point: the sum of kernel values over the
// sample, in index order.
#pragma once

#include <cstdint>

#include "estimation/gauss.h"

// (1 / (n*h)) * sum kernel((x - data[i]) / h); with gaussPdf, the density.
double kernelEstPDF(double x, const double* data, uint32_t n, double h, KernelFn kernel);
// (1 / n) * sum kernel((x - data[i]) / h); with gaussCdf, the distribution.
double kernelEstCDF(double x, const double* data, uint32_t n, double h, KernelFn kernel);
