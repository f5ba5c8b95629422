// Summaries of a sample that merge exactly: the moments of the fast engine's
// fine cells (fast_gauss.h) in fixed point, so that the summary of a sample
// built chunk by chunk, on any number of machines, merged in any order, has
// the same bits as the summary of the whole sample, and so do the estimates
// formed from it.
//
// The lattice is the engine's, fixed by h alone: cells of width delta, the
// power of two in (h/4, h/2], each split into kFastFine fine cells of width
// fd = delta / kFastFine; fine cell k holds the values x with floor(x / fd)
// = k, and has centre c_k = (k + 1/2) fd. A value's offset t = (x - c_k)/h
// is formed as the engine forms it (exact difference, one rounding of the
// quotient), so |t| <= q / 8 (1 + 2^-50) <= 1/16 plus the subnormal
// margin of fast_gauss.h, below 1/8 always.
//
// The moments in fixed point. For moment n < P the term w t^n / n! is
// formed in double as the engine forms it (p_0 = w, p_n = (p_{n-1} t) (1/n))
// and rounded once, to nearest (ties to even), to an integer multiple of
// 2^-F_n, with
//   F_n = 84 + 3 n + e_n - E,
// e_n the binary exponent of the double n! (n! in [2^(e_n - 1), 2^e_n) as
// frexp gives it; n! > 2^(e_n - 2) whatever its rounding) and E the weight
// scale: every weight at most 2^E (E = 0 unweighted). Then |w t^n/n!| <
// 2^E 2^-3n 2^(2 - e_n), so every rounded term is an integer below 2^86 in
// magnitude, and the sums of up to kSummaryMaxCount values are exact in
// 128-bit two's complement. Integer sums are exact and commutative: any
// split and any order of merging give the same integers. The rounding of a
// term is at most 2^-(F_n + 1) (absolute); fast_gauss.h's certificate takes
// that, per value, as the moments' absolute error (FastGaussPlan::fmunit).
//
// Weights spanning orders of magnitude: the scale E is carried by every
// summary and summaries of different scales are not merged (their integers
// are multiples of different units, and rounding one to the other would
// depend on the order). The default scale is the least E with every weight
// of the part at most 2^E; parts of a sample whose largest weights differ are
// given one E by the caller. A weight far below 2^E keeps an absolute
// precision of 2^(E - 86): the certificate counts it, and misses where the
// estimate rests on such weights alone.
//
// Beside the moments a summary carries the first-pass statistics of its
// values (count, sums of the weights and their squares, mean, the sum of
// weighted squared deviations, the range), merged by Chan, Golub and
// LeVeque's pairwise update (1979): they agree with the whole sample's
// within rounding, not bit for bit, and so does the normal rule formed from
// them.
#pragma once

#include <cstddef>
#include <cstdint>

#include "estimation/estimate.h"
#include "estimation/fast_gauss.h"

// Values a summary may count at most (every 128-bit sum stays below 2^126).
constexpr uint64_t kSummaryMaxCount = uint64_t(1) << 40;
// The weight scales a summary takes: 2^E from the smallest weights the
// engine's divisor allows to the largest whose sums stay finite.
constexpr int kSummaryMinScale = -900;
constexpr int kSummaryMaxScale = 900;

struct SummaryStats {
    double count;       // values (exact below 2^53)
    double sumW, sumW2; // sum w and sum w^2 (count, count unweighted)
    double mean, m2;    // the weighted mean and sum w (x - mean)^2
    double lo, hi;      // the least and the largest value
};

// A summary as plain data. The arrays belong to the caller (the host's
// struct, or memory from an AllocFn).
struct FastSummary {
    double h;      // the bandwidth fixing the lattice; 0: statistics only
    double eps;    // the tolerance that fixed P
    uint32_t P;    // moments per fine cell: fastGaussMoments(eps)
    int32_t scale; // E: every weight at most 2^E
    // Whether every weight is a whole multiple of 2^-F_0 (every unweighted
    // sample; integer weights; weights within 2^33 of 2^E): then the
    // weights' sums are exact, else within 2^-(F_0 + 1) a value.
    bool exactWeights;
    uint64_t cells;        // non-empty fine cells
    const int64_t* index;  // their indices k, strictly ascending
    const uint64_t* count; // their values, at least 1 each
    const double* radius;  // their largest |t|
    // Moment n of cell c: the integer sum of the rounded terms in units of
    // 2^-F_n, as two 64-bit words at mom[2 (c P + n)] (the low word, its
    // bits as an int64) and mom[2 (c P + n) + 1] (the high word, signed).
    const int64_t* mom;
    SummaryStats stats;
};

