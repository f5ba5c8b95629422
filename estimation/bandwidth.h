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

// The weighted forms: w null, or n weights checked with checkWeights. With
// w null they are the functions above, bit for bit; with every weight 1, too.
//
// The weighted standard deviation, sqrt(sum w (x - m)^2 / (W - sum w^2 / W))
// with W = sum w and m = sum w x / W: the divisor that makes the variance
// unbiased for weights that count repeated values (n - 1 with unit
// weights). 0 where the divisor is not positive (at most one value of
// positive weight).
double stdevWeighted(const double* values, const double* w, uint32_t n);

// The normal-reference rule with the weighted deviation and Kish's effective
// sample size n_eff = W^2 / sum w^2 (Survey Sampling, 1965), formed as
// W / (sum w^2 / W) so that unit weights give n exactly: h = (s * 1.06) *
// n_eff^(-1/5).
double defaultBandwidthWeighted(const double* data, const double* w, uint32_t n);
