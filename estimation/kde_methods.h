// The estimates of the kernels and boundary methods beside the default (the
// normal kernel with the local-linear correction, estimate.h): a compact
// kernel on the line (the window sums of window_est.h) or on a bounded
// support with the local-linear correction (compact_cdf.h), the reflection
// estimate (reflection.h), and the log transform (log_transform.h), for the
// density, the distribution function, its mass and its quantiles.
#pragma once

#include <cstddef>
#include <cstdint>

#include "estimation/compact_cdf.h"
#include "estimation/kernels.h"
#include "estimation/log_transform.h"
#include "estimation/reflection.h"
#include "estimation/window_est.h"

enum BoundaryMethod { BoundaryLinear, BoundaryReflection, BoundaryLog };

typedef void* (*MethodAllocFn)(size_t bytes, void* ctx);

struct MethodRequest {
    const double* data; // finite, inside [lb, ub] (for the log transform, strictly inside)
    uint32_t n;
    const double* w; // checked with checkWeights; null: each value weighs 1
    double h;        // for the log transform, on the transformed scale
    double lb, ub;   // lb < ub, either possibly infinite; (-inf, inf): the line
    KernelKind kernel;
    BoundaryMethod method; // on the line, BoundaryLinear
};

// Which path a request is estimated on.
enum MethodPath {
    PathLine,          // a kernel on the line (the sample's or the log transform's)
    PathCompactLinear, // a compact kernel, local-linear correction, bounded
    PathReflection,
    PathLog
};

struct MethodJob {
    MethodPath path;
    MethodRequest request;
    Kernel kernel;
    // The line's sample: sorted for a compact kernel (with weights and their
    // sums below each value), as given for the normal kernel; the log
    // transform's values on its path.
    SortedSample sorted;
    const double* line;    // the values the line's estimate sums (sorted or not)
    SampleWeights wt;      // their weights (w null: n, unweighted)
    double lineLo, lineHi; // where the line's F leaves 0 and reaches its top
    // The values of the line (or the reflection's sample) sorted, for the
    // quantiles' first guess: the sample's own quantile (empty: none).
    SortedSample guide;
    LogTransform transform;
    ReflectionParam reflection;
    CompactCdfPlan plan;
};

// Whether a request leaves the default path: a compact kernel, or a bounded
// support with reflection or the log transform.
bool methodPathNeeded(KernelKind kernel, BoundaryMethod method, bool bounded);

enum MethodSetup { MethodReady, MethodNoMemory, MethodStopped, MethodMissed };

// Sorts, transforms and (for the compact kernel's bounded F) integrates what
// the points share. Memory from alloc, all of it kept by the job.
MethodSetup methodJobPlan(MethodJob* job, const MethodRequest* r, bool distribution, MethodAllocFn alloc, void* ctx,
                          StopFn stop, void* stopCtx);

// The density, the distribution function (on the reflection's and the
// compact correction's paths, not normalised: it ends at methodMass) and the
// mass the distribution function reaches; the quantile, the least x with
// F(x) >= p mass (p = 0 and 1: the support's ends, where an end is open the
// point beyond which F stays the same; NaN outside [0, 1], and where F
// never reaches p mass: for p above the mass unnormalised).
double methodDensity(const MethodJob* job, double x);
double methodDistribution(MethodJob* job, double x);
double methodMass(MethodJob* job);
double methodQuantile(MethodJob* job, double p, double mass);
