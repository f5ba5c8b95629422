// [f, xi, h, err] = ravlo_kde(x, [xi], Name, Value, ...): the density, the
// distribution, survivor or cumulative hazard function, or the quantiles of
// the sample x, with ravlo's estimators, on a grid of its own or at the
// points xi; with no output, a plot. The entry does host work only
// (arguments, options, memory, errors, the plot); the bandwidth, the checks
// of support and bandwidth, the grid, the estimates, their normalisation
// and the quantiles are the numerical core's kde job (estimation/kde_job.h).
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "estimation/kde_job.h"
#include "estimation/weights.h"
#include "mex/entry.h"
#include "mex/host.h"
#include "mex/host_values.h"
#include "mex/kde2_entry.h"
#include "mex/kde_help.h"
#include "mex/kde_options.h"
#include "mex/kde_plot.h"
#include "mex/kde_summary.h"
#include "mex/workers.h"

// The rules' refusals, in the option's terms.
const BandwidthTexts kKdeBandwidthTexts = {
    "Option 'Bandwidth': the sample has no spread the rule can use (a zero standard deviation or, for 'sj', a zero "
    "interquartile range)! Give a number, or use another rule.",
    "Option 'Bandwidth': the sample is too sparse for the 'sj' pilot estimates!",
    "Option 'Bandwidth': the 'sj' equation has no root in the widened search range!",
    "Option 'Bandwidth': the rule's search did not converge within its step limit!",
    "Option 'Bandwidth': the sample spreads too wide: the bandwidth overflows!",
    "Option 'Bandwidth': the sample spreads too narrow: the bandwidth underflows!",
    "Interrupted by the user (Ctrl-C)!",
    "Option 'Bandwidth': the rule gave no bandwidth!",
};

// The weights (null: none): finite, non-negative, not all zero.
bool checkSampleWeights(const double* w, uint32_t n, Scratch* s)
{
    const WeightsCheck check = checkWeights(w, n);
    uint32_t i = 0;
    while (i + 1 < n && std::isfinite(w[i]) && !(w[i] < 0))
        ++i;
    if (check == WeightsNotFinite)
        return raiseError(s, "ravlo:badWeights", "Option 'Weights' must be finite: w(%u) = %g!", i + 1, w[i]);
    if (check == WeightsNegative)
        return raiseError(s, "ravlo:badWeights", "Option 'Weights' must be non-negative: w(%u) = %g!", i + 1, w[i]);
    if (check == WeightsAllZero)
        return raiseError(s, "ravlo:badWeights", "Option 'Weights' are all zero: at least one must be positive!");
    return true;
}

