// The Gaussian kernel sums with a certified relative error, fast at large
// samples: cells of a lattice hold the power moments of their values, each
// cell of points gets a Taylor polynomial from them, and every value comes
// with a bound on its distance from the exact sum. Where the bound does not
// meet the tolerance, the point is summed value by value over the cells
// within reach, compensated; the bound of that sum is given all the same.
//
// The sums, over the sample values x_i with weights w_i (1 unweighted) and
// u_i = (y - x_i)/h at a point y:
//   density       sum w_i phi(u_i) / (W h),  W = sum w_i
//   distribution  sum w_i Phi(u_i) / W
//   survivor      sum w_i Phi(-u_i) / W      (the upper tail as itself)
//   slope         sum w_i u_i phi(u_i) / (W h)  (of either sign)
// taken as exact real numbers of the given doubles; the returned bound b
// satisfies |value - exact| <= b, and b <= eps * exact where the point is
// certified, or exact < DBL_MIN and b <= eps * DBL_MIN (results below the
// smallest normal double are held to an absolute bound: their own rounding
// is absolute).
//
// The lattice. Cells of width delta, the power of two in (h/4, h/2], with
// edges at the integer multiples of delta: fixed by h alone, not by the
// order or the values of the sample. The cell of index k has centre c_k =
// (k + 1/2) delta, a double exactly while |k| < 2^50. A value x in it has
// offset t = (x - c_k)/h with |t| <= q/2, q = delta/h <= 1/2: x - c_k is
// exact (both are multiples of ulp(x) <= delta/4 and lie within delta/2 of
// each other; for |x| < delta/2 it rounds once, within 2^-53 delta/2), and
// the division adds one rounding. So the moment pass sees each x_i moved by
// at most 2^-52 |x_i - c_k| <= 2^-53 delta, which the rounding bound below
// allows for. A sample shifted far from the origin keeps its offsets exact:
// it is their residuals that are stored, never rounded centres.
//
// The moments. Per cell s: M_n = sum over its values of w t^n / n!, n < P,
// and r_s = max |t|. Then |M_n| <= W_s r_s^n / n! with W_s = sum w, and the
// computed M_n (the power sums sum w t^n, each term by p_n = p_{n-1} t, one
// rounding a step; summed in 16 lanes over runs of 256 values, the lanes
// as a tree, the runs in levels of 16, so no term passes through more than
// 139 additions; each sum taken times the double nearest 1/n! by recursion,
// within n 2^-53, once per fine cell) are within (2n + 140) 2^-53 W_s r_s^n /
// n! of the exact for a fine cell, (6n + 145) 2^-53 after the translation
// to the cell's centre, plus the underflow of terms below the smallest
// normal: at most (count + 1) 2^-1074 a fine cell (2^-1075 for each term's
// first product below the normals, a quarter of it for the next, and the
// product by 1/n!), (1.25 count + 100) 2^-1074 translated, whatever the
// weights' size; weights all below 1 are placed times a power of two that
// brings the largest to [1/2, 1), which keeps their moments clear of it.
//
// The local polynomial (exact Hermite-to-Taylor translation). For a point y
// in cell tau, sigma = (y - c_tau)/h, and a source cell s at v = (c_tau -
// c_s)/h = (tau - s) q: u_i = v + d_i with d_i = sigma - t_i, |d_i| <= rho =
// q/2 + r_s. Taylor's theorem in d about v, to degree P - 1, with the
// Lagrange remainder:
//   g(v + d) = sum_{j<P} g^(j)(v) d^j / j! + g^(P)(xi) d^P / P!,
// g = phi (g^(j) = (-1)^j He_j phi), Phi (g^(j) = (-1)^(j-1) He_{j-1} phi,
// j >= 1), Phi(-.) (the mirror image) or u phi(u) (as u phi = -phi',
// g^(j) = (-1)^j He_{j+1} phi: the density's derivatives one index on, so
// every bound below holds with Hb_{j+1} in place of Hb_j). Expanding
// d^j/j! = sum_{n+k=j} sigma^k/k! (-t)^n/n! and summing over the cell, the
// kept part is
//   sum_k sigma^k B_k,  B_k = (1/k!) sum_s sum_{n < P-k} (-1)^n M_n g^(n+k)(v_s),
// a polynomial in sigma shared by every point of the cell (Greengard and
// Strain's fast Gauss transform, one-dimensional, with the translation done
// once per cell pair). The remainder of a cell is at most
//   W_s rho^P / P! Hb_m(|v| + rho) phi((|v| - rho)+),  m = P, P - 1 or
// P + 1 (density, distribution functions, slope),
// with Hb the majorant of hermite.h: the truncation bound, which keeps its
// true size far from the sample where Cramer's inequality would not.
//
// Scaling. Everything a cell of points computes is multiplied by exp(z0),
// z0 = v0^2/2 with v0 the distance (in bandwidths) to the nearest non-empty
// cell (on the far side only, for the distribution functions' tails), so
// that neither the sums nor their bounds underflow before the last product:
// a bound that would fall below the smallest subnormal is stated as that
// smallest subnormal, never as zero.
//
// Rounding. For each cell pair the kept terms are bounded in absolute value
// by W_s exp(z0) phi(v)-like majorants (Hb in place of He, the series of
// rho^j Hb_j / j!), and the computed sum differs from the exact kept part by
// at most 2^-53 c_s times that majorant, c_s adding up: the He recurrence (3j),
// the perturbation of v (computed as (tau - s) q, q rounded: 2j), the
// moments' own error (6n + 145), the rounding of exp's argument (5 (v^2 +
// v0^2)/2: the argument error ~u^2 2^-53 that exp amplifies), the moved
// offsets (4 (|v| + 2 rho) rho; a term's change with its offset is at most
// q 2^-53 |g'|, |g'| <= (|v| + rho) phi for phi, (1 + (|v| + rho)^2) phi
// for u phi, phi for Phi), the sums over n and over the cells (P +
// cells) and the point's evaluation (even and odd parts by Horner's rule in
// sigma^2) and its sigma (2P + 4).
//
// Cells left out. Within 40 bandwidths plus two cells every non-empty cell
// is summed (for the density, whose terms are all positive, a cell whose
// whole sum, at most W_s exp(z0) phi((|v| - rho)+), is below 2^-24 eps of
// the least another cell gives, W_s exp(z0) phi(|v| + rho), counts with
// that bound instead of its series); beyond, the cells' total weight times
// exp(z0) phi(40 - 1) bounds what is left out (40: where exp(-u^2/2)
// underflows, gauss.h's kPdfReach); for the slope times 39, as u phi(u)
// falls beyond u = 1.
// For the distribution function the cells beyond on the left count with
// their whole weight (and a deficit of at most their weight times Phi(-39)),
// for the survivor function those on the right.
//
// Certificate. With S the computed scaled sum and E the sum of the bounds,
// the point is certified where E <= eps (|S| - E): then the exact |S*| >=
// |S| - E and |S - S*| <= E <= eps |S*|. (The slope's sum changes sign
// within the sample, where no relative bound holds: its users combine its
// value and absolute bound with the density's, fastGaussStage, and certify
// the combination.) The final scaling by exp(-z0) / (W h) adds
// its own rounding (5 z0 + 8) 2^-53, included.
#pragma once

