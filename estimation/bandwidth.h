// Sample standard deviation and the normal-reference bandwidth.
#pragma once

#include <cstdint>

// Standard deviation with divisor n - 1; 0 for n <= 1. Two passes, both
// summed from 0 in index order; where they overflow or their squares
// underflow, the same passes on the values scaled by a power of two.
double stdev(const double* values, uint32_t n);

// Silverman's rule of thumb for a Gaussian kernel (Density Estimation for
// Statistics and Data Analysis, 1986, eq. 3.28): h = (s * 1.06) * n^(-1/5).
double defaultBandwidth(const double* data, uint32_t n);