namespace {

void printUsage()
{
    mexPrintf("Function call : [f, xi, h] = ravlo_kde(x)\n");
    mexPrintf("                [f, xi, h] = ravlo_kde(x, xi)\n");
    mexPrintf("                [f, xi, h, err] = ravlo_kde(___, Name, Value)\n");
}

// The array's size as the host writes it, "2x3" or "2x3x4".
void shapeText(const mxArray* a, char* text, size_t size)
{
    const int nd = static_cast<int>(mxGetNumberOfDimensions(a));
    size_t used = 0;
    text[0] = '\0';
    for (int k = 0; k < nd && used < size; ++k)
        used += static_cast<size_t>(std::snprintf(text + used, size - used, k == 0 ? "%llu" : "x%llu",
                                                  static_cast<unsigned long long>(mxGetDimensions(a)[k])));
}

// The sample and the points as arrays: real, full, numeric or logical, with
// counts the estimators can take (and the points' shape the result's). The
// sample is a vector, or an array of one row, or n-by-2 (n > 1: two
// variables): more than one row and more columns would be a sample of more
// variables.
bool checkArrays(const mxArray* sample, const mxArray* points, Scratch* s)
{
    if (!isReal(sample))
        return raiseError(
            s, "ravlo:badSample",
            "Input 1 (the sample x) must be a real, full numeric or logical array! Please convert it with "
            "double() or full().");
    if (countOf(sample) > UINT32_MAX)
        return raiseError(s, "ravlo:badSample", "Input 1 (the sample x) has too many elements (at most 2^32-1)!");
    if (countOf(sample) == 0)
        return raiseError(s, "ravlo:badSample", "Input 1 (the sample x) is empty!");
    if (mxGetM(sample) > 1 && mxGetN(sample) > 1 && !isSampleOfTwo(sample)) {
        char shape[200];
        shapeText(sample, shape, sizeof shape);
        return raiseError(s, "ravlo:badSample",
                          "Input 1 (the sample x) is %s: its columns would be the variables of a multivariate "
                          "sample, which ravlo_kde estimates for two variables only! Give one variable as a vector, "
                          "two as the columns of an n-by-2 array, or x(:) to pool the values.",
                          shape);
    }
    if (points == nullptr)
        return true;
    if (!isReal(points))
        return raiseError(
            s, "ravlo:badPoints",
            "Input 2 (the points xi) must be a real, full numeric or logical array! Please convert it with "
            "double() or full().");
    if (countOf(points) > UINT32_MAX || mxGetM(points) > INT_MAX || mxGetN(points) > INT_MAX)
        return raiseError(
            s, "ravlo:badPoints",
            "Input 2 (the points xi) has too many elements (at most 2^32-1, and 2^31-1 rows or columns)!");
    return true;
}

// The sample's values: NaN (left out, with its weight and flag) or finite,
// and inside the support, which the estimate assumes they are.
bool checkSample(const double* x, uint32_t n, const KdeOptions& o, Scratch* s)
{
    uint32_t nans = 0, infinite = 0, outside = 0, first = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (std::isnan(x[i]))
            ++nans;
        else if (std::isinf(x[i]))
            ++infinite;
        else if (x[i] < o.lb || x[i] > o.ub)
            first = outside++ == 0 ? i : first;
    }
    if (nans == n)
        return raiseError(s, "ravlo:badSample", "Input 1 (the sample x) holds only NaN values!");
    if (infinite > 0)
        return raiseError(s, "ravlo:badSample", "Input 1 (the sample x) holds %u infinite value%s!", infinite,
                          infinite == 1 ? "" : "s");
    if (outside > 0)
        return raiseError(
            s, "ravlo:sampleOutsideSupport",
            "Input 1 (the sample x) holds %u value%s outside the 'Support' [%g %g], the first x(%u) = %.17g!", outside,
            outside == 1 ? "" : "s", o.lb, o.ub, first + 1, x[first]);
    return true;
}

// The censoring flags: each 0 or 1 (a logical, or numbers).
bool checkCensoring(const double* c, uint32_t n, Scratch* s)
{
    for (uint32_t i = 0; i < n; ++i)
        if (!(c[i] == 0 || c[i] == 1))
            return raiseError(s, "ravlo:badCensoring",
                              "Option 'Censoring' must hold 0 and 1 (false and true): c(%u) = %g!", i + 1, c[i]);
    return true;
}

// Where the sample holds NaN values: the others, with their weights and
// flags (each null where absent), in their order, in memory of the call's;
// *kept their count. The arrays as they are where there is no NaN.
bool leaveOutNaN(const double** x, const double** w, const double** c, uint32_t n, uint32_t* kept, Scratch* s)
{
    uint32_t k = 0;
    for (uint32_t i = 0; i < n; ++i)
        k += !std::isnan((*x)[i]);
    *kept = k;
    if (k == n)
        return true;
    double* out = static_cast<double*>(scratchAlloc(sizeof(double) * 3 * static_cast<size_t>(k), s));
    if (out == nullptr)
        return raiseError(s, "ravlo:outOfMemory", "Out of memory!");
    double *ox = out, *ow = out + k, *oc = out + 2 * static_cast<size_t>(k);
    for (uint32_t i = 0, j = 0; i < n; ++i)
        if (!std::isnan((*x)[i])) {
            ox[j] = (*x)[i];
            ow[j] = *w != nullptr ? (*w)[i] : 0;
            oc[j++] = *c != nullptr ? (*c)[i] : 0;
        }
    *x = ox;
    *w = *w != nullptr ? ow : nullptr;
    *c = *c != nullptr ? oc : nullptr;
    return true;
}

// Whether a is an axes handle: the axes-first form ravlo_kde(ax, x, ...).
bool isAxes(const mxArray* a)
{
    if (mxIsChar(a) || (isReal(a) && countOf(a) != 1))
        return false;
    mxArray* in[2] = {const_cast<mxArray*>(a), mxCreateString("axes")};
    mxArray* out = nullptr;
    if (mexCallMATLAB(1, &out, 2, in, "isgraphics") != 0 || out == nullptr || !isReal(out) || countOf(out) != 1)
        return false;
    double v;
    hostReadValues(out, 1, &v);
    return v != 0;
}

