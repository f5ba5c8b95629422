// Right-censored samples: the Kaplan-Meier estimate of the distribution
// function (Kaplan and Meier, J. Amer. Statist. Assoc. 53, 1958) as weights
// of the sample values, so that a weighted kernel estimate smooths it.
#pragma once

#include <cstdint>

// jumps[i], for the i-th value in the order given, is the Kaplan-Meier
// estimate's jump at x[i]: at each distinct value t, in increasing order,
// with R the weight still at risk (of the values >= t) and d that of the
// uncensored values at t, S falls by S d / R, shared among those values in
// proportion to their weights; censored values (censored[i] not 0) carry
// none, and an uncensored value at the same t is taken to fall before a
// censored one (it counts in R). Weights w (null: each value 1) count as
// frequencies. The mass the estimate leaves above the largest value, when
// censored values lie there, is given to the values at the largest value
// (of positive weight) in proportion to their weights, as if uncensored
// (Efron, 1967), so that the jumps sum to 1 and S follows the Kaplan-Meier
// estimate up to that value. Needs finite values, weights checked with
// checkWeights, and `order` room for n indices (it sorts them).
void kaplanMeierWeights(const double* x, const double* censored, const double* w, uint32_t n, uint32_t* order,
                        double* jumps);
