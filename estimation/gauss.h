// Standard normal kernel and its distribution function.
#pragma once

// A kernel: a plain function of the scaled distance u = (x - X) / h.
typedef double (*KernelFn)(double u);

// sqrt(2*pi) as the double sqrt() gives for the double 2*pi (bits
// 0x40040D931FF62705), one ulp below the double nearest the exact value;
// the lower one is the value the estimates are defined with.
constexpr double kSqrt2Pi = 2.5066282746310002;
// sqrt(2), the double nearest the exact value.
constexpr double kSqrt2 = 1.4142135623730951;

// phi(u) = exp(-u^2/2) / sqrt(2*pi), the exponent formed as u * (u * -0.5).
double gaussPdf(double u);
// Phi(u) = (erf(u / sqrt(2)) + 1) / 2.
double gaussCdf(double u);
