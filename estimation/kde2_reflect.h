// The reflection estimate of two variables on a rectangle: the product of
// the one-variable mirrors (reflection.h; Schuster 1985). Each sample pair
// is mirrored at each finite end of each variable, so that with both ends
// of both variables finite it stands for 9 pairs: (X1', X2') for X1' among
// X1, 2 lb1 - X1, 2 ub1 - X1 and X2' likewise. The sum of their product
// kernels factors into the two variables' image sums,
//   f(x) = (1 / (W h1 h2)) sum w_i R1_i(x1) R2_i(x2),
//   R_i(x) = K((x - X_i)/h) + K((x + X_i - 2 lb)/h) + K((2 ub - x - X_i)/h),
// each mirror left out where its end is infinite, and 0 outside the
// rectangle; its integral over [lb1, x1] x [lb2, x2] factors alike, into
// the one-variable integrals of the image sums (reflectionCDF's terms).
#pragma once

#include "estimation/kde2_sum.h"

// The density at (x1, x2) of p's sample, kernel and rectangle: each term
// w_i * (R1 * R2) (unweighted R1 * R2), added in index order from 0, the sum
// divided as kde2DensityOf divides. 0 outside the rectangle, NaN at a NaN
// point. With a compact kernel over pairs sorted by x1 (sorted1), only the
// terms of the pairs one of whose x1 images lies within the kernel's reach
// are formed (up to three windows of the sorted pairs): the others are +0,
// so the value is the same, bit for bit.
double kde2ReflectionPdf(double x1, double x2, const Kde2Param* p);

// The integral of the density over [lb1, x1] x [lb2, x2] (each x cut to its
// upper end), the terms w_i * (I1 * I2) with I the one-variable integral of
// R over [lb, x], divided by W: 0 at and below either lower end, NaN at a
// NaN point, and the mass (kde2ReflectionMass) at and beyond both upper
// ends.
double kde2ReflectionCdf(double x1, double x2, const Kde2Param* p);
double kde2ReflectionMass(const Kde2Param* p);
