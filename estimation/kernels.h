// The kernels an estimate can take: the normal one (gauss.h, moments.h) and
// three compact ones, each scaled to unit variance so that a bandwidth means
// the same spread whatever the kernel. A compact kernel is k(u / a) / a for
// a kernel k on [-1, 1] and the half-width a that makes its variance 1
// (the variance of k is 1/3, 1/6 and 1/5 for the three, so a^2 = 3, 6, 5):
//   box           1/(2 sqrt3)                 on |u| <= sqrt3,
//   triangle      (1 - |u|/sqrt6) / sqrt6     on |u| <= sqrt6,
//   Epanechnikov  3/(4 sqrt5) (1 - u^2/5)     on |u| <= sqrt5,
// and 0 beyond. Each is formed from t = u / a: a |u| <= a (the double
// nearest the root) gives |t| <= 1 exactly, so the value never goes below
// zero and the distribution function stays in [0, 1].
#pragma once

#include "estimation/gauss.h"
#include "estimation/moments.h"

// The double nearest each root (each the double sqrt() gives).
constexpr double kSqrt3 = 1.7320508075688772;
constexpr double kSqrt5 = 2.23606797749979;
constexpr double kSqrt6 = 2.449489742783178;

double boxPdf(double u);
double boxCdf(double u);
double trianglePdf(double u);
double triangleCdf(double u);
double epanechnikovPdf(double u);
double epanechnikovCdf(double u);
// The formulas alone, for |u| <= a: the same values there, bit for bit.
double boxInside(double u);
double triangleInside(double u);
double epanechnikovInside(double u);

// The partial moments over [lo, hi], the integrals of t^k K(t), k = 0, 1, 2,
// in closed form: the limits are cut to the support [-a, a] (so that either
// may be infinite), and each power difference hi^j - lo^j is formed as
// (hi - lo) times the sum of hi^i lo^(j-1-i), hi - lo taken before the
// limits are divided by a, which keeps the moments of a narrow interval
// accurate. NaN limits give NaN.
double box_a0(double lo, double hi);
double box_a1(double lo, double hi);
double box_a2(double lo, double hi);
double triangle_a0(double lo, double hi);
double triangle_a1(double lo, double hi);
double triangle_a2(double lo, double hi);
double epanechnikov_a0(double lo, double hi);
double epanechnikov_a1(double lo, double hi);
double epanechnikov_a2(double lo, double hi);

enum KernelKind { KernelNormal, KernelBox, KernelTriangle, KernelEpanechnikov };
constexpr int kKernelKinds = 4;

// One kernel's functions. reach: the half-width a of a compact kernel's
// support (the density is +0 for |u| > a, the distribution function 0 or 1);
// 0 for the normal kernel, whose support is the line. inside: the density's
// formula on the support without the test of |u| (the normal kernel's
// density itself), which gives a piece of an integral that ends at the
// support's edge the value from inside the piece there (the box jumps).
struct Kernel {
    KernelFn pdf;
    KernelFn cdf;
    MomentFn a0;
    MomentFn a1;
    MomentFn a2;
    double reach;
    KernelFn inside;
};

Kernel kernelOf(KernelKind kind);
