// The bounded distribution function: the boundary-corrected density
// integrated once per call over the part of [lb, ub] where it can be
// non-zero, in pieces about one bandwidth wide, each by adaptive
// Gauss-Lobatto quadrature; a point's value is the sum of the whole pieces
// below it and the part of its own piece up to it.
//
// Why pieces: the rule judges an interval by comparing estimates of
// different orders on the same nodes, which says nothing about structure
// finer than the nodes. Over an interval many bandwidths wide a random
// sample's density has such structure everywhere, and two estimates can
// agree by chance while both are off by 1e-2. Over one bandwidth the density
// (a sum of Gaussians of that width, times smooth moment terms) is smooth on
// the scale of the nodes, and the rule's test means what it says.
#pragma once

#include <cstdint>

#include "estimation/bound_pdf.h"
#include "estimation/stop.h"

// The absolute tolerance of the whole integral over the support, shared
// among its pieces in equal parts.
constexpr double kCdfTolerance = 1e-4;

enum CdfPieceStatus : uint8_t {
    CdfPieceOpen,         // not integrated yet
    CdfPieceDone,         // within its share of the tolerance
    CdfPieceMissed,       // the rule gave a subinterval up
    CdfPieceUnresolvable, // too narrow for the doubles it lies among (see the source)
    CdfPieceStopped       // a stop was asked for while it was integrated
};

// A piece [a, b] of the support. Its integral is taken in its own
// coordinate t in [-1, 1], x = a + hh * (t + 1) with hh its half-width, so
// that the rule's work does not depend on the scale or the place of x.
struct CdfPiece {
    double a, b;
    double value;       // its integral: the values of its leaves summed left to right
    double before;      // the values of the pieces before it, summed left to right
    uint64_t firstLeaf; // where its leaves are kept, when leafCount > 0
    uint32_t leafCount; // 0: not kept; a point inside integrates the piece again (same bits)
    uint8_t status;
    uint8_t parts; // integrated in this many equal parts of [-1, 1] (more where it has a kink)
};

// One subinterval [ta, tb] (in the piece's t) of a piece's integral, with the
// integrand values its accepted rule took at its nodes (13, 7, or its two
// ends), from which the integral up to any t inside is read off.
struct CdfLeaf {
    double ta, tb;
    double before; // the values of the piece's leaves before it, summed left to right
    double value;
    int count;
    double y[13];
};

// Runs node(k, arg) once for every k in [0, count), on any threads, and
// returns when all have run: the way a plan's integrand evaluates the nodes
// of one batch, each node's sum on its own.
typedef void (*CdfNodeFn)(int k, void* arg);
typedef void (*CdfSpreadFn)(void* ctx, int count, CdfNodeFn node, void* arg);
typedef double (*CdfFastFn)(const void* ctx, double x, double A2, double A1, double den);

// The sum of node k of a batch of the integrand (sums: the batch, as the
// integrand hands it over), over the sorted sample's window of values within
// reach of its piece, outward from the node, leaving out the terms too small
// to change the sum (negligible.h); and its straightforward reference, which
// forms every term within kPdfReach bandwidths in the same order, with the
// same bits.
void kernelEstCdfNodeSum(int k, void* sums);
void kernelEstCdfNodeSumReference(int k, void* sums);

// Everything the points of one call read their values from: built once by
// the caller from the record with its sample sorted (kernelEstCdfLayout,
// then kernelEstCdfIntegrate for every piece, then kernelEstCdfFinish), and
// only read afterwards.
struct KernelEstCdfPlan {
    KernelEstParam param; // the sample in increasing order
    bool degenerate;      // a density that is nowhere finite: every integral misses
    CdfPiece* pieces;
    uint64_t nPieces;
    double pieceTol;
    CdfLeaf* leaves;
    uint64_t leafCapacity;
    uint64_t leavesUsed; // taken atomically while pieces are integrated
    uint64_t firstBad;   // the first piece not within tolerance; nPieces when none
    // How the integrand forms the sum of one node: kernelEstCdfNodeSum, as
    // kernelEstCdfPlan sets it, or its reference (for tests and benchmarks).
    CdfNodeFn nodeSum;
    // Where the nodes of a batch are evaluated: null, one after the other on
    // the integrating thread; else by spread(spreadCtx, ...). The values are
    // the same, bit for bit.
    CdfSpreadFn spread;
    void* spreadCtx;
    // Where not null, the corrected density at a node x with the moments
    // A2, A1 and den of that node (bound_term.h) is fast(fastCtx, x, A2, A1,
    // den), unclipped and divided by the sample's mass and h, in place of
    // the sums over the sorted sample (the fast engine: fast_corrected.h);
    // param.data is then not read and need not be sorted.
    CdfFastFn fast;
    const void* fastCtx;
};

// Whether the corrected density can be formed in double precision for these
// bounds and this bandwidth: not when the bounds, measured in bandwidths, are
// so narrow that the moments' determinant (about w^4 / 79 for a width of w
// bandwidths) falls out of the normal range. Equal bounds, a zero or a
// non-finite bandwidth are left to the arithmetic, as everywhere else.
bool kernelEstBoundFormable(const KernelEstParam* param);

