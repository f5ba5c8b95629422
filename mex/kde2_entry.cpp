/*
 * Runs a density or distribution estimate for a sample of two variables, from the host's arguments
 * to its outputs or a plot. Options are read first, then the sample and weights are taken as
 * doubles, rows with NaN dropped and the rest checked; kde2Setup prepares the job, and
 * kde2Estimate fills the values at the points. The order matters, because the default points are
 * derived from the job that the setup has filled. Columns lie one after the other, so the second
 * variable starts one row count after the first. Working memory goes through one Scratch, and each
 * failure raises its error and ends the call.
 */
#include "mex/kde2_entry.h"

#include <climits>
#include <cmath>
#include <cstdint>

#include "estimation/bounds.h"
#include "estimation/gauss.h"
#include "estimation/kde2_job.h"
#include "mex/host_values.h"
#include "mex/kde2_plot.h"
#include "mex/kde_options.h"
#include "mex/workers.h"

namespace {

// Where a row of the sample holds a NaN: the other rows, with their
// weights (null where none), in their order, in memory of the call's; *kept
// their count. The arrays as they are where no row holds one. As for one
// variable, a NaN is left out, and here its whole row.
bool leaveOutNaNRows(const double** x, const double** w, uint32_t n, uint32_t* kept, Scratch* s)
{
    // A first pass only counts, so that a sample without NaN is used where it lies and the copy
    // otherwise has its exact size.
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i)
        k += !std::isnan((*x)[i]) && !std::isnan((*x)[n + i]);
    *kept = k;
    if (k == n)
        return true;
    // One block holds three columns of k values. With 4 rows and one NaN row, k = 3: the variables
    // start at 0 and 3, the weights at 6, 9 doubles in all. If no row is left, k = 0 still yields
    // a valid block, and checkPairs then refuses the empty sample.
    double* out = static_cast<double*>(scratchAlloc(sizeof(double) * 3 * static_cast<size_t>(k), s));
    if (out == nullptr)
        return raiseError(s, "ravlo:outOfMemory", "Out of memory!");
    double *o1 = out, *o2 = out + k, *ow = out + 2 * static_cast<size_t>(k);
    // Reading steps over the old row count n, writing over the new one k. The caller has to use
    // *kept as the distance between the columns from here on.
    for (uint32_t i = 0, j = 0; i < n; ++i)
        if (!std::isnan((*x)[i]) && !std::isnan((*x)[n + i])) {
            o1[j] = (*x)[i];
            o2[j] = (*x)[n + i];
            // The weight moves with its row, and j advances only here, after all three columns are
            // written. Without weights the column is filled with 0 but never handed out, as *w
            // stays null.
            ow[j++] = *w != nullptr ? (*w)[i] : 0;
        }
    *x = out;
    *w = *w != nullptr ? ow : nullptr;
    return true;
}

// The sample's pairs (their NaN rows left out): finite, and inside the
// support; at least one.
bool checkPairs(const double* x, uint32_t n, const KdeOptions& o, Scratch* s)
{
    uint64_t infinite = 0;
    uint32_t outside = 0, first = 0;
    if (n == 0)
        return raiseError(s, "ravlo:badSample", "Input 1 (the sample x) holds a NaN in every row!");
    // Both columns are walked as one list of 2n values, counted in 64 bits so that doubling n
    // cannot wrap.
    for (uint64_t i = 0; i < 2 * static_cast<uint64_t>(n); ++i)
        infinite += std::isinf(x[i]);
    for (uint32_t i = 0; i < n; ++i) {
        const double a = x[i], b = x[n + i];
        // A value equal to a bound counts as inside. An infinite value passes this test where the
        // support is unbounded on that side, which is why infinities are counted separately and
        // reported first.
        if (a < o.lb2[0] || a > o.ub2[0] || b < o.lb2[1] || b > o.ub2[1])
            first = outside++ == 0 ? i : first;
    }
    if (infinite > 0)
        return raiseError(s, "ravlo:badSample", "Input 1 (the sample x) holds %llu infinite value%s!",
                          static_cast<unsigned long long>(infinite), infinite == 1 ? "" : "s");
    if (outside > 0)
        return raiseError(s, "ravlo:sampleOutsideSupport",
                          "Input 1 (the sample x) holds %u row%s outside the 'Support' [%g %g; %g %g], the first "
                          "x(%u,:) = [%.17g %.17g]!",
                          outside, outside == 1 ? "" : "s", o.lb2[0], o.lb2[1], o.ub2[0], o.ub2[1], first + 1, x[first],
                          x[n + first]);
    return true;
}

