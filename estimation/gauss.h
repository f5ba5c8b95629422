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

// Phi(-u) = 1 - Phi(u) = erfc(u / sqrt(2)) / 2, the upper tail, formed as
// itself: erfc keeps its relative accuracy (glibc documents at most 5 ulps
// on x86_64) down to the subnormal range, where 1 - gaussCdf(u) loses all
// of it once Phi(-u) falls below 2^-53. The rounding of u / sqrt(2) changes
// the value by a relative 2 z^2 2^-53 at most (the logarithmic derivative of
// erfc is about -2z), below 1.6e-13 for z up to 27, where erfc underflows.
inline double gaussUpper(double u) { return std::erfc(u / kSqrt2) * 0.5; }

// Phi(u) = erfc(-u / sqrt(2)) / 2, the lower tail formed the same way, where
// gaussCdf's erf(z) + 1 cancels: gaussUpper(-u), bit for bit (-u / sqrt(2)
// is -(u / sqrt(2)) exactly).
inline double gaussLower(double u) { return std::erfc(-u / kSqrt2) * 0.5; }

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
// gaussUpper(u) is exactly 1 for u <= -8.2923610758135968 (erfc(-z) rounds
// to 2) and exactly 0 from u = 38.475365730404555 on (erfc underflows),
// each found by bisection and checked over the next ten million doubles:
// beyond kCdfReach below and kPdfReach above it is known exactly. It is a
// normal double up to u = 37.519379347144508.
