// Estimates of two variables with the product kernel K(u1) K(u2) of one of
// the one-variable kernels (kernels.h): at a point x = (x1, x2), each sample
// pair (X1, X2) contributes K(u1) K(u2),
// u1 = (x1 - X1) / h1, u2 = (x2 - X2) / h2, and on a rectangle [lb1, ub1] x
// [lb2, ub2] the local-linear boundary correction of Jones (Simple boundary
// correction for kernel density estimation, Statistics and Computing 3,
// 1993) in two variables. Each estimate at one point (the straightforward
// form, the reference) and at a block of points (the fast form, held bit for
// bit to it).
#pragma once

#include <cstdint>

#include "estimation/kernels.h"
#include "estimation/weights.h"

// The sample and what every point shares. Unbounded: bounded false.
// Bounded: lb < ub in each variable, an open side's end infinite. kernel:
// the one-variable kernel of both factors (zero-initialised, the normal
// one). sorted1: x1 is non-decreasing (the pairs sorted by their first
// variable), which lets a compact kernel's sums run over each point's
// window alone (kde2Pdfs, kde2Cdfs).
struct Kde2Param {
    const double* x1; // the first variable's values
    const double* x2; // the second's, pair i is (x1[i], x2[i])
    uint32_t n;
    double h1, h2;
    SampleWeights wt; // wt.w null: unweighted
    bool bounded;
    double lb1, ub1, lb2, ub2;
    KernelKind kernel;
    bool sorted1;
};

// The correction at a point: the first row of the inverse of the 3 x 3
// matrix of the kernel's moments over the part of its support that maps
// into the rectangle, as (c0 + c1 u1 + c2 u2) / det. For the product kernel
// the moments factor: with A_k the one-variable moment of t^k phi(t) of the
// first variable and B_k of the second (moments.h, limits as for one
// variable: a0 and a2 over ((lb - x)/h, (ub - x)/h), a1 over the mirrored
// interval), the matrix of the moments of (1, t1, t2) is
//   [A0 B0  A1 B0  A0 B1]
//   [A1 B0  A2 B0  A1 B1]
//   [A0 B1  A1 B1  A0 B2]
// c0, c1, c2 its cofactors along the first row (it is symmetric), det =
// m00 c0 + m01 c1 + m02 c2. Far from every bound it is (1, 0, 0) / 1; with
// the second variable unbounded (B = 1, 0, 1) it is the one-variable
// (A2 - A1 u1) / (A0 A2 - A1^2), up to rounding.
struct Kde2Correction {
    double c0, c1, c2, det;
};
Kde2Correction kde2Correction(double x1, double x2, const Kde2Param* p);

// One variable's moments m[k] of t^k K(t) at x, for bounds lb, ub and
// bandwidth h, with the kernel's closed-form moments (k's a0, a1, a2), and
// the correction from both variables' (A the first's, B the second's):
// kde2Correction is kde2CorrectionOf of the two.
void kde2Moments(double x, double lb, double ub, double h, const Kernel* k, double m[3]);
Kde2Correction kde2CorrectionOf(const double A[3], const double B[3]);

// The density: unbounded (1 / (W h1 h2)) sum w_i K(u1) K(u2), each term
// formed as K(u1) * K(u2) (times w_i: w_i * (K(u1) * K(u2))) and added in
// index order from 0, W = n or the sum of the weights, divided by (W * h1)
// * h2 (kde2DensityOf). Bounded: 0 outside the rectangle or at a NaN point; inside, the terms
// ((c0 + c1 u1 + c2 u2) * (K(u1) * K(u2))) / det (weighted: (w_i * (...)) /
// det), the sum divided alike and a negative result made +0.
double kde2PdfReference(double x1, double x2, const Kde2Param* p);

// s / ((W * h1) * h2), or (s / (W * h1)) / h2 where that divisor
// overflows.
double kde2DensityOf(double s, double W, double h1, double h2);

// The unbounded distribution function P(X1 <= x1, X2 <= x2) of the estimate:
// (1 / W) sum w_i Phi(u1) Phi(u2), terms formed and added as the density's.
double kde2CdfReference(double x1, double x2, const Kde2Param* p);

// Both at m points, out[j] at (x1[j], x2[j]): the values of the references,
// bit for bit. A compact kernel's sums over a sample sorted by x1 (sorted1)
// run over the window of the point in x1 (window_est.h: kernelWindow, the
// values whose t1 = u1 / reach lies in [-1, 1]; for F also those to its
// left, whose factor is 1), and within it leave out the terms whose t2 lies
// beyond [-1, 1] (beyond -1 for F): each such term is +0 or -0, as its
// kernel factor is +0, and adds nothing to a sum that starts at +0. With the
// normal kernel, or unsorted, a term is not formed where it cannot change
// its point's sum:
// a density term farther than the negligible cut of the running sum in
// either variable (negligible.h; the product is at most the one-variable
// term of either factor, as the other factor is below 1), a distribution
// term farther than kCdfReach bandwidths below the point in either variable
// (Phi is +0 there, so the term is too).
void kde2Pdfs(const double* x1, const double* x2, double* out, uint32_t m, const Kde2Param* p);
void kde2Cdfs(const double* x1, const double* x2, double* out, uint32_t m, const Kde2Param* p);
