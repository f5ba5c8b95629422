/*
 * Carries summaries between the host's struct and the engine's FastSummary, and serves the three
 * calls that use them: building one from a sample, merging several, and estimating from one at
 * given points. A struct coming in passes through fromStruct, which checks it before the engine
 * computes with it; a summary going out passes through giveSummary and toStruct, which copy it
 * into new host arrays. The Scratch s holds the working memory of one call, so output has to be
 * copied before s is freed. Throughout, a bandwidth h of 0 marks a summary of statistics alone,
 * without cells. After an error is raised the functions return at once and set no output.
 */
#include "mex/kde_summary.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "estimation/fast_summary.h"
#include "estimation/kde_job.h"
#include "mex/host_values.h"
#include "mex/workers.h"

namespace {

// Written by toStruct and compared character for character by fromStruct, whose error texts repeat
// it literally; a change here has to reach those texts too.
const char* const kFormat = "ravlo_kde summary";
// Compared for equality, so a struct with a higher or lower number is refused alike. The text of
// that error names the number as well.
constexpr double kVersion = 1;

// The fields, in the order of the struct (docs/summaries.md).
const char* const kFields[] = {"Format",
                               "Version",
                               "Bandwidth",
                               "Tolerance",
                               "Moments",
                               "Scale",
                               "ExactWeights",
                               "Count",
                               "SumWeights",
                               "SumSquaredWeights",
                               "Mean",
                               "SumSquaredDeviations",
                               "Min",
                               "Max",
                               "NormalBandwidth",
                               "Cells",
                               "Counts",
                               "Radius",
                               "Sums"};
// Taken from the table, so a name added there widens the struct by itself; toStruct then has to
// set the new field and fromStruct to read it.
constexpr int kFieldCount = sizeof kFields / sizeof kFields[0];

// A new 1-by-1 double holding v, for struct fields and for the output h.
mxArray* scalar(double v)
{
    mxArray* a = mxCreateDoubleMatrix(1, 1, mxREAL);
    *mxGetPr(a) = v;
    return a;
}

// The summary as a new struct.
mxArray* toStruct(const FastSummary& f)
{
    // The host's function takes const char**, without const on the pointers themselves, hence the
    // cast.
    mxArray* st = mxCreateStructMatrix(1, 1, kFieldCount, const_cast<const char**>(kFields));
    // Without a lattice, Bandwidth and Tolerance are written as [], which scalarField reads back
    // as 0.
    const bool lattice = f.h != 0;
    // Fits an int only because giveSummary has compared cells with INT_MAX before calling this.
    const int cells = static_cast<int>(f.cells);
    mxSetField(st, 0, "Format", mxCreateString(kFormat));
    mxSetField(st, 0, "Version", scalar(kVersion));
    mxSetField(st, 0, "Bandwidth", lattice ? scalar(f.h) : mxCreateDoubleMatrix(0, 0, mxREAL));
    mxSetField(st, 0, "Tolerance", lattice ? scalar(f.eps) : mxCreateDoubleMatrix(0, 0, mxREAL));
    mxSetField(st, 0, "Moments", scalar(f.P));
    mxSetField(st, 0, "Scale", scalar(f.scale));
    mxSetField(st, 0, "ExactWeights", scalar(f.exactWeights ? 1 : 0));
    mxSetField(st, 0, "Count", scalar(f.stats.count));
    mxSetField(st, 0, "SumWeights", scalar(f.stats.sumW));
    mxSetField(st, 0, "SumSquaredWeights", scalar(f.stats.sumW2));
    mxSetField(st, 0, "Mean", scalar(f.stats.mean));
    mxSetField(st, 0, "SumSquaredDeviations", scalar(f.stats.m2));
    mxSetField(st, 0, "Min", scalar(f.stats.lo));
    mxSetField(st, 0, "Max", scalar(f.stats.hi));
    // Derived from the statistics for the reader of the struct. fromStruct demands the field but
    // drops its value, so editing it changes no estimate.
    mxSetField(st, 0, "NormalBandwidth", scalar(summaryNormalRule(f.stats)));
    // Indices and sums stay int64 because a double holds whole numbers exactly only up to 2^53; a
    // rounded sum would spoil an exact merge.
    mxArray* index = mxCreateNumericMatrix(cells, 1, mxINT64_CLASS, mxREAL);
    mxArray* count = mxCreateDoubleMatrix(cells, 1, mxREAL);
    mxArray* radius = mxCreateDoubleMatrix(cells, 1, mxREAL);
    // One column per cell, 2*P integers in each: P = 3 and 5 cells give a 6-by-5 matrix. The host
    // stores columns one after another, so one memcpy of all 30 integers keeps each cell's
    // together.
    mxArray* mom = mxCreateNumericMatrix(2 * static_cast<int>(f.P), cells, mxINT64_CLASS, mxREAL);
    // Without cells the array pointers may be null or unset, and memcpy must not be given such
    // pointers even for zero bytes.
    if (cells > 0) {
        std::memcpy(mxGetData(index), f.index, sizeof(int64_t) * f.cells);
        std::memcpy(mxGetData(mom), f.mom, sizeof(int64_t) * 2 * f.P * f.cells);
        std::memcpy(mxGetPr(radius), f.radius, sizeof(double) * f.cells);
        // Copied one by one because the engine's counts are uint64 and the field is double; the
        // conversion is exact up to 2^53.
        for (uint64_t c = 0; c < f.cells; ++c)
            mxGetPr(count)[c] = static_cast<double>(f.count[c]);
    }
    mxSetField(st, 0, "Cells", index);
    mxSetField(st, 0, "Counts", count);
    mxSetField(st, 0, "Radius", radius);
    mxSetField(st, 0, "Sums", mom);
    return st;
}

// Raises the error that input number `input` (counted from 1) is no summary, and returns false so
// that a check can end with return bad(...). The reason is passed through %s, so it is never read
// as a format.
bool bad(Scratch* s, int input, const char* what)
{
    return raiseError(s, "ravlo:badSummary", "Input %d is not a summary of ravlo_kde: %s!", input, what);
}

// A real double scalar field (or, where empty is allowed, []: *v = 0).
bool scalarField(const mxArray* st, const char* name, bool emptyOk, double* v, int input, Scratch* s)
{
    const mxArray* a = mxGetField(st, 0, name);
    char what[120];
    std::snprintf(what, sizeof what, "its field '%s' is missing or not a real double scalar", name);
    // These tests come before mxGetPr is read: a sparse array stores just its nonzero elements, so
    // a sparse 0 might have no first value to read.
    if (a == nullptr || !mxIsDouble(a) || mxIsComplex(a) || mxIsSparse(a))
        return bad(s, input, what);
    // [] and a stored 0 come out the same. For Bandwidth both therefore mean statistics alone.
    if (emptyOk && countOf(a) == 0) {
        *v = 0;
        return true;
    }
    if (countOf(a) != 1)
        return bad(s, input, what);
    *v = *mxGetPr(a);
    return true;
}

// The struct of input `input` as a summary, checked: its fields present,
// of their class and size, and consistent (summaryCheck); the arrays read
// in place where their class is the summary's, the counts converted into
// the call's memory.
bool fromStruct(const mxArray* st, int input, FastSummary* f, Scratch* s)
{
    if (!mxIsStruct(st) || countOf(st) != 1)
        return bad(s, input, "it is not a 1-by-1 struct");
    const mxArray* format = mxGetField(st, 0, "Format");
    char text[32] = "";
    // The length is compared before the text is copied: the format has 17 characters, so what
    // passes fits the 32 of text with its closing NUL.
    if (format == nullptr || !mxIsChar(format) || countOf(format) != std::strlen(kFormat) || mxGetM(format) != 1)
        return bad(s, input, "its field 'Format' is not 'ravlo_kde summary'");
    hostGetString(format, text, sizeof text);
    if (std::strcmp(text, kFormat) != 0)
        return bad(s, input, "its field 'Format' is not 'ravlo_kde summary'");
    double version, h, eps, P, scale, exact;
    // The chain stops at the first field that fails, so a single error is raised and the variables
    // after it stay unset; nothing may use them before this return.
    if (!scalarField(st, "Version", false, &version, input, s) || !scalarField(st, "Bandwidth", true, &h, input, s) ||
        !scalarField(st, "Tolerance", true, &eps, input, s) || !scalarField(st, "Moments", false, &P, input, s) ||
        !scalarField(st, "Scale", false, &scale, input, s) || !scalarField(st, "ExactWeights", false, &exact, input, s))
        return false;
    // Written as the negation of what is accepted, so that NaN, which fails both comparisons, is
    // refused.
    if (!(exact == 0 || exact == 1))
        return bad(s, input, "its 'ExactWeights' is not 0 or 1");
    f->exactWeights = exact == 1;
    if (version != kVersion)
        return bad(s, input, "its 'Version' is not 1, the one this ravlo_kde reads");
    SummaryStats& t = f->stats;
    double normal;
    if (!scalarField(st, "Count", false, &t.count, input, s) ||
        !scalarField(st, "SumWeights", false, &t.sumW, input, s) ||
        !scalarField(st, "SumSquaredWeights", false, &t.sumW2, input, s) ||
        !scalarField(st, "Mean", false, &t.mean, input, s) ||
        !scalarField(st, "SumSquaredDeviations", false, &t.m2, input, s) ||
        !scalarField(st, "Min", false, &t.lo, input, s) || !scalarField(st, "Max", false, &t.hi, input, s) ||
        !scalarField(st, "NormalBandwidth", false, &normal, input, s))
        return false;
    // A NaN fails each comparison inside a negation; mean, lo and hi may be negative or infinite,
    // so they are tested for NaN alone. A count of 2.5 differs from its floor and is refused. The
    // bound on the count also lets summaryCall convert it to a 64-bit integer.
    if (!(t.count >= 0 && t.count <= static_cast<double>(kSummaryMaxCount) && t.count == std::floor(t.count)) ||
        !(t.sumW >= 0) || !(t.sumW2 >= 0) || !(t.m2 >= 0) || std::isnan(t.mean) || std::isnan(t.lo) || std::isnan(t.hi))
        return bad(s, input, "its statistics are not a count, non-negative sums and a mean");
    // Range and wholeness are tested before the cast below, since converting a double beyond the
    // int32 range is undefined.
    if (!(scale == std::floor(scale) && scale >= kSummaryMinScale && scale <= kSummaryMaxScale))
        return bad(s, input, "its 'Scale' is not a whole number from -900 to 900");
    f->scale = static_cast<int32_t>(scale);
    // Statistics alone: the fields of the lattice are zeroed and the array pointers are left as
    // they were, so whoever uses f must look at h or cells before following them.
    if (h == 0) {
        f->h = 0;
        f->eps = 0;
        f->P = 0;
        f->cells = 0;
        const mxArray* cells = mxGetField(st, 0, "Cells");
        if (cells == nullptr || countOf(cells) != 0)
            return bad(s, input, "a summary of statistics alone (Bandwidth []) has no cells");
        return true;
    }
    // The lattice is formed anew from the bandwidth, tolerance and scale, and the struct's Moments
    // must agree with it. That count sets the number of rows read from Sums, so a differing one
    // would misplace every cell's sums.
    FastSummary lattice;
    if (!summaryLattice(&lattice, h, eps, f->scale))
        return bad(s, input, "its 'Bandwidth' or 'Tolerance' forms no lattice");
    // P is still a double here, so a fraction or a NaN is unequal too and refused.
    if (P != lattice.P)
        return bad(s, input, "its 'Moments' is not the count its 'Tolerance' gives");
    f->h = h;
    f->eps = eps;
    f->P = lattice.P;
    const mxArray* index = mxGetField(st, 0, "Cells");
    const mxArray* count = mxGetField(st, 0, "Counts");
    const mxArray* radius = mxGetField(st, 0, "Radius");
    const mxArray* mom = mxGetField(st, 0, "Sums");
    // A row or a column will do, and an empty array of any shape, which means no cells.
    if (index == nullptr || !mxIsInt64(index) || mxIsComplex(index) ||
        (mxGetM(index) != 1 && mxGetN(index) != 1 && countOf(index) != 0))
        return bad(s, input, "its field 'Cells' is not an int64 vector");
    const uint64_t cells = countOf(index);
    // With at most 2^32-1 cells, the 8 bytes per count allocated below come to less than 2^35, far
    // from overflowing 64 bits.
    if (cells > UINT32_MAX)
        return bad(s, input, "its field 'Cells' is too long");
    if (count == nullptr || !mxIsDouble(count) || mxIsComplex(count) || mxIsSparse(count) || countOf(count) != cells)
        return bad(s, input, "its field 'Counts' is not a double vector of one count per cell");
    if (radius == nullptr || !mxIsDouble(radius) || mxIsComplex(radius) || mxIsSparse(radius) ||
        countOf(radius) != cells)
        return bad(s, input, "its field 'Radius' is not a double vector of one radius per cell");
    // The element count alone would let a transposed matrix pass: for P = 3 and 5 cells, 5-by-6
    // has the same 30 elements as 6-by-5. The row count tells them apart and thereby fixes the
    // number of columns.
    if (mom == nullptr || !mxIsInt64(mom) || mxIsComplex(mom) || countOf(mom) != cells * 2 * f->P ||
        (cells > 0 && mxGetM(mom) != 2 * f->P))
        return bad(s, input, "its field 'Sums' is not an int64 matrix of 2*Moments rows, one column per cell");
    f->cells = cells;
    // Points into the caller's array, as do radius and mom below: the summary is read-only there
    // and good only while the inputs live.
    f->index = cells > 0 ? static_cast<const int64_t*>(mxGetData(index)) : nullptr;
    f->radius = cells > 0 ? mxGetPr(radius) : nullptr;
    f->mom = cells > 0 ? static_cast<const int64_t*>(mxGetData(mom)) : nullptr;
    // At least one element is asked for, so that a null can be taken as lack of memory and not as
    // the answer to a request for zero bytes.
    uint64_t* c = static_cast<uint64_t*>(scratchAlloc(sizeof(uint64_t) * (cells > 0 ? cells : 1), s));
    if (c == nullptr)
        return raiseError(s, "ravlo:outOfMemory", "Out of memory!");
    const double* cv = mxGetPr(count);
    for (uint64_t k = 0; k < cells; ++k) {
        // Tested before the conversion to an integer; a NaN fails too. A listed cell must hold at
        // least one value, so 0 is refused.
        if (!(cv[k] >= 1 && cv[k] <= static_cast<double>(kSummaryMaxCount) && cv[k] == std::floor(cv[k])))
            return bad(s, input, "its field 'Counts' holds a count that is not a whole number from 1 to 2^40");
        c[k] = static_cast<uint64_t>(cv[k]);
    }
    f->count = c;
    // Comes last because it compares the arrays with each other and with the statistics, and so
    // needs every pointer, the converted counts included, in place.
    const SummaryStatus status = summaryCheck(f);
    if (status == SummaryTooMany)
        return bad(s, input, "it counts more than 2^40 values");
    if (status != SummaryOk)
        return bad(s, input,
                   "its cells contradict each other (indices not ascending or beyond 2^50, a radius outside "
                   "[0, 1/8], a sum beyond its count's reach, or counts that are not its 'Count')");
    return true;
}

// Turns an engine status into its error: true for SummaryOk, false after raising.
// SummaryOtherLattice reads both a and b, so a caller that can meet it has to pass both, as
// mergeCall does; a heavy weight needs a alone, for its scale.
bool raiseSummary(SummaryStatus status, Scratch* s, const FastSummary* a = nullptr, const FastSummary* b = nullptr)
{
    switch (status) {
    case SummaryOk: return true;
    case SummaryOutOfMemory: return raiseError(s, "ravlo:outOfMemory", "Out of memory!");
    case SummaryBadLattice:
        return raiseError(s, "ravlo:badSummary", "Option 'Summary': the bandwidth forms no lattice of cells!");
    case SummaryFarValue:
        return raiseError(s, "ravlo:badSummary",
                          "Option 'Summary': a sample value lies 2^48 cells or more from 0 for this bandwidth!");
    case SummaryHeavyWeight:
        return raiseError(s, "ravlo:badScale",
                          "Option 'Scale': a weight is above 2^%d! Give every part the same, larger "
                          "'Scale'.",
                          a != nullptr ? a->scale : 0);
    case SummaryOtherLattice:
        // 17 significant digits tell any two different doubles apart, so bandwidths that differ in
        // the last bit do not look equal in the message.
        return raiseError(s, "ravlo:summaryMismatch",
                          "The summaries cannot be merged exactly: their Bandwidth (%.17g, %.17g), Tolerance or "
                          "Scale (%d, %d) differ, or one holds statistics alone! Build every part with the "
                          "same 'Summary', 'Tolerance' and 'Scale'.",
                          a->h, b->h, a->scale, b->scale);
    case SummaryTooMany:
        return raiseError(s, "ravlo:badSummary", "The summaries count more than 2^40 values together!");
    case SummaryMalformed: return raiseError(s, "ravlo:badSummary", "The summary is malformed!");
    case SummaryStopped: return raiseError(s, "ravlo:interrupted", "Interrupted by the user (Ctrl-C)!");
    case SummaryNotServed:
        return raiseError(s, "ravlo:summaryNotServed",
                          "The summary cannot be estimated from: it holds more than 2^32-1 values, no cells, or "
                          "cells spread over more of the lattice than the engine takes!");
    }
    return false;
}

// The summary f as the output, the scratch freed; the error tooMany where
// its cells do not fit the struct's int dimensions.
void giveSummary(mxArray* plhs[], const FastSummary& f, const char* tooMany, Scratch* s)
{
    // Has to come before toStruct, which casts the cells to int. The limit can be met even by a
    // summary that was read without error, as fromStruct admits up to 2^32-1 cells.
    if (f.cells > INT_MAX) {
        raiseError(s, "ravlo:badSummary", "%s", tooMany);
        return;
    }
    // Copy first, free second: f's counts, and the arrays of a built or merged summary, lie in the
    // scratch memory.
    mxArray* out = toStruct(f);
    freeScratch(s);
    plhs[0] = out;
}

} // namespace