// A run of the core's job on up to *(int*)ctx workers, with Ctrl-C.
EstimateOutcome runOnWorkers(EstimateJob* job, void* ctx)
{
    return estimateJob(job, *static_cast<int*>(ctx), interrupted, nullptr);
}

// The kde job's failures, raised with its numbers.
bool raiseStatus(const KdeJob& job, KdeStatus status, Scratch* s)
{
    const KdeRequest& r = job.request;
    const char* rule = kKdeMethods.names[r.method];
    switch (status) {
    case KdeOk: return true;
    case KdeOutOfMemory: return raiseError(s, "ravlo:outOfMemory", "Out of memory!");
    case KdeStopped: return raiseError(s, "ravlo:interrupted", "Interrupted by the user (Ctrl-C)!");
    case KdeRuleNeedsSpread:
        return raiseError(s, "ravlo:badBandwidth",
                          "Option 'Bandwidth': the rule '%s' needs at least two sample values, not all equal! Give "
                          "the bandwidth as a number.",
                          rule);
    case KdeNoWeightedForm:
        return raiseError(s, "ravlo:noWeightedForm",
                          "Option 'Bandwidth': the rule '%s' has no weighted form, and the 'Weights' differ! Give the "
                          "bandwidth as a number, or use 'normal'.",
                          rule);
    case KdeRuleRefused: return raiseError(s, "ravlo:badBandwidth", "%s", statusText(kKdeBandwidthTexts, job.rule));
    case KdeNarrowSupport:
        return raiseError(s, "ravlo:narrowSupport",
                          "The 'Support' [%.17g %.17g] is too narrow for the bandwidth h = %.17g: the boundary "
                          "correction cannot be formed! Use a smaller 'Bandwidth' or a wider 'Support'.",
                          r.lb, r.ub, job.h);
    case KdeUnresolvable:
        return raiseError(s, "ravlo:unresolvable",
                          "The bandwidth h = %.17g is too small for the values near %.17g: the CDF cannot be "
                          "integrated in double precision there! Use a larger 'Bandwidth'.",
                          job.nearH, job.near);
    case KdeMissed:
        return raiseError(s, "ravlo:tolerance", "Required tolerance not reached in f() to calculate the CDF!");
    case KdeBadMass:
        return raiseError(s, "ravlo:badMass",
                          "The estimate's integral over the 'Support' is %g: it cannot be normalised! Use "
                          "'Normalize', false.",
                          job.mass);
    case KdeLogOnBound:
        return raiseError(s, "ravlo:logOnBound",
                          "Option 'BoundaryCorrection' 'log': the sample value %.17g lies on a bound of the 'Support' "
                          "[%g %g], where the log transform is infinite! Use 'linear' or 'reflection', or widen the "
                          "'Support'.",
                          r.x[job.far], r.lb, r.ub);
    }
    return false;
}

} // namespace

