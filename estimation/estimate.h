// One call's estimates over a range of its points, on any of the four
// paths: what the host's thread does alone, or what each worker does for
// its share of the points.
#pragma once

#include <cstdint>

#include "estimation/bound_cdf.h"
#include "estimation/bound_pdf.h"
#include "quadrature/adapt.h"

// The four estimation paths.
enum EstimateMode { UnboundedDensity, UnboundedDistribution, BoundedDensity, BoundedDistribution };

// Everything the points of one call share; filled once, only read after.
struct EstimateJob {
    EstimateMode mode;
    KernelEstParam param;
    const double* x;          // the points
    double* out;              // their estimates
    KernelEstSupport support; // of the bounded paths
    const double* sorted;     // the sample sorted, for the bounded distribution function; or null
};

enum EstimateOutcome { EstimateDone, EstimateStopped, EstimateMissed };

// Points asked about between two calls of stop.
constexpr uint32_t kEstimateChunk = kBoundBatch;

// out[i] for i in [begin, end), in chunks of points, asking stop before each
// chunk and, on the bounded distribution path, before every integration
// step. Stopped: stop answered true. Missed: an integral missed its
// tolerance on adapt (which, as its flag is never reset, also answers Missed
// for an adapt that missed before). Either ends the range at once.
EstimateOutcome estimateRange(const EstimateJob* job, uint32_t begin, uint32_t end, StopFn stop, Adapt* adapt);

// The support of a bounded job and, with scratch (room for the sample, as
// kernelEstCdfPlan takes it), the sorted sample its integrals split at.
void estimateJobPlan(EstimateJob* job, double* scratch);
