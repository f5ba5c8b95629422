// The density of two variables with the product of Gaussian kernels, with a
// certified relative error, fast at large samples: cells of a lattice hold
// the tensor moments of their pairs, each point sums a Hermite series per
// cell near it, and every value comes with a bound on its distance from the
// exact sum. Cells whose series would not meet their share of the tolerance
// are summed pair by pair; a point whose bound still misses is summed pair
// by pair over every cell it takes, compensated. The one-variable engine
// (fast_gauss.h) holds the arguments this one repeats per axis.
//
// The sum, over pairs (x1_i, x2_i) with weights w_i (1 unweighted), at a
// point y, u_d = (y_d - x_d,i) / h_d:
//   f = sum w_i phi(u_1) phi(u_2) / (W h1 h2),  W = sum w_i,
// taken as an exact real number of the given doubles; the returned bound b
// satisfies |value - f| <= b, and the point is certified where b <= eps f
// (or f < DBL_MIN and b <= eps DBL_MIN).
//
// The lattice. Per axis, cells of width delta_d, the power of two in (h_d/4,
// h_d/2], edges at its integer multiples: fixed by h_d alone. Cell (k1, k2)
// has centre c = ((k1 + 1/2) delta_1, (k2 + 1/2) delta_2), doubles exactly
// while |k| < 2^50, and a pair in it offsets t_d = (x_d - c_d)/h_d, |t_d| <=
// q_d/2 <= 1/4 (q_d = delta_d / h_d): x_d - c_d exact as in one variable, the
// division one rounding. The moments are the exact moments of these
// rounded offsets t'; the pairs they stand for moved by at most 2^-53 |t_d|
// bandwidths, which the bound allows for (the kernel's slope, below). Only
// the cells that hold a pair are kept, sorted by (k1, k2), with the first
// cell of each column k1: the lattice may span far more cells than there
// are pairs.
//
// The moments. Per cell s, M_ab = sum w t1^a/a! t2^b/b!, a, b < P, and
// rho_d = max |t'_d|; |M_ab| <= W_s rho_1^a rho_2^b / (a! b!). Each term's
// factors by p_a = (p_{a-1} t) (1/a) (3a roundings), the product (w p1_a)
// p2_b two more, summed in blocks of 16 and levels of 16 as in one variable
// (at most 4 + 16 * 8 + 8 additions a term): M_ab within (3(a + b) + 142)
// 2^-53 W_s rho_1^a rho_2^b/(a! b!), plus 2^-1066 per pair for terms below
// the smallest normal.
//
// The series. For the point y and cell s at v_d = (y_d - c_d)/h_d, u_d =
// v_d - t_d. Taylor's theorem in each variable to degrees P1 - 1, P2 - 1,
// with the Lagrange remainder, phi(v - t) = T_d + R_d, T_d = sum_{a<P_d}
// He_a(v) phi(v) t^a/a!, |R_d| <= r_d = rho^P/P! Hb_P(|v| + rho) phi(a_d),
// a_d = (|v| - rho)+ (hermite.h's majorant), so |T_d| <= phi(a_d) + r_d and
//   |phi(u1) phi(u2) - T_1 T_2| <= |R_1| phi(u2) + |T_1| |R_2|
//                                <= phi(a_1) phi(a_2) (t_1 + t_2 + t_1 t_2),
// t_d = rho_d^P_d / P_d! Hb_P_d(|v_d| + rho_d): the tensor truncation's bound,
// times W_s for the cell. The kept part is sum_a He_a(v1) sum_b M_ab
// He_b(v2), times phi(v1) phi(v2) (the signs (-1)^(a+b) of the offsets
// cancel those of the derivatives). The degrees are chosen per cell, the
// least with W_s phi(a1) phi(a2) t_d within a quarter of the cell's share of
// the tolerance; a cell that no degree up to P serves is summed pair by pair.
//
// Rounding. Three parts. The computed moments' own error, against their
// bound: (3(a + b) + 142) 2^-53 times W_s phi(v1) phi(v2) prod_d sum_a
// rho_d^a/a! Hb_a(|v_d|). The errors relative to each term, against the
// sum of |M_ab| Hb_a(|v1|) Hb_b(|v2|) phi(v1) phi(v2) formed beside the
// series (far tighter where |v| is large): the He recurrence (3a + 3b), v's
// own error (two roundings) through He (2a + 2b), the sums and products
// (P1 + P2 + 4) and that majorant's own (2 (P1 + P2)). And phi(v1) phi(v2),
// one factor of every term of the cell, against the sum itself: exp's
// argument with v's error (3.51 |v|^2 + 1.01 z), exp's own 4 and the
// product. The moved pairs add at most 2^-52 rho_d (|v_d| + rho_d) W_s
// phi(a1) phi(a2) per axis (the slope |u| phi(u) over a move of rho
// 2^-53). A cell summed pair by pair adds, per term, (3.51 |u|^2 + 1.01 z +
// 6) 2^-53 of itself. All the cells' sums and terms are added compensated
// (Ogita, Rump and Oishi's Sum2: within 2^-53 |S| + 2 (N 2^-53)^2 sum
// |terms|).
//
// Cells left out. From the cell nearest the point (least |v|^2, found by
// columns outward from the point's), B = sum_d (|v_d| + rho_d)^2 bounds what
// that cell holds from below, W_low exp(-B/2); every cell whose a_1^2 + a_2^2
// is at least R^2 = B + 2 ln(16 W / (eps W_low)) is left out, together at
// most W exp(-R^2/2) = eps/16 of that lower bound. Columns and rows are left
// out whole where their distance alone reaches R. A point farther than
// kFast2Reach bandwidths from the sample in either variable is 0, with the
// absolute bound exp(-kFast2Reach^2/2) / (2 pi h1 h2) (as the exact sums in
// double, which are 0 there).
//
// Scaling. Every term is taken times exp(z), z half the least a_1^2 + a_2^2
// of the cells the point takes, so that no term exceeds 1 and neither the
// sum nor its bound underflows before the last product; the final scaling
// exp(-z) / (2 pi W h1 h2) is done in four factors and its rounding added,
// and a bound below the smallest subnormal is stated as that subnormal.
//
// Certificate. With S the computed scaled sum and E the sum of the bounds,
// the point is certified where E <= eps (S - E), as in one variable.
#pragma once

