// The mass of the corrected density of two variables with a compact kernel
// on a rectangle: M, the integral over the rectangle of
// f = max(0, f_u), f_u = (1 / (W h1 h2)) sum_i w_i l_i(x) K(u1) K(u2),
// l_i = (c0 + c1 u1 + c2 u2) / det the local-linear weight (kde2_sum.h),
// which normalises the bounded density ('Normalize', true).
//
// The plan: M = U + N, U the integral of f_u, N that of max(0, -f_u), the
// part the clip at 0 adds back.
//
// U, pair by pair. The correction's moments are full, (1, 0, 1), where x_j
// lies in [lb_j + a h_j, ub_j - a h_j] (a the kernel's reach), and there l
// is 1. Each pair's box [X - a h, X + a h], cut to the rectangle, is cut in
// each variable at lb + a h, ub - a h and at X (where the triangle kinks):
// on each piece the kernel is a polynomial (degree at most 2) and the
// moments polynomials of x, so l K is a rational function without a pole
// (det > 0 inside the rectangle). A piece full in both variables is the
// kernel's distribution function's difference, in closed form; full in one
// variable, the correction depends on the other alone (with B = (1, 0, 1)
// the cofactor c2 is 0), and the integral is that closed form times the
// 8-point Gauss-Legendre rule on kPieceParts equal parts of the other's
// piece; else the tensor rule on the piece. Measured against
// the tensor rule on every piece between all the pairs' lines
// (tests/kde2_mass_test.cpp), they agree to 1e-9 of the mass (1e-16 for
// the box, 1e-10 for the others, on 25 pairs).
//
// N. f_u can go below 0 only where the correction is not the identity,
// the frame of width a h inside each finite end. The frame is sampled on
// a grid of kCheckPerBandwidth nodes per bandwidth in each variable (the
// sums gathered pair by pair at the nodes, as the normal kernel's grid
// does, kde2_cdf.h). A cell of that grid is taken as possibly clipped where
// a corner's value is below 0, or 0 beside a positive one (the box, whose
// values jump between the corners: also where they do not all stand clear
// of 0 by their spread, min > max - min), and so are its neighbours. In
// each such cell the pairs whose boxes meet it are found (the pairs are
// sorted by x1: a bisection, then a test of x2), the cell is cut at their
// boxes' ends and centres and at lb + a h, ub - a h, so that f_u is smooth
// on every part, and max(0, -f_u) is integrated on each part by the 8-point
// tensor rule on 2 x 2 sub-parts, halved where the sign changes at its
// nodes (the line f_u = 0 is the only kink left). A cell cut by more than
// kCutLimit lines (many pairs, each a small step of the sum) is integrated
// instead by the rule on it against the rule on its quarters, to
// kDenseTolerance of U per cell; what that leaves unresolved is summed,
// and beyond half of kCompactMassTolerance the mass is refused
// (Kde2MassUnresolved). The box's cells are cut up to kBoxCutLimit lines
// and refused beyond: at a jump the two rules' difference does not bound
// what they miss (measured: 5.7e-6 of M missed with an estimate below the
// budget), so a mass is never served outside its tolerance on that
// estimate.
//
// Accuracy. U as measured, above. N: the cells the test leaves out are
// taken as unclipped; a dip of f_u below 0 that no check node sees is
// missed, so the sampling is a test, not a proof. Against a nested
// adaptive quadrature of the clipped density over every piece between the
// pairs' lines (tests/kde2_mass_test.cpp), M agrees to 1e-8 of M on 25
// pairs where the clip is active along the edges and at the corners, for
// each kernel; kCompactMassTolerance is the tolerance stated.
#pragma once

#include <cstdint>

#include "estimation/kde2_sum.h"
#include "estimation/kde_job.h"