RAVLO_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    Scratch s = {{}, 0};
    if (nrhs == 0) {
        printKdeHelp();
        return;
    }
    // ravlo_kde(S1, S2, ...) and ravlo_kde(S, xi, ...): on summaries.
    if (isSummaryCall(nrhs, prhs)) {
        summaryCall(nlhs, plhs, nrhs, prhs, &s);
        return;
    }
    // ravlo_kde(ax, x, ...): the estimate plotted on the axes ax (a form
    // that plots: with outputs asked for, the first input is the sample).
    mxArray* axes = nullptr;
    if (nlhs == 0 && nrhs >= 2 && isAxes(prhs[0])) {
        axes = const_cast<mxArray*>(prhs[0]);
        ++prhs;
        --nrhs;
    }
    if (nlhs > 4) {
        printUsage();
        raiseError(&s, "ravlo:tooManyOutputs", "Too many output arguments (at most four: [f, xi, h, err])!");
        return;
    }
    const mxArray* points = nrhs > 1 && !mxIsChar(prhs[1]) ? prhs[1] : nullptr;
    if (!checkArrays(prhs[0], points, &s))
        return;
    if (isSampleOfTwo(prhs[0])) {
        kde2Call(nlhs, plhs, nrhs, prhs, axes, &s);
        return;
    }
    // The plot draws the estimate as one row, of at most 2^31-1 points.
    if (nlhs == 0 && points != nullptr && countOf(points) > INT_MAX) {
        raiseError(&s, "ravlo:badPoints",
                   "Input 2 (the points xi) has too many elements to plot (at most 2^31-1)! Ask for the values: f = "
                   "ravlo_kde(x, xi, ...).");
        return;
    }
    const uint32_t given = static_cast<uint32_t>(countOf(prhs[0]));
    KdeOptions o;
    KdeError err;
    if (!readKdeOptions(nrhs, prhs, points != nullptr ? 2 : 1, given, points != nullptr, &o, &err)) {
        raiseError(&s, err.id, "%s", err.text);
        return;
    }

    // Every argument's kind has been checked: from here on the memory taken
    // is freed before any later error.
    double* owned;
    const double* data = hostDoubles(prhs[0], given, &owned);
    if (!keepBlock(&s, owned)) {
        raiseError(&s, "ravlo:outOfMemory", "Out of memory!");
        return;
    }
    if (!checkSample(data, given, o, &s))
        return;
    const double* w = nullptr;
    if (o.weights != nullptr) {
        w = hostDoubles(o.weights, given, &owned);
        if (!keepBlock(&s, owned)) {
            raiseError(&s, "ravlo:outOfMemory", "Out of memory!");
            return;
        }
    }
    const double* censored = nullptr;
    if (o.censoring != nullptr) {
        censored = hostDoubles(o.censoring, given, &owned);
        if (!keepBlock(&s, owned)) {
            raiseError(&s, "ravlo:outOfMemory", "Out of memory!");
            return;
        }
        if (!checkCensoring(censored, given, &s))
            return;
    }
    uint32_t n;
    if (!leaveOutNaN(&data, &w, &censored, given, &n, &s) || (w != nullptr && !checkSampleWeights(w, n, &s)))
        return;
    if (o.summary) {
        summaryOfSample(nlhs, plhs, data, w, n, o, &s);
        return;
    }
    int threads = requestedThreads();
    const KdeEnv env = {scratchAlloc,  &s,       interrupted,     nullptr, runOnWorkers, &threads,
                        sortOnWorkers, &threads, rangesOnWorkers, &threads};
    const KdeRequest request = {data, w,        n,           o.function, o.lb,       o.ub,     o.hGiven,
                                o.h,  o.method, o.normalize, o.kernel,   o.boundary, censored, o.tolerance};
    KdeJob job;
    KdeStatus status = kdeSetup(&job, &request, &env);
    if (status != KdeOk) {
        raiseStatus(job, status, &s);
        return;
    }

    const uint32_t m = points != nullptr ? static_cast<uint32_t>(countOf(points)) : o.numPoints;
    const int rows = points != nullptr ? static_cast<int>(mxGetM(points)) : 1;
    const int cols = points != nullptr ? static_cast<int>(mxGetN(points)) : static_cast<int>(m);
    mxArray* xiArray = mxCreateDoubleMatrix(rows, cols, mxREAL);
    mxArray* fArray = mxCreateDoubleMatrix(rows, cols, mxREAL);
    // The points' own shape, of any number of dimensions.
    if (points != nullptr) {
        hostShapeLike(xiArray, points);
        hostShapeLike(fArray, points);
    }
    double* xi = mxGetPr(xiArray);
    double* f = mxGetPr(fArray);
    if (points != nullptr)
        hostReadValues(points, m, xi);
    else
        kdeDefaultGrid(&job, xi, m);

    // Workers, once started, stay parked between calls until the host
    // clears the module.
    if (threads > 1)
        mexAtExit(endWorkers);
    // The fourth output: each value's certified bound (NaN for the exact sums').
    mxArray* errArray = nlhs > 3 ? mxCreateDoubleMatrix(rows, cols, mxREAL) : nullptr;
    if (errArray != nullptr && points != nullptr)
        hostShapeLike(errArray, points);
    if ((status = kdeEstimate(&job, xi, f, m, &env, errArray != nullptr ? mxGetPr(errArray) : nullptr)) != KdeOk) {
        raiseStatus(job, status, &s);
        return;
    }
    if (nlhs == 0) {
        plotKde(KdePlot{xi, f, m, data, n, o.function, job.h, axes});
        freeScratch(&s);
        return;
    }
    freeScratch(&s);
    plhs[0] = fArray;
    if (nlhs > 1)
        plhs[1] = xiArray;
    if (nlhs > 2) {
        plhs[2] = mxCreateDoubleMatrix(1, 1, mxREAL);
        *mxGetPr(plhs[2]) = job.h;
    }
    if (nlhs > 3)
        plhs[3] = errArray;
}
