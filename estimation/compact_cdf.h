// The bounded distribution function with a compact kernel (kernels.h): the
// boundary-corrected density integrated from lb in pieces whose ends are the
// places where it is not smooth, so that each piece's integrand is a smooth
// (rational) function and the adaptive rule's error estimate means what it
// says. The kinks: each value's support ends X -+ a h (the box jumps there,
// the others' slopes do), the value itself (the triangle's peak), and
// lb + a h and ub - a h, where the moments' limits reach the kernel's ends.
// Pieces wider than a bandwidth are cut into equal parts no wider.
//
// Between those two, on [lb + a h, ub - a h], every window lies inside the
// support, the moments are those of the whole kernel (a0 = 1, a1 = 0, a2 =
// 1) and the corrected density is the plain one: its integral there is the
// plain distribution function's difference, in closed form from the window
// sums of the kernel's distribution function (window_est.h), so that stretch
// is one piece and only the two strips of width a h next to the bounds are
// integrated. The moments' closed forms there give 1, 0 and 1 within a few
// rounding errors (the limits (lb - x)/h and (ub - x)/h at -a and a within
// theirs), so the closed form is the integral of the corrected density to
// within a few units in the last place of the density, far inside the
// rule's tolerance it replaces.
#pragma once

#include <cstdint>

#include "estimation/bound_pdf.h"
#include "estimation/stop.h"
#include "estimation/window_est.h"

// The corrected density of a record whose sample is sorted (weighted: the
// values of positive weight, each with its weight), with a compact kernel
// of half-width reach: kernelEstBoundPDF, bit for bit, the terms beyond
// each point's window (exactly +0 or -0, which leave a sum as it is) not
// formed.
double compactBoundPDF(double x, const KernelEstParam* sorted, double reach);

struct CompactCdfPlan {
    KernelEstParam param; // the sample sorted
    double reach;
    KernelFn inside;     // the kernel's formula on its support (kernels.h)
    SortedSample sorted; // the same sample, with its sums of weights
    Kernel kernel;       // for the plain F of the interior
    double inLo, inHi;   // the interior [lb + a h, ub - a h] (empty: inLo > inHi)
    double* cuts;        // the pieces' ends, increasing: nPieces + 1 of them
    double* before;      // the integral from cuts[0] up to each end
    uint64_t nPieces;
    double pieceTol; // each piece's share of kCdfTolerance
    bool missed;     // an integral gave a subinterval up
};

// The interior [lb + a h, ub - a h] of a record of half-width reach.
void compactCdfInterior(const KernelEstParam* sorted, double reach, double* inLo, double* inHi);

// The ends of the pieces of the record (sorted, lb < ub, the sample inside),
// the interior [inLo, inHi] (compactCdfInterior) one piece without cuts
// inside it: their count, and with cuts not null, the ends themselves. They
// cover the part of [lb, ub] within the sample's reach, where the density
// can be non-zero.
uint64_t compactCdfCutCount(const KernelEstParam* sorted, double reach, double inLo, double inHi, double* cuts);

// Integrates every piece, filling before[]; false when stop answered true.
bool compactCdfIntegrate(CompactCdfPlan* plan, StopFn stop, void* ctx);

// F(x): 0 at and below lb (and for a NaN x), the mass at and above ub, and
// between, the integral over the pieces below x and the part of x's own
// piece up to it.
double compactCdfAt(CompactCdfPlan* plan, double x);