// A degenerate record (an empty sample, a zero or non-finite h, a sample
// value that is not finite, whatever its weight, weights none of which is
// positive, or other than the Gaussian kernel and moments)
// has a density that is nowhere finite: it is neither sorted nor laid out.
bool kernelEstCdfDegenerate(const KernelEstParam* param);

// The plan's record holds its sample sorted and, weighted, the values of
// positive weight alone, each with its weight, in increasing order of value
// and, among equal values, of weight (an order every correct sort gives);
// its wt.sum is the sum of all the weights in the sample's own order.
//
// The pieces of the record param (not degenerate, its sample sorted): their
// count, and with pieces not null, the pieces themselves, in increasing
// order, open or unresolvable; none unless lb < ub. Nothing else is read:
// the pieces' ends come from the sample, h and the bounds alone.
uint64_t kernelEstCdfLayout(const KernelEstParam* param, CdfPiece* pieces);

// A plan over pieces laid out by kernelEstCdfLayout (none for a degenerate
// record), with room for leafCapacity leaves (any number, 0 included: the
// values do not depend on which pieces keep their leaves).
KernelEstCdfPlan kernelEstCdfPlan(const KernelEstParam* sorted, bool degenerate, CdfPiece* pieces, uint64_t nPieces,
                                  CdfLeaf* leaves, uint64_t leafCapacity);

// Integrates piece p of an open plan; pieces may be integrated in any order
// and on any threads, each by one. stop is asked before every batch of
// density evaluations; a stop leaves the piece stopped.
void kernelEstCdfIntegrate(KernelEstCdfPlan* plan, uint64_t p, StopFn stop, void* ctx);

// After every piece: the sums of the pieces before each, and the first piece
// that is not within tolerance.
void kernelEstCdfFinish(KernelEstCdfPlan* plan);

// F(x) = 0 for x <= lb, 1 for x >= ub, and in between the integral of the
// corrected density over [lb, x]; a NaN x matches none of these and gives
// 0. status is CdfPieceDone, or the status of the first piece below x that is
// not (the value is then NaN), or CdfPieceMissed for a degenerate record. A
// point inside a piece whose leaves were not kept integrates that piece
// again, asking stop meanwhile.
double kernelEstCdfAt(const KernelEstCdfPlan* plan, double x, StopFn stop, void* ctx, CdfPieceStatus* status);

// The leaves of piece p of a finished plan, by integrating it again as
// kernelEstCdfAt does for a point inside a piece that kept none (the same
// leaves, bit for bit), for reading many points inside it off one integral:
// their count, the first capacity of them stored in leaves, and in *status
// how the integral ended. stop is asked as there.
uint32_t kernelEstCdfPieceLeaves(const KernelEstCdfPlan* plan, uint64_t p, CdfLeaf* leaves, uint32_t capacity,
                                 StopFn stop, void* ctx, CdfPieceStatus* status);

// F(x) for x inside piece p (a < x < b, and lb < x < ub) from count leaves
// of it, all it has (the piece's kept ones or those of
// kernelEstCdfPieceLeaves): the value kernelEstCdfAt gives, bit for bit.
double kernelEstCdfPieceAt(const KernelEstCdfPlan* plan, uint64_t p, const CdfLeaf* leaves, uint32_t count, double x);

// The plan's own integrand over any span [a, b] of a laid-out plan (lb <= a <
// b <= ub, where the doubles resolve a bandwidth), for integrals of other
// tolerances than the pieces' (bound_tail.h): the largest of (b - a) f at
// the rule's first 13 nodes, and the integral of scale * f over [a, b] by
// the Lobatto rule to the absolute tolerance tol. A span's values are not
// kept; a stop leaves status CdfPieceStopped (else CdfPieceDone; a
// subinterval the rule gives up keeps the value the rule returns).
//
// memo, where given, keeps the values (before the scale) of the first
// batches of nodes formed over one span, so that the peak and the integrals
// of one span take the nodes they share from it in place of forming them
// again: the same bits, as the scale is applied to the kept value the same
// way. A memo serves one span [a, b] of one plan, and starts with count 0.
constexpr int kSpanMemoBatches = 48;
struct CdfSpanMemo {
    int count;
    struct Batch {
        int n;
        bool clipped;
        double t[kBoundBatch];
        double raw[kBoundBatch];
    } batch[kSpanMemoBatches];
};

double kernelEstCdfSpanPeak(const KernelEstCdfPlan* plan, double a, double b, StopFn stop, void* ctx,
                            CdfPieceStatus* status, CdfSpanMemo* memo = nullptr);
double kernelEstCdfSpanIntegral(const KernelEstCdfPlan* plan, double a, double b, double scale, double tol, StopFn stop,
                                void* ctx, CdfPieceStatus* status, CdfSpanMemo* memo = nullptr);