// The tolerance the mass is stated to, as a fraction of itself.
constexpr double kCompactMassTolerance = 1e-7;
// Check nodes per bandwidth in each variable over the frame.
constexpr int kCheckPerBandwidth = 8;
// Equal parts of each smooth piece of a pair's box, per variable, each
// taking the 8-point rule.
constexpr int kPieceParts = 2;
// At most this many cut lines per variable in one possibly clipped cell
// before it is taken as dense (the triangle, Epanechnikov), or refused (the
// box, whose jumps the dense cells' error estimate does not see).
constexpr int kCutLimit = 16;
constexpr int kBoxCutLimit = 64;
// At most this many check nodes in one region of the frame (3 doubles
// each, 96 MiB at the limit), and over the whole frame; the frame of a
// sample spread over 181 bandwidths (the grid's limit, kde2_cdf.h) takes
// about 8 * 14 * 8 * 181 nodes per side.
constexpr uint64_t kCheckNodeLimit = uint64_t(1) << 22;

enum Kde2MassStatus {
    Kde2MassOk,
    Kde2MassOutOfMemory,
    Kde2MassStopped,
    Kde2MassTooLarge,  // the frame would take more than kCheckNodeLimit nodes
    Kde2MassUnresolved // the clip's part was not resolved to the tolerance (see above)
};

// What the mass is made of, for the tests and the caller's message.
struct Kde2Mass {
    double mass;      // U + N
    double unclipped; // U
    double clipped;   // N
    double missed;    // the dense cells' estimated error left (denseClip)
    uint32_t cells;   // the possibly clipped cells integrated
};

// What the distribution function reuses of the mass: each pair's U_i
// (times its weight, in the pairs' order) and the possibly clipped cells
// with their clip's part, in the order the mass summed them.
struct Kde2ClipCell {
    double x1a, x1b, x2a, x2b, part;
};
const int kFrameRegions = 8;
struct Kde2CompactPlan {
    double* pairU;                      // n
    Kde2ClipCell* cells[kFrameRegions]; // one array per region of the frame
    uint32_t count[kFrameRegions];
    int regions;
    double U, clip, W, tol; // in the sums' units (U in u, the clip in x)
    uint32_t* pairs;        // scratch: n
    double* cuts;           // scratch: 2 kBoxCutLimit
};

// The mass of the bounded record p (p->bounded, a compact kernel, the pairs
// sorted by x1: p->sorted1), memory from env->alloc, env->stop asked
// between pairs' blocks and cells. Every sum is taken in a fixed order
// (the pairs' in theirs, the cells' in the frame's row order), on the
// calling thread, so the mass does not depend on the threads. With plan
// not null, what kde2CompactCdf needs is kept there.
Kde2MassStatus kde2CompactMass(const Kde2Param* p, const KdeEnv* env, Kde2Mass* out, Kde2CompactPlan* plan = nullptr);

// The distribution function of the same clipped density at (x1, x2): its
// integral over [lb1, x1] x [lb2, x2] (the rectangle's part), unnormalised,
// as F = U(x) + N(x). U(x): each pair's integral over its box cut to
// [lb, x], x cutting its last piece (the pieces and rules of the mass
// otherwise); a pair whose box lies wholly inside takes its U_i as the mass
// did, one wholly outside nothing. N(x): the mass's possibly clipped cells,
// those wholly inside with their part, those cut by x integrated again with
// x as their end (the cells' rules, kde2_mass.cpp: cellClip). At x at or
// beyond both upper ends every term is the mass's own, so F is M to the
// bit. Each point's sums run in the pairs' and the cells' order on the
// calling thread with the plan's scratch, so F does not depend on the
// threads. The result is held to [0, M]: the exact integral lies there,
// and F was measured within 1.2e-8 of M of it (tests/kde2_mass_test.cpp),
// so the hold moves F by no more than that. F is non-decreasing in each variable to the same
// tolerance (measured, tests/kde2_mass_test.cpp), not to the bit: a cell or
// a pair cut by x takes other rules than the whole one. False where a cut
// dense cell leaves more than the mass's budget unresolved.
bool kde2CompactCdf(const Kde2Param* p, Kde2CompactPlan* plan, double x1, double x2, double mass, double* out);
