// The bounded estimates of one call on the fast engine (fast_corrected.h):
// the density at points, and the plan of the distribution function, whose
// integrand then takes the corrected density from the engine, so that no
// node sums over the sample and the sample is never sorted.
#pragma once

#include <cstdint>

#include "estimation/estimate.h"
#include "estimation/fast_corrected.h"

// After estimateJobSetup of a bounded distribution job over the sample fc
// was built from: its pieces laid out from the cells' ends (the same pieces
// as from the sorted sample) and its plan, with fc (which must outlive the
// job) as the integrand's sums. False when alloc gave no memory.
bool fastBoundedPlan(EstimateJob* job, const FastCorrected* fc, AllocFn alloc, void* ctx);

// The corrected density of the record param (bound_pdf.h: 0 outside the
// bounds and at a NaN point, clipped at +0) at x[i], i in [begin, end),
// into f[i], with the bound of its error in bound[i] (bound may be null):
// the clipped value is within the unclipped one's bound of the clipped
// exact value.
void fastBoundedDensities(const FastCorrected* fc, const KernelEstParam* param, const double* x, uint32_t begin,
                          uint32_t end, double* f, double* bound);