// The job's failures, raised with its numbers.
bool raiseStatus(const Kde2Job& job, Kde2Status status, Scratch* s)
{
    // The job keeps the request it was set up with, so the messages can quote its sample, support
    // and options. The column is counted from 0 in the job and shown from 1, as the host's users
    // index.
    const Kde2Request& r = job.request;
    const char* rule = kKdeMethods.names[r.method];
    const int j = job.column;
    // Only Kde2Ok gives true; each other listed case raises its error, and a value outside the
    // list falls through to false without one.
    switch (status) {
    case Kde2Ok: return true;
    case Kde2OutOfMemory: return raiseError(s, "ravlo:outOfMemory", "Out of memory!");
    case Kde2Stopped: return raiseError(s, "ravlo:interrupted", "Interrupted by the user (Ctrl-C)!");
    case Kde2RuleNeedsSpread:
        return raiseError(s, "ravlo:badBandwidth",
                          "Option 'Bandwidth': the rule '%s' needs at least two values, not all equal, in each "
                          "variable, and x(:,%d) has not! Give the bandwidths as numbers.",
                          rule, j + 1);
    case Kde2NoWeightedForm:
        return raiseError(s, "ravlo:noWeightedForm",
                          "Option 'Bandwidth': the rule '%s' has no weighted form, and the 'Weights' differ! Give the "
                          "bandwidths as numbers, or use 'normal'.",
                          rule);
    case Kde2RuleRefused:
        return raiseError(s, "ravlo:badBandwidth", "%s (for x(:,%d))", statusText(kKdeBandwidthTexts, job.rule), j + 1);
    case Kde2GridTooLarge:
        return raiseError(s, "ravlo:spanOverflow",
                          "The sample spreads over too many bandwidths (h = [%.17g %.17g]) for the integral of the "
                          "bounded estimate (at most %llu cells of a bandwidth squared)! Use larger bandwidths, leave "
                          "out the far values, or use 'Normalize', false with 'Function', 'pdf'.",
                          job.h[0], job.h[1], static_cast<unsigned long long>(kGridCellLimit));
    case Kde2LogOnBound:
        return raiseError(s, "ravlo:logOnBound",
                          "Option 'BoundaryCorrection' 'log': the sample value x(%u,%d) = %.17g lies on a bound of "
                          "the 'Support' [%g %g] of x(:,%d), where the log transform is infinite! Use 'linear' or "
                          "'reflection', or widen the 'Support'.",
                          job.far + 1, j + 1, (j == 0 ? r.x1 : r.x2)[job.far], r.lb[j], r.ub[j], j + 1);
    case Kde2NoCompactIntegral:
        return raiseError(s, "ravlo:noIntegral",
                          r.distribution
                              ? "Option 'Kernel' '%s' with the 'linear' correction on a bounded 'Support' of two "
                                "variables: the distribution function was not resolved to its tolerance where the "
                                "density is clipped at 0 among many pairs! Use 'BoundaryCorrection' 'reflection' or "
                                "'log', or the 'normal' kernel."
                              : "Option 'Kernel' '%s' with the 'linear' correction on a bounded 'Support' of two "
                                "variables: the integral to normalise by was not resolved to its tolerance where the "
                                "density is clipped at 0 among many pairs! Use 'BoundaryCorrection' 'reflection' or "
                                "'log', the 'normal' kernel, or 'Normalize', false.",
                          kKdeKernels.names[r.kernel]);
    case Kde2BadMass:
        return raiseError(s, "ravlo:badMass",
                          "The estimate's integral over the 'Support' is %g: it cannot be normalised! Use "
                          "'Normalize', false.",
                          job.mass);
    }
    return false;
}

// k x k points, or the given points' rows.
void pointsOf(const mxArray* points, const Kde2Job& job, uint32_t m, uint32_t k, double* xi)
{
    // The host stores by columns, so for m = 3 the first three values are x1 and the next three
    // x2, the same layout the default grid is written in. The grid has k * k points, which has to
    // equal the m that xi was sized for.
    if (points != nullptr)
        hostReadValues(points, 2 * static_cast<size_t>(m), xi);
    else
        kde2DefaultGrid(&job, xi, xi + m, k);
}

} // namespace

// A single row of two values is not taken as a sample of two variables: at least two rows are
// needed.
bool isSampleOfTwo(const mxArray* x) { return mxGetNumberOfDimensions(x) == 2 && mxGetN(x) == 2 && mxGetM(x) > 1; }