#include <cstddef>
#include <cstdint>

#include "estimation/estimate.h"

// FastDensitySlope: sum w_i u_i phi(u_i) / (W h), the second sum of the
// boundary-corrected density (fast_corrected.h); of either sign.
enum FastGaussKind { FastDensity, FastDistribution, FastSurvivor, FastDensitySlope };

// The moments kept per cell at most, and the cells of a lattice at most
// (with the moments, 2^22 cells of 64 doubles take 2 GiB: beyond, or with
// far more cells than values, the exact sums serve).
constexpr uint32_t kFastMaxMoments = 48;
constexpr uint32_t kFastMaxCells = 1u << 22;

// Fine cells per cell: where a point's polynomial misses the tolerance (far
// from the sample, where the series of a cell converges slowly), the point
// is expanded about the centres of the fine cells instead, each a quarter
// of the radius.
constexpr uint32_t kFastFine = 4;

// Reach in bandwidths within which every non-empty cell is summed.
constexpr double kFastReach = 40;

// The lattice, the sample by cell and its moments; filled by fastGaussBuild
// (or fastGaussLayout, fastGaussPlace and fastGaussMoments on ranges of
// cells, as the threads share them), only read afterwards.
struct FastGaussPlan {
    const double* data; // the sample as given, and its weights (null: 1)
    const double* w;
    uint32_t n;
    double h, eps;
    double W;             // the sum of the weights (n unweighted), in index order;
                          // once placed, from the moments (times wScale)
    double wScale;        // the power of two the weights are placed times
    double delta, q;      // the cell width, a power of two, and delta / h
    int64_t k0;           // the index of the first cell
    uint32_t cells;       // their count
    uint32_t P;           // moments per cell
    uint32_t J;           // cells within reach on either side
    uint32_t chunks;      // the sample's chunks for its placing, of chunkValues
    uint32_t chunkValues; // values each (the last fewer), fixed by n and the lattice
    // From the caller's memory:
    uint32_t* start;  // cells * kFastFine + 1: the first value of each fine cell
    uint32_t* counts; // chunks * cells * kFastFine: each chunk's values by fine cell, then its cursors
    double* xs;       // the sample by fine cell, in index order within a cell
    double* ws;       // their weights times wScale (null unweighted)
    double* fmom;     // cells * kFastFine * P moments of the fine cells
    double* frad;     // their r_s, the largest |t| in the cell
    double* mom;      // cells * P moments of the cells, translated from the fine
    double* radius;   // their r_s (a bound: the fine radii plus the shifts)
    double* preHi;    // cells + 1 sums of the cells' weights (M_0) below each
    double* preLo;    // cell, as a pair whose sum is within 2^-104 of the
    double* sufHi;    // exact sum, and the same from each cell up
    double* sufLo;
    // The polynomials of the cells of points, for one kind at a time.
    FastGaussKind kind;
    int64_t t0;          // the first cell of points: k0 - J
    uint32_t targets;    // cells + 2 J
    unsigned char* used; // targets: whether a point lies in the cell
    double* coef;        // targets * P: B_k
    double* cert;        // targets * 3: E, z0, the weight beyond on the near side
    // Where a cell's polynomial misses the tolerance at its centre, the
    // polynomials of its kFastFine fine cells from the fine cells' moments
    // (null where they would take more than kFastFineBytes).
    unsigned char* fineReady; // targets
    double* fcoef;            // targets * kFastFine * P
    double* fcert;            // targets * kFastFine: E
    // Moments given in fixed point (fast_summary.h), null for the engine's
    // own: the absolute error, per value, of each of the P moments of the
    // fine cells and of the cells; and the bound of the error of every sum
    // of weights (the divisor W and the weight beyond on the near side).
    // A plan without values (xs null) has no exact sums to fall back on.
    const double* fmunit;
    const double* munit;
    double wAbs;
};

