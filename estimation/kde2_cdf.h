// The distribution function of the corrected density of two variables on a
// rectangle, F(x1, x2) = the integral of the density over [lb1, x1] x [lb2,
// x2], integrated once per call and read off per point.
//
// The plan: the part of the rectangle within kGridReach bandwidths of the
// sample is cut into cells about one bandwidth wide in each variable, and
// the density is taken at the tensor nodes of the 8-point Gauss-Legendre
// rule of every cell. The sums the density is formed from are gathered
// sample by sample over the nodes within kGridReach bandwidths of it (the
// kernel is a product, so its factors are formed once per node of each
// variable), then each node's correction is applied. Each cell's integral
// is that of the interpolant of the density at its nodes (the tensor
// polynomial of degree 7 in each variable, whose integral over the cell is
// the rule's sum); where a node's value is negative the density is clipped
// at 0 inside the cell, and the clipped interpolant is integrated on 4 x 4
// sub-cells by the rule instead, so that the kink of the clip costs no more
// than the interpolant's error. The integrals of the whole cells below and
// to the left of a point are prefix sums; the cells its rectangle cuts are
// integrated, each over the part it covers, at every point.
//
// Accuracy. Over a cell one bandwidth wide the rule integrates t^15 exactly;
// its error on the Gaussian factors, (8!)^4 / (17 (16!)^3) times the 16th
// derivative (at most about 2e6 phi(0) in bandwidths), is below 1e-12 of
// the cell's mass. The interpolant's error, (1/2)^8 / 8! times the 8th
// derivative (at most 105 phi(0)), is below 1e-5 of the density where it
// stands, and enters only over the part of one row and one column of cells
// that a point cuts, and in the cells the clip cuts: at most 1e-5 of the
// mass of a strip one bandwidth wide, which holds at most 0.4 of the mass
// (phi(0) in bandwidths), and in a clipped cell 1e-5 of a density that is
// near 0 there. Terms
// beyond kGridReach bandwidths hold at most 2 Phi(-8) < 2e-15 of a sample
// value's mass (times the correction's factor, at most a few hundred at a
// corner). So F is within kGridTolerance of the mass everywhere; the tests
// check it against a tight quadrature. Where the density is clipped the
// rules see a kink, whose error is bounded by the density there, which is
// small where the correction goes negative.
//
// The sums take the record's kernel, but the bound above is the normal
// kernel's: a compact kernel's density jumps (box) or kinks (triangle,
// Epanechnikov) where a sample value's support ends, anywhere in a cell,
// and the rule misses the tolerance by far (against a tight quadrature on
// 25 pairs in [0, 3] x [0, inf), h = (0.3, 0.4): mass errors of 5.6e-3,
// 4.5e-5 and 1.4e-4 of the mass). The job (kde2_job.h) makes the grid for
// the normal kernel alone.
#pragma once

#include <cstdint>

#include "estimation/estimate.h"
#include "estimation/kde2_sum.h"
#include "estimation/kde_job.h"
#include "estimation/stop.h"

// Beyond this many bandwidths from a sample value its kernel is left out of
// the grid's sums (2 Phi(-8) = 1.2e-15 of its mass lies beyond).
constexpr double kGridReach = 8;
// The error F may have, as a fraction of the mass (see above).
constexpr double kGridTolerance = 1e-7;
// Nodes of the rule per cell and variable.
constexpr int kGridNodes = 8;
// At most this many cells (181 x 181): the node grid holds 4 * 64 doubles
// per cell (64 MiB at the limit). The normal-reference bandwidths of a
// normal sample of 1e6 pairs take about 111 x 111. The sums take about
// 3 * (2 * 8 * 8)^2 products per sample value whatever the count of cells.
constexpr uint64_t kGridCellLimit = 32768;

struct Kde2Grid {
    double a1, a2;   // the grid's lower corner
    double w1, w2;   // its cells' widths
    uint32_t n1, n2; // its cells in each variable
    double* f;       // the density at the nodes before its clip at 0: node (g1, g2) at f[g2 * (8 n1) + g1]
    double* below;   // (n1 + 1) (n2 + 1) prefix sums: below[j (n1 + 1) + i] over cells i' < i, j' < j
    double mass;     // the integral over the whole rectangle
};

enum Kde2GridStatus { Kde2GridOk, Kde2GridOverLimit, Kde2GridOutOfMemory, Kde2GridStopped };

// The cells the grid of a bounded record would take (n1 * n2), without
// memory: above kGridCellLimit the grid is not made.
uint64_t kde2GridCells(const Kde2Param* p, double lo1, double hi1, double lo2, double hi2);

// The grid of the record's corrected density, the sample's values within
// [lo1, hi1] x [lo2, hi2] (those of positive weight), with memory from
// env->alloc. Its sums are gathered in blocks of rows of cells, each block
// by one pass over the sample that adds to that block's nodes alone, and
// its cells' integrals row by row: both on env->parallel where it is given
// (asking env->stop between blocks on the calling thread). Every node's sum
// takes its terms in the sample's order, and every cell's integral is
// formed alone, whatever the blocks and the threads, so the grid is the
// same, bit for bit, at every thread count.
Kde2GridStatus kde2GridMake(Kde2Grid* g, const Kde2Param* p, double lo1, double hi1, double lo2, double hi2,
                            const KdeEnv* env);

// F(x1, x2) read off the grid: 0 below the rectangle's lower ends in either
// variable, NaN at a NaN point, the mass at and beyond the grid's upper
// ends in both; never below the value at its cell's lower corner nor above
// that at its upper one, so non-decreasing in each variable from cell to
// cell. Within a cell it is non-decreasing to within its rounding where the
// density is not clipped, and to within the error of the sub-cells' rule
// (far below kGridTolerance) where it is, as that rule's nodes move with
// the point.
double kde2GridCdf(const Kde2Grid* g, const Kde2Param* p, double x1, double x2);

// The 8-point Gauss-Legendre rule on [-1, 1]: nodes in increasing order and
// weights (summing to 2).
extern const double kLegendreNodes[kGridNodes];
extern const double kLegendreWeights[kGridNodes];
