// Plain estimates with a compact kernel (kernels.h) over a sorted sample:
// the terms of each point summed over its window alone, the values within
// the kernel's reach, found by bisection.
#pragma once

#include <cstdint>

#include "estimation/kernels.h"

// The sample in increasing order of value, finite; w null (each weighs 1)
// or the weights in the same order, with below[i] the sum of w[0, i) formed
// in index order as below[i] + w[i] (n + 1 sums, below[0] = 0).
struct SortedSample {
    const double* x;
    const double* w;
    const double* below;
    uint32_t n;
};

// The sums of kernelEstPDF and kernelEstCDF (weighted) over the sorted
// sample, bit for bit, with kernel.pdf or kernel.cdf, for a compact kernel
// (kernel.reach > 0) and h > 0, divided by the mass: n, or the sum of the
// weights mass (times h for the density). The terms beyond a point's window
// are exactly +0 (and, for the distribution function, those on its left 1,
// or their weights: below[] holds their sums, formed as the sum forms them).
// A window is where t = ((x - X) / h) / reach lies in [-1, 1], the test the
// kernel itself makes, which is monotone in X; a NaN point, or an h that is
// not positive, is summed term by term.
double windowEstPDF(double x, const SortedSample* s, double mass, double h, const Kernel* kernel);
double windowEstCDF(double x, const SortedSample* s, double mass, double h, const Kernel* kernel);

// The window of x: [*first, *end) holds the values with t in [-1, 1];
// below it t > 1, from it on t < -1.
void kernelWindow(double x, const SortedSample* s, double h, double reach, uint32_t* first, uint32_t* end);
