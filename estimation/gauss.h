// Standard normal kernel and its distribution function.
#pragma once

#include <cmath>

// A kernel: a plain function of the scaled distance u = (x - X) / h.
typedef double (*KernelFn)(double u);

// Two doubles for sqrt(2*pi), one ulp apart, each named for what it is:
// - the double sqrt() gives for the double 2*pi (bits 0x40040D931FF62705),
//   one ulp below the nearest: the value the estimates are defined with
//   (the kernel's phi(u) = exp(-u^2/2) / sqrt(2*pi) divides by it);
// - the double nearest the exact value 2.50662827463100050241576528481...
//   (bits 0x40040D931FF62706), as formulas taken from elsewhere use it.
constexpr double kSqrtOfDouble2Pi = 2.5066282746310002;
constexpr double kNearestSqrt2Pi = 2.5066282746310007;
// sqrt(2), the double nearest the exact value.
constexpr double kSqrt2 = 1.4142135623730951;

// phi(u) = exp(-u^2/2) / sqrt(2*pi), the exponent formed as u * (u * -0.5).
// Defined here, so that the loops over a sample can inline it; a KernelFn
// pointer to it is the one function all the same.
inline double gaussPdf(double u)
{
    const double t = u * -0.5;
    const double e = std::exp(u * t);
    return e / kSqrtOfDouble2Pi;
}

// Phi(u) = (erf(u / sqrt(2)) + 1) / 2.
inline double gaussCdf(double u) { return (std::erf(u / kSqrt2) + 1) * 0.5; }

// Beyond these distances from a sample, in bandwidths, a kernel's value is
// known exactly. exp(-u*u/2) rounds to +0 once u*u/2 > 745.1332 (|u| >
// 38.604, found by bisection): beyond 40 bandwidths gaussPdf is +0, with room
// for the rounding of x - X, of u and of the reach itself (relative 2^-52),
// and for the rounding of cut points at up to 2^40 bandwidths from 0.
constexpr double kPdfReach = 40;
// erf(z) rounds to exactly 1 (and erf(-z) to -1) from z = 5.9215871957945074
// on (found by bisection and checked over the next ten million doubles), that
// is from |u| = 8.375 bandwidths: beyond 9, gaussCdf is exactly 1 or 0.
constexpr double kCdfReach = 9;