// Tells a call on summaries by its first input alone; nrhs is tested first because without inputs
// there is no prhs[0]. What kind of call it is gets settled in summaryCall.
bool isSummaryCall(int nrhs, const mxArray* prhs[]) { return nrhs > 0 && mxIsStruct(prhs[0]); }

// Builds the summary of a sample and gives it as the one output: through summaryStatsOf when
// summaryH is 0, else on a lattice of that bandwidth through summaryLattice and summaryBuild.
void summaryOfSample(int nlhs, mxArray* plhs[], const double* data, const double* w, uint32_t n, const KdeOptions& o,
                     Scratch* s)
{
    // One bit per option at its place in KdeOption: Weights 5, Tolerance 10, Summary 11, Scale 12.
    // 'Summary' with 'Kernel' (bit 3) leaves 8 after the mask and is refused. An option added to
    // the table is refused as well until it is listed here.
    const uint32_t allowed = (1u << KdeOptSummary) | (1u << KdeOptWeights) | (1u << KdeOptTolerance) |
                             (1u << KdeOptScale);
    if ((o.given & ~allowed) != 0) {
        raiseError(s, "ravlo:badSummary",
                   "Option 'Summary' takes 'Weights', 'Tolerance' and 'Scale' alone: the estimate's other "
                   "options are given when estimating from the summary!");
        return;
    }
    if (nlhs > 1) {
        raiseError(s, "ravlo:tooManyOutputs", "Option 'Summary' gives one output, the summary S!");
        return;
    }
    // Without 'Scale' the scale follows from this part's weights, so parts of one sample may get
    // different scales, and summaries of different scales do not merge. Giving the same 'Scale'
    // for each part avoids that.
    const int scale = o.weightScaleGiven ? o.weightScale : summaryScaleOf(w, n);
    if (scale > kSummaryMaxScale) {
        raiseError(s, "ravlo:badScale", "Option 'Scale': a weight is above 2^900, the largest scale!");
        return;
    }
    FastSummary f;
    if (o.summaryH == 0) {
        // Clears the whole summary first: h and cells at 0 make toStruct write [] for the
        // bandwidth and empty arrays for the cells.
        f = FastSummary{};
        f.scale = scale;
        f.exactWeights = true;
        f.stats = summaryStatsOf(data, w, n);
    } else {
        // A tolerance of 0 asks an estimate for the exact sums. Here the tolerance decides how
        // many moments a cell keeps, so 1e-12 takes its place.
        const double eps = o.tolerance > 0 ? o.tolerance : 1e-12;
        if (!summaryLattice(&f, o.summaryH, eps, scale)) {
            raiseSummary(SummaryBadLattice, s);
            return;
        }
        // The arrays are allocated from s, and interrupted lets Ctrl-C end a long build with
        // SummaryStopped.
        const SummaryStatus status = summaryBuild(&f, data, w, n, scratchAlloc, s, interrupted, nullptr);
        if (status != SummaryOk) {
            raiseSummary(status, s, &f);
            return;
        }
    }
    giveSummary(plhs, f, "Option 'Summary': the summary has too many cells!", s);
}