enum SummaryStatus {
    SummaryOk,
    SummaryOutOfMemory,
    SummaryBadLattice,   // h not finite and positive, or its cells below 2^-1018; eps outside [2^-47, 0.1]
    SummaryFarValue,     // a value at or beyond 2^48 cells from 0
    SummaryHeavyWeight,  // a weight above 2^scale
    SummaryOtherLattice, // merging summaries of different h, P or scale
    SummaryTooMany,      // more than kSummaryMaxCount values
    SummaryMalformed,    // a summary's arrays contradict each other (summaryCheck)
    SummaryStopped,      // the build's stop answered true
    SummaryNotServed     // the engine cannot serve the summary (too many values or cells): no plan
};

// F_n of the header for scale E.
int summaryUnit(uint32_t n, int scale);

// The least E in [kSummaryMinScale, kSummaryMaxScale] with every weight (w
// null: 1) at most 2^E; kSummaryMaxScale + 1 where none is.
int summaryScaleOf(const double* w, uint32_t n);

// The lattice of a summary: h, eps, P and scale filled, no cells; false
// where the engine's lattice cannot be formed (SummaryBadLattice).
bool summaryLattice(FastSummary* s, double h, double eps, int scale);

// The statistics of n finite values with weights (null: 1).
SummaryStats summaryStatsOf(const double* x, const double* w, uint32_t n);
// The statistics of two parts together (either may count nothing).
SummaryStats summaryStatsMerged(const SummaryStats& a, const SummaryStats& b);
// The normal rule from the statistics: (s 1.06) n_eff^(-1/5), with s^2 = m2
// / (W - W2/W) and n_eff = W / (W2/W) (bandwidth.h); 0 where s is 0.
double summaryNormalRule(const SummaryStats& st);

// The memory a summary of at most `cells` cells of P moments takes, and the
// carving of its arrays from one block of that size (aligned to 16).
size_t summaryBytes(uint64_t cells, uint32_t P);
struct SummaryArrays {
    int64_t* index;
    uint64_t* count;
    double* radius;
    int64_t* mom;
};
SummaryArrays summaryCarve(void* block, uint64_t cells, uint32_t P);

// The summary of n finite values x with weights w (null: 1, else each in
// [0, 2^scale]) on the lattice of s (summaryLattice): its arrays from
// alloc (scratch for the sort too), its cells and statistics filled.
// stop (null: none) is asked between cells; SummaryStopped once it answers
// true.
SummaryStatus summaryBuild(FastSummary* s, const double* x, const double* w, uint32_t n, AllocFn alloc, void* ctx,
                           StopFn stop = nullptr, void* stopCtx = nullptr);

// Whether a summary given from outside is consistent: the lattice as
// summaryLattice forms it, indices ascending and within 2^50, counts at
// least 1 and at most kSummaryMaxCount in all, radii in [0, 1/8], every
// moment within count 2^86 in magnitude, moment 0 not negative, every
// moment within the reach its cell's weight and radius allow (|M_n| <=
// W_s r^n / n!, the premise of the engine's bound, with room for the
// terms' rounding), and the statistics' count equal to the cells' (where
// there are cells).
SummaryStatus summaryCheck(const FastSummary* s);

// a and b together into out (memory from alloc): the same h, P and scale,
// or SummaryOtherLattice; statistics-only summaries merge with any.
SummaryStatus summaryMerge(FastSummary* out, const FastSummary* a, const FastSummary* b, AllocFn alloc, void* ctx);

// The engine's plan from a checked summary, with tolerance eps for its
// certificates (the moments' P is the summary's): the fine cells' moments
// converted to doubles, the cells' translated from them as the engine does,
// their totals. The plan keeps no values: a point its series cannot certify
// is given with the bound it has (fastGaussPoints). SummaryNotServed where
// the summary holds more than 2^32 - 1 values, or cells the engine would
// not take (fastGaussLayout's limits).
SummaryStatus summaryPlan(FastGaussPlan* plan, const FastSummary* s, double eps, AllocFn alloc, void* ctx);