#include <cstddef>
#include <cstdint>

#include "estimation/estimate.h"

// Moments kept per axis at most (P^2 per cell).
constexpr uint32_t kFast2MaxMoments = 24;

// Reach in bandwidths in either variable beyond which a point's density is
// 0 (gauss.h's kPdfReach: where exp(-u^2/2) underflows).
constexpr double kFast2Reach = 40;

// The lattice, the pairs by cell and the cells' moments: filled by
// fastGauss2Build (or fastGauss2Layout, fastGauss2Place and
// fastGauss2CellMoments on ranges of cells, as threads share them), only
// read afterwards.
struct FastGauss2Plan {
    const double* x1; // the sample as given, pair i (x1[i], x2[i])
    const double* x2;
    const double* w; // null: unweighted
    uint32_t n;
    double h1, h2, eps;
    double W, Wup;         // the sum of the weights (compensated), and an upper bound on it
    double delta1, delta2; // the cell widths, powers of two
    double q1, q2;         // delta_d / h_d
    double lo1, hi1, lo2, hi2;
    int64_t k01, k02; // the first column and the first row
    uint32_t cols;    // columns from k01 (every one, held or empty)
    uint64_t rows;    // rows from k02 the sample spans
    uint32_t P;       // moments per axis
    // From the caller's memory, once placed:
    uint32_t cells;     // cells holding a pair
    uint32_t* colStart; // cols + 1: the first cell of each column
    uint32_t* row;      // cells: k2 - k02 of each cell, rising within a column
    uint32_t* start;    // cells + 1: the first pair of each cell
    double* xs1;        // the pairs by cell, in index order within a cell
    double* xs2;
    double* ws;   // their weights (null unweighted)
    double* mom;  // cells * P * P: M_ab at a P + b
    double* rad;  // cells * 2: rho_1, rho_2
    double* wlim; // cells * 2: a lower and an upper bound on the cell's weight
};

// The moments per axis that serve the tolerance eps for cells within about
// four bandwidths of a point, at most kFast2MaxMoments.
uint32_t fastGauss2Moments(double eps);

// Chooses the lattice; false where the engine does not serve: h not finite
// and positive, a value not finite, a weight negative or not finite, W h1 h2
// not normal, a sample beyond 2^48 cells from 0 or over more than 4 n +
// 4096 columns, eps not in [2^-47, 0.1].
bool fastGauss2Layout(FastGauss2Plan* plan, const double* x1, const double* x2, const double* w, uint32_t n, double h1,
                      double h2, double eps);

// The pairs into cells (a stable radix sort of their cell keys, with memory
// from alloc), then the cells' arrays from alloc; false where alloc gave
// none, or the moments would take more than kFast2BytesPerValue a pair and
// kFast2BytesBeside besides (the exact sums serve then). One thread.
constexpr double kFast2BytesPerValue = 256;
constexpr double kFast2BytesBeside = 1 << 26;
bool fastGauss2Place(FastGauss2Plan* plan, AllocFn alloc, void* ctx);

// The moments of cells [begin, end); any thread, any split.
void fastGauss2CellMoments(FastGauss2Plan* plan, uint32_t begin, uint32_t end);

// All three on the calling thread.
bool fastGauss2Build(FastGauss2Plan* plan, const double* x1, const double* x2, const double* w, uint32_t n, double h1,
                     double h2, double eps, AllocFn alloc, void* ctx);

// The densities and bounds at points [begin, end) of (y1, y2); any thread,
// any split, each point's value its own. bound may be null. Returns how many
// needed the pair-by-pair sum over all their cells.
uint32_t fastGauss2Points(const FastGauss2Plan* plan, const double* y1, const double* y2, uint32_t begin, uint32_t end,
                          double* out, double* bound);
