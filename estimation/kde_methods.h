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

// The quantiles of the normal kernel's reflection and log transform through
// the unbounded distribution function G of a sample on the line, whose
// quantiles the unbounded search finds from an index of it (quantile.h):
// the log transform's values, with G(y(x)) = F(x) (1 - F(x) for the upper
// bound's decreasing map); the reflection's sample with its mirrors, n, 2n
// or 3n values (X, 2 lb - X where lb is finite, 2 ub - X where ub is), each
// with the weight of its value, whose terms C((x - Y)/h) are the
// reflection's C((x - X)/h), C((x + X - 2 lb)/h) and 1 - C((2 ub - x -
// X)/h), so that F(x) = (c W G(x) - K) / W, c the count of copies, K the
// sum of the weighted terms F leaves alone (reflectionFixed: C((lb - X)/h)
// + C((X - lb)/h), and 1 - C((2 ub - lb - X)/h)). n is 0 on the other paths
// and kernels (and where cn would not fit in 32 bits); false when alloc gave
// no memory.
struct MethodLine {
    const double* y;
    const double* w; // null: each value weighs 1
    uint32_t n;
    double copies, K; // the reflection's c and K
};
bool methodLineSample(MethodJob* job, MethodAllocFn alloc, void* ctx, MethodLine* line);

// The level G is to reach for the p quantile over mass (as methodQuantile
// takes them); NaN where methodQuantile's answer needs no search: p 0, 1 or
// outside [0, 1], or a p mass that F does not reach (fHi, F at the end of
// its range, methodDistribution(job, job->lineHi)).
double methodLineLevel(const MethodJob* job, const MethodLine* line, double p, double mass, double fHi);

// The quantile from G's quantile g at the level of methodLineLevel (NaN
// level: methodQuantile's own answer): mapped back through the transform,
// or for the reflection put inside [lb, ub].
double methodLineQuantile(MethodJob* job, double g, double p, double mass, double level);