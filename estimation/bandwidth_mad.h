// The normal-reference bandwidth with a robust scale: the median absolute
// deviation over 0.6745, sigma = MAD / 0.6745, and h = sigma (4 / (3n))^(1/5)
// (Bowman and Azzalini, Applied Smoothing Techniques for Data Analysis,
// 1997, sec. 2.4). 0.6745 is the normal distribution's upper quartile,
// 0.674489..., to four digits, as the rule is stated: MAD / 0.6745 estimates
// the standard deviation of a normal sample. (4/3)^(1/5) = 1.0592 is the
// normal-reference constant that the 1.06 of defaultBandwidth rounds.
#pragma once

#include <cstdint>

#include "estimation/bandwidth_select.h"

// A value and its weight, the scratch of the weighted rule.
struct ValueWeight {
    double x;
    double w;
};

// Needs n >= 2 finite values (of positive weight), and `scratch` room for n
// pairs. The median of type 7 (the mean of the two middle values of an even
// count, halves added), found by selection. Weighted (w not null, checked
// with checkWeights): where every positive weight is the same, the rule on
// the values of positive weight, bit for bit; else the weighted median, the
// least value with at least half the weight at or below it (the mean of it
// and the next value where exactly half is), for both medians, and Kish's
// effective size W^2 / sum w^2 for n, as defaultBandwidthWeighted takes it.
// BandwidthNoSpread where the deviation is zero (more than half the weight
// on one value).
BandwidthStatus madBandwidthWeighted(const double* data, const double* w, uint32_t n, ValueWeight* scratch, StopFn stop,
                                     void* ctx, double* h);
