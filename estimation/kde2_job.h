// One call of the estimator of two variables with options: the bandwidths
// (given, or a rule applied to each variable), the checks that the support
// and the bandwidths leave an estimate to form, the default grid, and the
// density or the distribution function P(X1 <= x1, X2 <= x2), normalised by
// the estimate's mass over a bounded support. Built on the product-kernel
// sums (kde2_sum.h), the grid of the local-linear correction's distribution
// function (kde2_cdf.h), the reflection (kde2_reflect.h) and the log
// transform of each bounded variable (log_transform.h); nothing here
// reports: each failure is a status, with the numbers that describe it left
// in the job for the caller's message.
#pragma once

#include <cstdint>

#include "estimation/kde2_cdf.h"
#include "estimation/kde2_mass.h"
#include "estimation/kde_job.h"

// What the caller asks for; the sample finite and inside the support, the
// weights (null: none) checked with checkWeights (weights.h).
struct Kde2Request {
    const double* x1; // the first variable, n values
    const double* x2; // the second
    const double* w;
    uint32_t n;
    bool distribution;   // F, else the density
    double lb[2], ub[2]; // per variable, lb < ub, either possibly infinite
    bool hGiven;         // two positive finite bandwidths in h; else the rule `method` per variable
    double h[2];
    KdeMethod method;
    bool normalize;
    KernelKind kernel; // the factor of the product kernel
    // On a bounded support: the local-linear correction, the reflection at
    // each finite end of each variable, or the log transform of each
    // variable with a finite end (the bandwidths, given or chosen, then on
    // the transformed scale); on the plane, BoundaryLinear.
    BoundaryMethod boundary;
    // The relative error every value of the unbounded density is to meet by
    // the fast engine (kde2_engine.h) for samples of at least kKdeEngineMin
    // pairs; 0: the exact sums, always.
    double tolerance;
};

// What the work may use is the one-variable job's environment (kde_job.h):
// alloc, stop, and parallel, the runner of ranges (null: the calling
// thread, asking stop between ranges); run and sort are not used. Each
// point's value is formed alone, so the values do not depend on how the
// ranges are cut.
typedef KdeEnv Kde2Env;

enum Kde2Status {
    Kde2Ok,
    Kde2OutOfMemory,
    Kde2Stopped,
    Kde2RuleNeedsSpread,  // the variable `column` has fewer than two values, or all equal
    Kde2NoWeightedForm,   // the rule has no weighted form, and the weights differ
    Kde2RuleRefused,      // the rule's own status in `rule`, for the variable `column`
    Kde2GridTooLarge,     // the bounded estimate's grid would hold more than kGridCellLimit cells
    Kde2BadMass,          // `mass` is not positive and finite
    Kde2LogOnBound,       // the value `far` of the variable `column` lies on a bound (the log transform)
    Kde2NoCompactIntegral // a compact kernel's corrected F has no integral here, or its mass was not resolved
                          // (kde2_mass.h)
};

struct Kde2Job {
    Kde2Request request;
    double h[2];  // the bandwidths in use, once kde2Setup has chosen them
    bool bounded; // an end finite in either variable
    // The sample the sums run over: the request's, or the log transform's
    // values, in the pairs' own order, or (a compact kernel) sorted by the
    // first variable, ties in the order of the pairs.
    Kde2Param param;
    Kde2Grid grid;             // of a bounded job with the local-linear correction, once kde2Estimate has made it
    Kde2CompactPlan compact;   // of a compact kernel's bounded F with that correction, with its mass
    LogTransform transform[2]; // the log transform of a variable with a finite end
    bool transformed[2];
    // The numbers of the last failure.
    int column; // 0 or 1
    BandwidthStatus rule;
    double mass;  // the mass normalised by (1 unnormalised or unbounded)
    uint32_t far; // the pair whose value lies on a bound
};

// The rule 'normal' for two variables: each variable's (weighted) standard
// deviation times n^(-1/6), n Kish's effective size with weights.
double kde2NormalBandwidth(const double* x, const double* w, uint32_t n);

// The bandwidths (a rule's with scratch from env), then the size of a
// bounded estimate's grid: Kde2Ok when both allow the estimate.
Kde2Status kde2Setup(Kde2Job* job, const Kde2Request* request, const Kde2Env* env);

// The default points: k x k, each variable's k values evenly spaced from its
// lowest sample value less three bandwidths to its highest plus three, cut
// to the support, both ends on the grid; point c k + r at (g1[c], g2[r]), so
// that f reshaped to k x k has g2 down its rows and g1 along its columns.
void kde2DefaultGrid(const Kde2Job* job, double* x1, double* x2, uint32_t k);

// f[i] at the points (x1[i], x2[i]), i < m, after kde2Setup; where bound is
// not null, bound[i] the certified bound of |f[i] - exact| of a value from
// the fast engine, NaN for the others.
Kde2Status kde2Estimate(Kde2Job* job, const double* x1, const double* x2, double* f, uint32_t m, const Kde2Env* env,
                        double* bound = nullptr);
