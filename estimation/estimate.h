// One call's whole job: what its arguments ask for, turned into one of the
// four estimation paths with everything its points share, and the work over
// ranges of points (and, for the bounded distribution function, of pieces of
// its integral) that the calling thread or each worker does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "estimation/bound_cdf.h"
#include "estimation/bound_pdf.h"
#include "estimation/quantile_points.h"

// The four estimation paths, and the quantiles of the unbounded
// distribution function as points of a job of their own (quantile.h:
// quantileJob), so that they are shared among threads as points are.
enum EstimateMode { UnboundedDensity, UnboundedDistribution, BoundedDensity, BoundedDistribution, UnboundedInverse };

// What the caller read from the arguments.
struct EstimateRequest {
    const double* x; // the points
    uint32_t m;
    const double* data; // the sample
    uint32_t n;
    bool hGiven; // else the normal-reference bandwidth of the sample
    double h;
    bool boundsGiven; // the pair as given, in either order, ends possibly infinite
    double b0, b1;
    // The pair read as written (supportAsWritten, bounds.h: every finite end
    // an end), else as ravlo reads its bounds input (supportBounds).
    bool boundsAsWritten;
    bool distribution; // the distribution function, else the density
    // The weights of the sample values, checked by the caller with
    // checkWeights (weights.h); null: every value weighs 1, the unweighted
    // estimate bit for bit. With hGiven false the bandwidth is then the
    // weighted normal-reference rule (defaultBandwidthWeighted).
    const double* w;
};

// Memory for the job's plan, from the caller: null when there is none.
typedef void* (*AllocFn)(size_t bytes, void* ctx);

// Sorts v[0, n) into increasing order, with memory from alloc(allocCtx) if
// it needs any; ctx is its own.
typedef void (*SampleSortFn)(double* v, uint32_t n, AllocFn alloc, void* allocCtx, void* ctx);

// The values of positive weight in increasing order, with their weights and
// the sums of the weights below each (both null unweighted: i below the
// i-th), the distribution function at the ends of the quantiles' grid, and,
// in a job of mode UnboundedInverse, the mass the probabilities are taken
// of.
struct QuantileIndex {
    bool indexed;
    const double* x;
    const double* w;
    const double* below; // n + 1 sums, below[n] the whole weight
    uint32_t n;
    double first, last;  // F at the grid's first and last point
    QuantilePoints grid; // the search's points (quantile_points.h):
    int64_t gridBase;    // x_k the point of index gridBase + k,
    uint64_t gridK;      // k in [0, gridK]
    double endLo, endHi; // the quantiles of p = 0 and 1
    bool shortAbove;     // the last point is stopped at the largest double (quantile_search.h)
    double mass;
};

// Everything the points of one call share; filled by estimateJobSetup and
// estimateJobPlan, only read while points are estimated.
struct EstimateJob {
    EstimateMode mode;
    KernelEstParam param;
    const double* x;          // the points
    uint32_t m;               // their count
    double* out;              // their estimates, set by the caller
    KernelEstSupport support; // of the bounded density
    KernelEstCdfPlan cdf;     // of the bounded distribution function
    // How estimateJobPlan sorts the sample: null (as estimateJobSetup leaves
    // it), std::sort on the calling thread; else sort(..., sortCtx), set by
    // the caller in between. Any order of equal values gives the same bits.
    // Unweighted samples alone: a weighted one is sorted as value-weight
    // pairs, by value and then by weight, with std::sort on the calling
    // thread.
    SampleSortFn sort;
    void* sortCtx;
    // The power of two the weights are scaled by (weights.h: weightScale),
    // 1 unweighted. Where it is not 1, param.wt.sum is the sum of the scaled
    // weights and param.wt.w the weights as given until estimateJobPlan,
    // which scales a copy.
    double weightScale;
    // The sample indexed for the quantiles of the unbounded distribution
    // function (quantile.h: estimateQuantileIndex); empty (null) until then.
    QuantileIndex quantiles;
};

enum EstimateSetup { SetupReady, SetupNarrowBounds };

// The path, the bandwidth, the bounds, the kernel and the record, and
// whether the corrected density can be formed (SetupNarrowBounds: not). No
// memory is taken.
EstimateSetup estimateJobSetup(EstimateJob* job, const EstimateRequest* request);

// What the points share beyond the record: the support of the bounded
// density; the sorted sample and the pieces of the bounded distribution
// function, laid out but not integrated; weights scaled into range. Needed
// on every path before points are estimated. False when alloc gave no
// memory. It takes at most four blocks: on the bounded distribution
// function's path the sorted sample and the sort's buffer (weighted: the
// pairs to sort and the sorted values with their weights; job->sort is not
// used), the pieces and the leaves; on the others one block, for scaled
// weights, where weightScale is not 1.
bool estimateJobPlan(EstimateJob* job, AllocFn alloc, void* ctx);

// The bounded distribution function's pieces and leaves, laid out from the
// record laid (its sample sorted, or values with the same wide gaps:
// fast_corrected.h), and the plan over them in job->cdf: the part of
// estimateJobPlan after the sort. False when alloc gave no memory.
bool estimateJobPieces(EstimateJob* job, const KernelEstParam* laid, bool degenerate, AllocFn alloc, void* ctx);

enum EstimateOutcome {
    EstimateDone,
    EstimateStopped,     // stop answered true
    EstimateMissed,      // an integral a point needs missed its tolerance
    EstimateUnresolvable // an integral a point needs lies where the doubles cannot resolve a bandwidth
};

// The outcome a piece's status stands for.
EstimateOutcome estimateOutcomeOf(CdfPieceStatus s);

// How many pieces of work the job's integral holds (0 on the other paths).
uint64_t estimatePieceCount(const EstimateJob* job);

// Integrates the pieces [begin, end) (on any thread, each piece by one),
// asking stop before every batch of density evaluations.
EstimateOutcome estimatePieces(EstimateJob* job, uint64_t begin, uint64_t end, StopFn stop, void* ctx);

// After all pieces, on one thread: the sums the points read.
void estimateJobFinish(EstimateJob* job);

// Points asked about between two calls of stop on the paths of plain sums.
constexpr uint32_t kEstimateChunk = kBoundBatch;

// out[i] for i in [begin, end), in chunks of points, asking stop before each
// chunk. Stopped, missed or unresolvable ends the range at once. (A job of
// mode UnboundedInverse: the quantiles of the probabilities x[i], as
// estimateQuantileRange finds them, asking stop between its rounds.)
EstimateOutcome estimateRange(const EstimateJob* job, uint32_t begin, uint32_t end, StopFn stop, void* ctx);

// The whole job on the calling thread: the pieces, their sums, the points.
EstimateOutcome estimateAll(EstimateJob* job, StopFn stop, void* ctx);