namespace {

// Merges from left to right: with three inputs, 1 and 2 first, then their result with 3. A single
// summary skips the loop and is checked and returned as a new struct. Input k + 1 is checked only
// when its turn comes.
void mergeCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], Scratch* s)
{
    if (nlhs > 1) {
        raiseError(s, "ravlo:tooManyOutputs", "Merging summaries gives one output, the summary S!");
        return;
    }
    FastSummary acc;
    if (!fromStruct(prhs[0], 1, &acc, s))
        return;
    for (int k = 1; k < nrhs; ++k) {
        FastSummary next, out;
        if (!fromStruct(prhs[k], k + 1, &next, s))
            return;
        // The result goes to a separate summary because acc and next are both still being read.
        const SummaryStatus status = summaryMerge(&out, &acc, &next, scratchAlloc, s);
        if (status != SummaryOk) {
            raiseSummary(status, s, &acc, &next);
            return;
        }
        // Copies the pointers, not the arrays. Those of earlier steps stay in the scratch memory
        // until giveSummary frees it, so memory grows with the number of inputs.
        acc = out;
    }
    giveSummary(plhs, acc, "The merged summary has too many cells!", s);
}

} // namespace

// Serves a call whose first input is a struct, which the caller makes sure of with isSummaryCall:
// nothing but structs is a merge, anything else an estimate from S at the points xi. The inputs
// are checked before any output array is made.
void summaryCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], Scratch* s)
{
    // The limit of an estimate; mergeCall narrows it to one output.
    if (nlhs > 4) {
        raiseError(s, "ravlo:tooManyOutputs", "Too many output arguments (at most four: [f, xi, h, err])!");
        return;
    }
    bool allStructs = true;
    for (int k = 0; k < nrhs; ++k)
        allStructs = allStructs && mxIsStruct(prhs[k]);
    if (allStructs) {
        mergeCall(nlhs, plhs, nrhs, prhs, s);
        return;
    }
    // Also met when structs are mixed with other inputs, as in (S1, S2, xi), or when an option's
    // name stands where the points belong.
    if (nrhs < 2 || mxIsChar(prhs[1]) || !isReal(prhs[1])) {
        raiseError(s, "ravlo:badPoints",
                   "Input 2 (the points xi) must be a real, full numeric or logical array: estimates from a summary "
                   "are asked at given points, ravlo_kde(S, xi, ...)!");
        return;
    }
    const mxArray* points = prhs[1];
    // The total goes into a uint32_t and the two dimensions into ints below; these tests keep the
    // casts from cutting them.
    if (countOf(points) > UINT32_MAX || mxGetM(points) > INT_MAX || mxGetN(points) > INT_MAX) {
        raiseError(s, "ravlo:badPoints", "Input 2 (the points xi) has too many elements (at most 2^32-1)!");
        return;
    }
    FastSummary f;
    if (!fromStruct(prhs[0], 1, &f, s))
        return;
    KdeOptions o;
    KdeError err;
    // The options start at the third input, and the points count as given. The summary's count
    // stands in for the sample's size; fromStruct has made sure that it is a whole number that
    // converts exactly.
    if (!readKdeOptions(nrhs, prhs, 2, f.stats.count, true, &o, &err)) {
        raiseError(s, err.id, "%s", err.text);
        return;
    }
    // The quantile function needs its own test, since it is a value of the permitted option
    // 'Function' and the mask cannot see it.
    const uint32_t allowed = (1u << KdeOptFunction) | (1u << KdeOptNormalize) | (1u << KdeOptTolerance);
    if ((o.given & ~allowed) != 0 || o.function == KdeIcdf) {
        raiseError(s, "ravlo:badSummary",
                   "An estimate from a summary takes 'Function' ('pdf', 'cdf', 'survivor' or 'cumhazard'), "
                   "'Normalize' and 'Tolerance' alone: the summary holds the unbounded normal kernel's moments "
                   "on its own bandwidth!");
        return;
    }
    // Such a summary is valid and can be merged, but has no cells to sum over.
    if (f.h == 0) {
        raiseError(s, "ravlo:summaryNotServed",
                   "The summary holds statistics alone (Bandwidth []): build the parts with 'Summary', h to "
                   "estimate!");
        return;
    }
    // The certificates' tolerance: the one given, or the summary's own.
    const double eps = (o.given & (1u << KdeOptTolerance)) != 0 && o.tolerance > 0 ? o.tolerance : f.eps;
    const uint32_t m = static_cast<uint32_t>(countOf(points));
    const int rows = static_cast<int>(mxGetM(points)), cols = static_cast<int>(mxGetN(points));
    // For more than two dimensions mxGetN is the product of all but the first: points of
    // 2-by-3-by-4 give 2-by-12 arrays here, with the same 24 elements.
    mxArray* xiArray = mxCreateDoubleMatrix(rows, cols, mxREAL);
    mxArray* fArray = mxCreateDoubleMatrix(rows, cols, mxREAL);
    mxArray* errArray = mxCreateDoubleMatrix(rows, cols, mxREAL);
    hostShapeLike(xiArray, points);
    hostShapeLike(fArray, points);
    hostShapeLike(errArray, points);
    // The points as doubles, whatever their class; the array is both the engine's input and the
    // second output.
    hostReadValues(points, m, mxGetPr(xiArray));
    int threads = requestedThreads();
    // env keeps the address of threads, not its value, so the variable has to live until the
    // estimate is done.
    const KdeEnv env = {scratchAlloc, &s[0],         interrupted, nullptr,         nullptr,
                        nullptr,      sortOnWorkers, &threads,    rangesOnWorkers, &threads};
    // Registered before the estimate can start any workers, so that they are ended when the host
    // unloads the function.
    if (threads > 1)
        mexAtExit(endWorkers);
    uint32_t missed = 0;
    const KdeStatus status = kdeSummaryEstimate(&f, o.function, o.normalize, eps, mxGetPr(xiArray), mxGetPr(fArray),
                                                mxGetPr(errArray), m, &env, &missed);
    if (status == KdeOutOfMemory) {
        raiseError(s, "ravlo:outOfMemory", "Out of memory!");
        return;
    }
    if (status == KdeStopped) {
        raiseError(s, "ravlo:interrupted", "Interrupted by the user (Ctrl-C)!");
        return;
    }
    // Every remaining status is reported as a summary the engine does not serve.
    if (status != KdeOk) {
        raiseSummary(SummaryNotServed, s);
        return;
    }
    // The results lie in host arrays, so the scratch memory can go; of f only the plain number h
    // is used after this, none of its arrays.
    freeScratch(s);
    // Set even when nlhs is 0, as the host then shows the value as ans. The other arrays are
    // handed over only when asked for; the host frees those left over when the call ends.
    plhs[0] = fArray;
    if (nlhs > 1)
        plhs[1] = xiArray;
    if (nlhs > 2)
        plhs[2] = scalar(f.h);
    if (nlhs > 3)
        plhs[3] = errArray;
}