constexpr size_t kFastFineBytes = size_t(1) << 28;

// The sample is placed in at most kFastChunks chunks of at least
// kFastChunkValues values, and fewer where their counts by fine cell would
// take more than a byte a value.
constexpr uint32_t kFastChunks = 64;
constexpr uint32_t kFastChunkValues = 8192;

// The moments that reach a relative truncation of about eps at the cells'
// spacing, at most kFastMaxMoments.
uint32_t fastGaussMoments(double eps);

// The memory a plan may take: kFastBytesPerValue a value and
// kFastBytesBeside besides.
constexpr double kFastBytesPerValue = 32;
constexpr double kFastBytesBeside = 1 << 26;

// Chooses the lattice; false where the engine does not serve (h not finite
// and positive, W h not normal, a value not finite, a weight negative, a
// sample beyond 2^48 cells from 0, more than kFastMaxCells cells or more
// than 4 n + 4096, a plan larger than the memory above, eps not in [2^-47,
// 0.1]): the exact sums serve there.
bool fastGaussLayout(FastGaussPlan* plan, const double* data, const double* w, uint32_t n, double h, double eps);

// The memory the plan needs, in bytes, and its placing: the arrays of the
// plan carved out of one block (aligned to 16) of that size.
size_t fastGaussBytes(const FastGaussPlan* plan);
void fastGaussCarve(FastGaussPlan* plan, void* block);

