// The two-variable job's density from the certified fast engine
// (fast_gauss2.h): the unbounded density at samples of at least
// kKdeEngineMin pairs, with a tolerance, its moments and points shared out
// by the job's run as the exact sums' points are.
#pragma once

#include <cstdint>

#include "estimation/kde2_job.h"

// Whether the engine takes the job's values: the unbounded density, a
// tolerance above 0 and at least kKdeEngineMin pairs.
bool kde2EngineServes(const Kde2Job* job);

// f[i] and bound[i] (bound may be null) at the points (x1[i], x2[i]), i <
// m, after kde2Setup; *served false where the engine declines the sample
// (the exact sums then serve, and nothing is written).
Kde2Status kde2EngineEstimate(const Kde2Job* job, const double* x1, const double* x2, double* f, double* bound,
                              uint32_t m, const Kde2Env* env, bool* served);
