// One call of the estimator with options: the bandwidth (given, or chosen by
// a rule with the sample's weights), the checks that the support and the
// bandwidth leave an estimate to form, the default points, and the density,
// distribution, survivor or cumulative hazard function or the quantiles,
// normalised by the estimate's mass over a bounded support. Built on the
// estimation driver (estimate.h) and the quantile searches (quantile.h);
// nothing here reports: each failure is a status, with the numbers that
// describe it left in the job for the caller's message.
#pragma once

#include <cstdint>

#include "estimation/bandwidth_select.h"
#include "estimation/estimate.h"
#include "estimation/fast_summary.h"
#include "estimation/kde_methods.h"

struct FastCorrected;

enum KdeFunction { KdePdf, KdeCdf, KdeIcdf, KdeSurvivor, KdeCumhazard };
enum KdeMethod { KdeNormal, KdeSilverman, KdeSheatherJones, KdeCrossValidation, KdeMad };

// What the caller asks for; the sample finite and inside [lb, ub], the
// weights (null: none) checked with checkWeights (weights.h), the censoring
// flags (null: none) 0 or 1.
struct KdeRequest {
    const double* x;
    const double* w;
    uint32_t n;
    KdeFunction function;
    double lb, ub; // lb < ub, either possibly infinite; (-inf, inf): unbounded
    bool hGiven;   // a positive finite h; else the rule `method`
    double h;
    KdeMethod method;
    bool normalize;
    KernelKind kernel;
    // How a bounded support is met: the local-linear correction, the
    // reflection or the log transform (the bandwidth, given or chosen by the
    // rule, then on the transformed scale); on the line, nothing.
    BoundaryMethod boundary;
    // Right-censored values (censored[i] not 0): the estimate is then the
    // one of the Kaplan-Meier jumps as weights (censoring.h), the given
    // weights counting as frequencies.
    const double* censored;
    // The relative error every value of the unbounded density,
    // distribution, survivor and cumulative hazard functions is certified
    // to meet by the fast engine (fast_gauss.h), for samples of at least
    // kKdeEngineMin values; on a bounded support with the local-linear
    // correction, the error of every value of the corrected density the
    // estimates and the integral over the support are formed from
    // (fast_corrected.h); 0: the exact sums, always.
    double tolerance;
};

// The least sample the fast engine serves: below, the exact sums are as
// fast, and serve whatever the tolerance. The choice rests on the sample
// alone, so that a value does not depend on the points asked with it.
constexpr uint32_t kKdeEngineMin = 1u << 16;

// Runs a planned job over its points (on worker threads, or estimateAll).
typedef EstimateOutcome (*KdeRunFn)(EstimateJob* job, void* ctx);

// A range [begin, end) of a task's items, and a runner of the task on
// threads: fn over every item of [0, count) once, in ranges of at most grain
// items taken by any thread, asking env->stop on the calling thread between
// its ranges; false when stopped (some ranges then not run).
struct KdeEnv;
typedef void (*KdeRangeFn)(void* arg, uint32_t begin, uint32_t end);
typedef bool (*KdeForFn)(uint32_t count, uint32_t grain, KdeRangeFn fn, void* arg, const KdeEnv* env);

// What the work may use: memory, a stop, a runner, the sample's sort
// (null: std::sort on the calling thread) and a runner of ranges (null:
// the calling thread).
struct KdeEnv {
    AllocFn alloc;
    void* allocCtx;
    StopFn stop;
    void* stopCtx;
    KdeRunFn run;
    void* runCtx;
    SampleSortFn sort;
    void* sortCtx;
    KdeForFn parallel;
    void* parallelCtx;
};

// A task's ranges on env->parallel, or in order on the calling thread in
// ranges of grain items, asking env->stop between them; false when stopped.
// Each item's result is its own, so any split gives the same bits
// (fast_gauss.h).
bool kdeRunRanges(uint32_t count, uint32_t grain, KdeRangeFn fn, void* arg, const KdeEnv* env);

enum KdeStatus {
    KdeOk,
    KdeOutOfMemory,
    KdeStopped,
    KdeRuleNeedsSpread, // fewer than two sample values, or all equal
    KdeNoWeightedForm,  // the rule has no weighted form, and the weights differ
    KdeRuleRefused,     // the rule's own status in `rule`
    KdeNarrowSupport,   // the boundary correction cannot be formed
    KdeUnresolvable,    // near `near`, the bandwidth cannot be resolved
    KdeMissed,          // an integral missed its tolerance
    KdeBadMass,         // `mass` is not positive and finite
    KdeLogOnBound       // x[far] lies on a bound, where the log transform is infinite
};

struct KdeJob {
    KdeRequest request; // w: the Kaplan-Meier jumps where the values are censored
    // On the path of kde_methods.h (a compact kernel, or reflection or the
    // log transform on a bounded support); the log transform's values, for
    // the bandwidth rule and the grid.
    bool methods;
    const double* y;
    double h;     // the bandwidth in use, once kdeSetup has chosen it
    bool bounded; // lb or ub finite
    // The numbers of the last failure.
    BandwidthStatus rule;
    uint32_t far; // the sample value on a bound, for the log transform
    double near;  // the end of the unresolvable piece farther from 0
    double nearH; // the bandwidth of that piece's job
    double mass;  // the mass normalised by (1 unnormalised or unbounded)
    // The corrected density's sums on the fast engine, where a bounded
    // support's functions take them from it (null: the exact sums).
    const FastCorrected* fast;
};

// The bandwidth (the rule's, with scratch from env): KdeOk when it allows
// the estimate. Nothing else can refuse one: every support, scale and span
// of a finite sample inside it has its estimate.
KdeStatus kdeSetup(KdeJob* job, const KdeRequest* request, const KdeEnv* env);

// The default points: m >= 2 evenly spaced from the lowest sample value less
// three bandwidths to the highest plus three, cut to the support and to the
// finite doubles, both ends on the grid; for quantiles the probabilities
// k / (m + 1), k = 1..m.
void kdeDefaultGrid(const KdeJob* job, double* xi, uint32_t m);

// f[i] at the points (probabilities for quantiles) xi[i], i < m, after
// kdeSetup; where bound is not null, bound[i] the certified bound of
// |f[i] - exact| of a value from the fast engine, NaN for the others.
KdeStatus kdeEstimate(KdeJob* job, const double* xi, double* f, uint32_t m, const KdeEnv* env, double* bound = nullptr);

// The density, distribution, survivor or cumulative hazard function (not
// the quantiles) of the sample a summary describes (fast_summary.h), at the
// points xi[i], i < m, each with its bound in bound[i] (not null): the
// fast engine's values on the summary's moments, with tolerance in [2^-47,
// 0.1] for its certificates. No values are kept, so a point whose series
// misses the tolerance keeps the bound it has; *missed counts the points
// whose bound exceeds tolerance times their value (twice it for H; the
// smallest normal double for a value below it). KdeMissed where the engine
// cannot serve the summary (summaryPlan).
KdeStatus kdeSummaryEstimate(const FastSummary* summary, KdeFunction function, bool normalize, double tolerance,
                             const double* xi, double* f, double* bound, uint32_t m, const KdeEnv* env,
                             uint32_t* missed);