// The sample must have two columns and a row count that fits 32 bits. Outputs are stored in plhs
// only once the estimate has succeeded; without outputs asked for, plhs is left alone and the
// result is drawn instead, in axes.
void kde2Call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], mxArray* axes, Scratch* s)
{
    // A text as the second argument begins the options, so there are no points and the options are
    // read from index 1 instead of 2.
    const mxArray* points = nrhs > 1 && !mxIsChar(prhs[1]) ? prhs[1] : nullptr;
    if (points != nullptr && mxGetN(points) != 2 && countOf(points) > 0) {
        raiseError(s, "ravlo:badPoints",
                   "Input 2 (the points xi) must have two columns, one point (x1, x2) per row, for a sample of two "
                   "variables (x of two columns)!");
        return;
    }
    const uint32_t given = static_cast<uint32_t>(mxGetM(prhs[0]));
    KdeOptions o;
    KdeError err;
    if (!readKdeOptions(nrhs, prhs, points != nullptr ? 2 : 1, given, points != nullptr, &o, &err, true)) {
        raiseError(s, err.id, "%s", err.text);
        return;
    }
    // Without points and without a given count the grid is 30 by 30, so m = 900.
    const uint32_t k = o.numPointsGiven ? o.numPoints : 30;
    // Empty points of any shape are no points.
    const uint32_t m = points != nullptr ? (countOf(points) > 0 ? static_cast<uint32_t>(mxGetM(points)) : 0) : k * k;

    double* owned;
    const double* data = hostDoubles(prhs[0], 2 * static_cast<size_t>(given), &owned);
    // A double array is read in place and leaves owned null, which keepBlock accepts. Otherwise
    // the converted copy must be recorded before owned is used again for the weights. On refusal
    // keepBlock has already freed the copy.
    if (!keepBlock(s, owned)) {
        raiseError(s, "ravlo:outOfMemory", "Out of memory!");
        return;
    }
    const double* w = nullptr;
    if (o.weights != nullptr) {
        w = hostDoubles(o.weights, given, &owned);
        if (!keepBlock(s, owned)) {
            raiseError(s, "ravlo:outOfMemory", "Out of memory!");
            return;
        }
    }
    uint32_t n;
    // The order is needed: the NaN rows go first and change data, w and n, and the checks then see
    // only the rows that are kept. Each of these raises its own error, so a plain return is
    // enough.
    if (!leaveOutNaNRows(&data, &w, given, &n, s) || !checkPairs(data, n, o, s) ||
        (w != nullptr && !checkSampleWeights(w, n, s)))
        return;
    int threads = requestedThreads();
    // The environment holds addresses of this call's Scratch and thread count, so both must live
    // as long as the job is worked on.
    const Kde2Env env = {scratchAlloc, s,       interrupted, nullptr,         nullptr,
                         nullptr,      nullptr, nullptr,     rangesOnWorkers, &threads};
    Kde2Request request = {};
    request.x1 = data;
    // n is the count after the NaN rows are dropped, which is also the distance between the
    // columns in the packed copy.
    request.x2 = data + n;
    request.w = w;
    request.n = n;
    request.distribution = o.function == KdeCdf;
    for (int j = 0; j < 2; ++j) {
        request.lb[j] = o.lb2[j];
        request.ub[j] = o.ub2[j];
        request.h[j] = o.h2[j];
    }
    request.hGiven = o.hGiven;
    request.method = o.method;
    request.normalize = o.normalize;
    request.kernel = o.kernel;
    request.boundary = o.boundary;
    request.tolerance = o.tolerance;
    Kde2Job job;
    // Must precede pointsOf, which may build its grid from this job.
    Kde2Status status = kde2Setup(&job, &request, &env);
    if (status != Kde2Ok) {
        raiseStatus(job, status, s);
        return;
    }

    mxArray* xiArray = mxCreateDoubleMatrix(static_cast<int>(m), 2, mxREAL);
    mxArray* fArray = mxCreateDoubleMatrix(static_cast<int>(m), 1, mxREAL);
    double* xi = mxGetPr(xiArray);
    double* f = mxGetPr(fArray);
    pointsOf(points, job, m, k, xi);
    // Registered before the estimate can put workers to use, so that they are ended before the
    // host unloads the module's code.
    if (threads > 1)
        mexAtExit(endWorkers);
    // The fourth output, each value's bound: the fast engine's, NaN where
    // the values are the exact sums' (or read off the bounded integral, to
    // its stated tolerance).
    mxArray* boundArray = nlhs > 3 ? mxCreateDoubleMatrix(static_cast<int>(m), 1, mxREAL) : nullptr;
    // A null bound pointer means that the fourth output was not asked for. On failure the arrays
    // created above are left to the host, which reclaims them when the error ends the call.
    if ((status = kde2Estimate(&job, xi, xi + m, f, m, &env, boundArray != nullptr ? mxGetPr(boundArray) : nullptr)) !=
        Kde2Ok) {
        raiseStatus(job, status, s);
        return;
    }
    // The plot reads data, which may lie in the Scratch, so the memory is freed only after
    // drawing. Given points pass 0 for the grid's side, since they need not form a grid.
    if (nlhs == 0) {
        plotKde2(Kde2Plot{xi, xi + m, f, m, points != nullptr ? 0 : k, data, data + n, n, o.function, o.plotFcn,
                          job.h[0], job.h[1], axes});
        freeScratch(s);
        return;
    }
    // From here on data and w may point to freed memory. The outputs are arrays of the host and
    // are not recorded in the Scratch, so they outlast this.
    freeScratch(s);
    plhs[0] = fArray;
    if (nlhs > 1)
        plhs[1] = xiArray;
    if (nlhs > 2) {
        plhs[2] = mxCreateDoubleMatrix(1, 2, mxREAL);
        mxGetPr(plhs[2])[0] = job.h[0];
        mxGetPr(plhs[2])[1] = job.h[1];
    }
    if (nlhs > 3)
        plhs[3] = boundArray;
}