// The sample into cells: a counting sort, stable, so each cell keeps index
// order, and so the same order however it is split. The chunks of the
// sample (each chunkValues of it, in index order) are counted by fine cell
// (chunks [begin, end): any thread, any split), the cursors laid out cell
// by cell and within a cell chunk by chunk (one thread), then each chunk's
// values put in their places (any thread, any split). fastGaussPlace does
// all three on the calling thread.
void fastGaussCount(FastGaussPlan* plan, uint32_t begin, uint32_t end);
void fastGaussCursors(FastGaussPlan* plan);
void fastGaussScatter(FastGaussPlan* plan, uint32_t begin, uint32_t end);
void fastGaussPlace(FastGaussPlan* plan);

// The moments of cells [begin, end); any thread, any split: each cell's
// moments are formed from its own values in one fixed order.
void fastGaussCellMoments(FastGaussPlan* plan, uint32_t begin, uint32_t end);

// A fine cell's moments Mf translated to its cell's centre, d bandwidths
// away, added into the cell's M: sum_{j <= n} Mf_j d^(n-j)/(n-j)! for each
// of the P moments, the powers d^i/i! formed by (d^(i-1)/(i-1)! d) (1/i);
// the cell's radius r widened to the fine cell's frad plus |d| (and 2^-50
// of it for the rounding). The summary translates with it, as the engine.
void fastGaussTranslate(const double* Mf, double frad, double d, uint32_t P, double* M, double* r);

// The cells' weights summed from either end, and the divisor; on one
// thread, after the moments.
void fastGaussTotals(FastGaussPlan* plan);

// All of the above with memory from alloc; false where the engine does not
// serve or alloc gave none.
bool fastGaussBuild(FastGaussPlan* plan, const double* data, const double* w, uint32_t n, double h, double eps,
                    AllocFn alloc, void* ctx);

// The cells of points a kind's points need: marks them (one thread), then
// their polynomials on target cells [begin, end) (any thread, any split).
void fastGaussMark(FastGaussPlan* plan, FastGaussKind kind, const double* y, uint32_t m);
void fastGaussTargets(FastGaussPlan* plan, uint32_t begin, uint32_t end);

// The values and bounds of points [begin, end) of y, after the marking and
// the polynomials of the same y and kind (any thread, any split); bound may
// be null. Returns how many of them needed the value-by-value sum (with no
// values in the plan: how many were left with a bound that misses the
// tolerance).
uint32_t fastGaussPoints(const FastGaussPlan* plan, const double* y, uint32_t begin, uint32_t end, double* out,
                         double* bound);

// Every cell of points that meets [lo, hi] marked for the kind, in place
// of fastGaussMark's points (one thread): for points not known in advance.
void fastGaussMarkRange(FastGaussPlan* plan, FastGaussKind kind, double lo, double hi);

// The value at y and an absolute bound on its error at one stage of the
// refinement fastGaussPoints goes through, without its test: 0 the
// polynomial of y's cell, 1 that of its fine cell, 2 the series about the
// fine cells' centres at y itself. False where the stage does not serve y
// (its cell not marked, or no fine polynomial kept). For sums of either
// sign, whose relative certificate is taken after they are combined.
bool fastGaussStage(const FastGaussPlan* plan, double y, int stage, double* value, double* bound);

// Everything on the calling thread.
uint32_t fastGaussAll(FastGaussPlan* plan, FastGaussKind kind, const double* y, uint32_t m, double* out, double* bound);
