// [f, xi, h] = ravlo_kde(x, [xi], Name, Value, ...): the density, the
// distribution, survivor or cumulative hazard function, or the quantiles of
// the sample x, with ravlo's estimators, on a grid of its own or at the
// points xi; with no output, a plot. The entry does host work (arguments,
// options, the grid, memory, errors, the plot) and the arithmetic that
// turns ravlo's values into normalised ones; the estimates, the mass and the
// quantiles come from the numerical core.
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>

#include "estimation/bandwidth_select.h"
#include "estimation/bounds.h"
#include "estimation/estimate.h"
#include "estimation/gauss.h"
#include "estimation/quantile.h"
#include "estimation/weights.h"
#include "mex/host.h"
#include "mex/host_values.h"
#include "mex/kde_help.h"
#include "mex/kde_options.h"
#include "mex/kde_plot.h"
#include "mex/scratch.h"
#include "mex/workers.h"

namespace {

void printUsage()
{
    mexPrintf("Function call : [f, xi, h] = ravlo_kde(x)\n");
    mexPrintf("                [f, xi, h] = ravlo_kde(x, xi)\n");
    mexPrintf("                [f, xi, h] = ravlo_kde(___, Name, Value)\n");
}

// The host's error call with the identifier and text, after freeing what
// the call holds. It does not return; false, so that a caller can end its
// own work should a host ever return.
bool raise(Scratch* s, const char* id, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool raise(Scratch* s, const char* id, const char* format, ...)
{
    char text[400];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    freeScratch(s);
    mexErrMsgIdAndTxt(id, "%s", text);
    return false;
}

bool interrupted(void*) { return hostInterruptPending(); }

uint64_t countOf(const mxArray* a) { return static_cast<uint64_t>(mxGetM(a)) * static_cast<uint64_t>(mxGetN(a)); }

bool isReal(const mxArray* a) { return hostHasValues(a) && !mxIsComplex(a); }

// The sample and the points as arrays: real, full, numeric or logical, with
// counts the estimators can take (and the points' shape the result's).
bool checkArrays(const mxArray* sample, const mxArray* points, Scratch* s)
{
    if (!isReal(sample))
        return raise(s, "ravlo:badSample",
                     "Input 1 (the sample x) must be a real, full numeric or logical array! Please convert it with "
                     "double() or full().");
    if (countOf(sample) > UINT32_MAX)
        return raise(s, "ravlo:badSample", "Input 1 (the sample x) has too many elements (at most 2^32-1)!");
    if (countOf(sample) == 0)
        return raise(s, "ravlo:badSample", "Input 1 (the sample x) is empty!");
    if (points == nullptr)
        return true;
    if (!isReal(points))
        return raise(s, "ravlo:badPoints",
                     "Input 2 (the points xi) must be a real, full numeric or logical array! Please convert it with "
                     "double() or full().");
    if (countOf(points) > UINT32_MAX || mxGetM(points) > INT_MAX || mxGetN(points) > INT_MAX)
        return raise(s, "ravlo:badPoints",
                     "Input 2 (the points xi) has too many elements (at most 2^32-1, and 2^31-1 rows or columns)!");
    return true;
}

// The sample's values: finite, and inside the support, which the estimate
// assumes they are.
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
    if (nans > 0)
        return raise(s, "ravlo:badSample",
                     "Input 1 (the sample x) holds %u NaN value%s: remove them first, they are not dropped!", nans,
                     nans == 1 ? "" : "s");
    if (infinite > 0)
        return raise(s, "ravlo:badSample", "Input 1 (the sample x) holds %u infinite value%s!", infinite,
                     infinite == 1 ? "" : "s");
    if (outside > 0)
        return raise(s, "ravlo:sampleOutsideSupport",
                     "Input 1 (the sample x) holds %u value%s outside the 'Support' [%g %g], the first x(%u) = %.17g!",
                     outside, outside == 1 ? "" : "s", o.lb, o.ub, first + 1, x[first]);
    return true;
}

// The rules' refusals, in the option's terms.
const char* statusText(BandwidthStatus status)
{
    switch (status) {
    case BandwidthNoSpread:
        return "Option 'Bandwidth': the sample has no spread the rule can use (a zero standard deviation or, for "
               "'sj', a zero interquartile range)! Give a number, or use another rule.";
    case BandwidthTooSparse: return "Option 'Bandwidth': the sample is too sparse for the 'sj' pilot estimates!";
    case BandwidthNoRoot: return "Option 'Bandwidth': the 'sj' equation has no root in the widened search range!";
    case BandwidthStepLimit: return "Option 'Bandwidth': the rule's search did not converge within its step limit!";
    case BandwidthOverflow: return "Option 'Bandwidth': the sample spreads too wide: the bandwidth overflows!";
    case BandwidthUnderflow: return "Option 'Bandwidth': the sample spreads too narrow: the bandwidth underflows!";
    case BandwidthStopped: return "Interrupted by the user (Ctrl-C)!";
    default: return "Option 'Bandwidth': the rule gave no bandwidth!";
    }
}

// The weights (null: none): finite, non-negative, not all zero.
bool checkSampleWeights(const double* w, uint32_t n, Scratch* s)
{
    const WeightsCheck check = checkWeights(w, n);
    uint32_t i = 0;
    while (i + 1 < n && std::isfinite(w[i]) && !(w[i] < 0))
        ++i;
    if (check == WeightsNotFinite)
        return raise(s, "ravlo:badWeights", "Option 'Weights' must be finite: w(%u) = %g!", i + 1, w[i]);
    if (check == WeightsNegative)
        return raise(s, "ravlo:badWeights", "Option 'Weights' must be non-negative: w(%u) = %g!", i + 1, w[i]);
    if (check == WeightsAllZero)
        return raise(s, "ravlo:badWeights", "Option 'Weights' are all zero: at least one must be positive!");
    return true;
}

// The bandwidth by the rule the options name, weighted by w (null: none).
// Every rule needs two values not all equal; the message says so in the
// option's terms.
bool chooseBandwidth(const double* x, const double* w, uint32_t n, const KdeOptions& o, Scratch* s, double* h)
{
    if (o.hGiven) {
        *h = o.h;
        return true;
    }
    double lo = x[0], hi = x[0];
    for (uint32_t i = 1; i < n; ++i) {
        lo = std::fmin(lo, x[i]);
        hi = std::fmax(hi, x[i]);
    }
    if (n < 2 || !(hi > lo))
        return raise(s, "ravlo:badBandwidth",
                     "Option 'Bandwidth': the rule '%s' needs at least two sample values, not all equal! Give the "
                     "bandwidth as a number.",
                     kKdeMethodNames[o.method]);
    BandwidthStatus status;
    if (o.method == KdeNormal) {
        status = normalBandwidthWeighted(x, w, n, h);
    } else {
        double* scratch = static_cast<double*>(scratchAlloc(sizeof(double) * n, s));
        if (scratch == nullptr)
            return raise(s, "ravlo:outOfMemory", "Out of memory!");
        if (o.method == KdeSilverman)
            status = silvermanBandwidthWeighted(x, w, n, scratch, interrupted, nullptr, h);
        else if (o.method == KdeSheatherJones)
            status = sheatherJonesBandwidthWeighted(x, w, n, scratch, interrupted, nullptr, h);
        else
            status = ucvBandwidthWeighted(x, w, n, scratch, interrupted, nullptr, h);
    }
    if (status == BandwidthNoWeightedForm)
        return raise(s, "ravlo:noWeightedForm",
                     "Option 'Bandwidth': the rule '%s' has no weighted form, and the 'Weights' differ! Give the "
                     "bandwidth as a number, or use 'normal'.",
                     kKdeMethodNames[o.method]);
    if (status != BandwidthOk)
        return raise(s, status == BandwidthStopped ? "ravlo:interrupted" : "ravlo:badBandwidth", "%s",
                     statusText(status));
    return true;
}

// The default points: m evenly spaced from the lowest sample value less
// three bandwidths to the highest plus three, cut to the support and to the
// finite doubles, both ends on the grid; for quantiles, the probabilities
// k / (m + 1), k = 1..m, which leave out 0 and 1 (on an open side those are
// the data's far reach, tens of bandwidths out). Where the width b - a
// overflows, each point is (1 - t) a + t b instead of a + t (b - a): finite,
// and increasing in t all the same.
void defaultGrid(const double* x, uint32_t n, double h, const KdeOptions& o, double* xi, uint32_t m)
{
    if (o.function == KdeIcdf) {
        for (uint32_t k = 0; k < m; ++k)
            xi[k] = static_cast<double>(k + 1) / static_cast<double>(m + 1);
        return;
    }
    double lo = x[0], hi = x[0];
    for (uint32_t i = 1; i < n; ++i) {
        lo = std::fmin(lo, x[i]);
        hi = std::fmax(hi, x[i]);
    }
    const double a = std::fmax(o.lb, std::fmax(-DBL_MAX, lo - 3 * h));
    const double b = std::fmin(o.ub, std::fmin(DBL_MAX, hi + 3 * h));
    const double width = b - a;
    for (uint32_t k = 0; k + 1 < m; ++k) {
        const double t = static_cast<double>(k) / static_cast<double>(m - 1);
        xi[k] = width < INFINITY ? a + width * t : (1 - t) * a + t * b;
    }
    xi[m - 1] = b;
}

// Whether the sample's reach, kPdfReach bandwidths beyond it (where its
// density ends), stays inside the end at -+kOpenBound that the estimate
// gives an open side of a half-open support (estimation/bounds.h): past it
// the estimate is not the half-open one (a density of 0, F of 1, quantiles
// at the stand-in). An error that names the value instead.
bool checkOpenSide(const double* x, uint32_t n, double h, const KdeOptions& o, Scratch* s)
{
    if ((o.lb == -INFINITY) == (o.ub == INFINITY))
        return true;
    const bool upper = o.ub == INFINITY;
    uint32_t far = 0;
    for (uint32_t i = 1; i < n; ++i)
        far = (upper ? x[i] > x[far] : x[i] < x[far]) ? i : far;
    const double reach = upper ? x[far] + kPdfReach * h : x[far] - kPdfReach * h;
    if (upper ? reach < kOpenBound : reach > -kOpenBound)
        return true;
    return raise(s, "ravlo:openSideReach",
                 "Input 1 (the sample x): x(%u) = %.17g and the %g bandwidths (h = %.17g) beyond it reach past %g, "
                 "where the estimate ends the open side of the 'Support' [%g %g]! Give that side a finite end "
                 "beyond the sample.",
                 far + 1, x[far], kPdfReach, h, upper ? kOpenBound : -kOpenBound, o.lb, o.ub);
}

// Whether the support, an open side at its end -+kOpenBound, is at most the
// largest double of bandwidths wide: the boundary correction takes the
// moments of the kernel over ((lb - x) / h, (ub - x) / h) at each point x
// inside, which are NaN for an infinite end (t phi(t) there is inf * 0).
bool checkSupportWidth(double h, const KdeOptions& o, Scratch* s)
{
    const double lb = o.lb == -INFINITY ? -kOpenBound : o.lb, ub = o.ub == INFINITY ? kOpenBound : o.ub;
    if ((lb == -kOpenBound && ub == kOpenBound) || (ub - lb) / h < INFINITY)
        return true;
    return raise(s, "ravlo:wideSupport",
                 "The 'Support' [%g %g] is too wide for the bandwidth h = %.17g: more bandwidths across than a double "
                 "holds%s, and the boundary correction cannot be formed! Use a larger 'Bandwidth' or a narrower "
                 "'Support'.",
                 o.lb, o.ub, h, lb != o.lb || ub != o.ub ? " (an open side ends at 1e20)" : "");
}

// Whether the unbounded quantile search has a span to search: from
// kCdfReach bandwidths below the lowest value of positive weight to as far
// above the highest, beyond which F is exactly 0 and 1
// (estimation/gauss.h). Where that width overflows, or holds more than
// kQuantileSpanLimit bandwidths, no p in (0, 1) could be inverted (each
// would be NaN): an error instead.
bool checkQuantileSpan(const double* x, const double* w, uint32_t n, double h, Scratch* s)
{
    double lo = INFINITY, hi = -INFINITY;
    for (uint32_t i = 0; i < n; ++i)
        if (w == nullptr || w[i] > 0) {
            lo = std::fmin(lo, x[i]);
            hi = std::fmax(hi, x[i]);
        }
    const double span = (hi + kCdfReach * h) - (lo - kCdfReach * h);
    if (span < INFINITY && span / h <= kQuantileSpanLimit)
        return true;
    if (span < INFINITY)
        return raise(s, "ravlo:spanOverflow",
                     "Option 'Function' 'icdf': the estimate spreads over more than 2^42 bandwidths h = %.17g (from "
                     "%.17g to %.17g): its quantiles cannot be resolved there! Use a larger 'Bandwidth', or leave "
                     "out the far values.",
                     h, lo, hi);
    return raise(s, "ravlo:spanOverflow",
                 "Option 'Function' 'icdf': the estimate spreads wider than the largest double (from %.17g to "
                 "%.17g, and %g bandwidths h = %.17g beyond either): its quantiles cannot be searched for! Use a "
                 "smaller 'Bandwidth', or scale the sample.",
                 lo, hi, kCdfReach, h);
}

// The job's failures, raised with the numbers; the text is written before
// the plan it reads is freed.
bool raiseOutcome(const EstimateJob& job, EstimateOutcome outcome, Scratch* s)
{
    if (outcome == EstimateStopped)
        return raise(s, "ravlo:interrupted", "Interrupted by the user (Ctrl-C)!");
    if (outcome == EstimateUnresolvable) {
        const CdfPiece& piece = job.cdf.pieces[job.cdf.firstBad];
        const double near = std::fabs(piece.a) > std::fabs(piece.b) ? piece.a : piece.b;
        return raise(s, "ravlo:unresolvable",
                     "The bandwidth h = %.17g is too small for the values near %.17g: the CDF cannot be integrated "
                     "in double precision there! Use a larger 'Bandwidth'.",
                     job.param.h, near);
    }
    return raise(s, "ravlo:tolerance", "Required tolerance not reached in f() to calculate the CDF!");
}

// Sets up, plans and runs one job, raising its failures.
bool runJob(const EstimateRequest& request, EstimateJob* job, double* out, int* threads, Scratch* s)
{
    if (estimateJobSetup(job, &request) == SetupNarrowBounds)
        return raise(s, "ravlo:narrowSupport",
                     "The 'Support' [%.17g %.17g] is too narrow for the bandwidth h = %.17g: the boundary correction "
                     "cannot be formed! Use a smaller 'Bandwidth' or a wider 'Support'.",
                     request.b0, request.b1, request.h);
    job->out = out;
    job->sort = sortOnWorkers;
    job->sortCtx = threads;
    if (!estimateJobPlan(job, scratchAlloc, s))
        return raise(s, "ravlo:outOfMemory", "Out of memory!");
    const EstimateOutcome outcome = estimateJob(job, *threads, interrupted, nullptr);
    return outcome == EstimateDone || raiseOutcome(*job, outcome, s);
}

// The mass of a distribution job over the support, positive and finite, or
// the failure of the piece that spoilt it.
bool massOf(const EstimateJob& job, Scratch* s, double* mass)
{
    *mass = estimateMass(&job);
    if (job.mode == BoundedDistribution && job.cdf.firstBad < job.cdf.nPieces)
        return raiseOutcome(
            job,
            job.cdf.pieces[job.cdf.firstBad].status == CdfPieceUnresolvable ? EstimateUnresolvable : EstimateMissed, s);
    if (!(*mass > 0 && *mass < INFINITY))
        return raise(s, "ravlo:badMass",
                     "The estimate's integral over the 'Support' is %g: it cannot be normalised! Use "
                     "'Normalize', false.",
                     *mass);
    return true;
}

// The survivor function (mass - F) / mass and the cumulative hazard
// -log(S), from the distribution function F and the mass it reaches. Where
// F / mass >= 1/2, mass - F is exact (Sterbenz), so S keeps its relative
// accuracy far into the upper tail, where 1 - F / mass would round to a
// multiple of 2^-53; below 1/2, H = -log1p(-F / mass), which keeps it for
// small F, where log(S) of a rounded S would not.
double survivor(double F, double mass) { return (mass - F) / mass; }

// Into [0, 1]; NaN stays NaN.
double unit(double v) { return v < 0 ? 0 : (v > 1 ? 1 : v); }

// ravlo's values f of the function at the points x made the function asked
// for. Normalised on a bounded support: the density divided by the mass; F
// taken as 0 at and below lb, as the mass at and above ub, NaN at NaN points
// (where ravlo's bounded density and F read 0), and divided by the mass; lb
// and ub are the ends the core works with (an open side at its finite
// stand-in, where ravlo's F jumps to 1). With Normalize, the distribution and
// survivor functions are put in [0, 1] (which the unbounded exact sums never
// leave); without, they are formed from ravlo's F as it is, and may leave it.
void finish(const KdeOptions& o, bool bounded, double lb, double ub, double mass, const double* x, double* f,
            uint32_t m)
{
    const bool normalise = o.normalize && bounded;
    const double scale = normalise ? mass : 1.0;
    for (uint32_t i = 0; i < m; ++i) {
        double F = f[i];
        if (o.function == KdePdf) {
            // ravlo's bounded density reads 0 at a NaN point, as its F does.
            f[i] = normalise ? (std::isnan(x[i]) ? NAN : F / mass) : F;
            continue;
        }
        if (normalise)
            F = std::isnan(x[i]) ? NAN : (x[i] <= lb ? 0 : (x[i] >= ub ? mass : F));
        double c = F / scale;
        double S = survivor(F, scale);
        if (o.normalize) {
            c = unit(c);
            S = unit(S);
        }
        if (o.function == KdeCdf)
            f[i] = c;
        else if (o.function == KdeSurvivor)
            f[i] = S;
        else
            f[i] = c < 0.5 ? -std::log1p(-c) : -std::log(S);
    }
}

} // namespace

RAVLO_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    Scratch s = {{}, 0};
    if (nrhs == 0) {
        printKdeHelp();
        return;
    }
    if (nlhs > 3) {
        printUsage();
        raise(&s, "ravlo:tooManyOutputs", "Too many output arguments (at most three: [f, xi, h])!");
        return;
    }
    const mxArray* points = nrhs > 1 && !mxIsChar(prhs[1]) ? prhs[1] : nullptr;
    if (!checkArrays(prhs[0], points, &s))
        return;
    // The plot draws the estimate as one row, of at most 2^31-1 points.
    if (nlhs == 0 && points != nullptr && countOf(points) > INT_MAX) {
        raise(&s, "ravlo:badPoints",
              "Input 2 (the points xi) has too many elements to plot (at most 2^31-1)! Ask for the values: f = "
              "ravlo_kde(x, xi, ...).");
        return;
    }
    const uint32_t n = static_cast<uint32_t>(countOf(prhs[0]));
    KdeOptions o;
    KdeError err;
    if (!readKdeOptions(nrhs, prhs, points != nullptr ? 2 : 1, n, points != nullptr, &o, &err)) {
        raise(&s, err.id, "%s", err.text);
        return;
    }

    // Every argument's kind has been checked: from here on the memory taken
    // is freed before any later error.
    double* owned;
    const double* data = hostDoubles(prhs[0], n, &owned);
    keepBlock(&s, owned);
    if (!checkSample(data, n, o, &s))
        return;
    const double* w = nullptr;
    if (o.weights != nullptr) {
        w = hostDoubles(o.weights, n, &owned);
        keepBlock(&s, owned);
        if (!checkSampleWeights(w, n, &s))
            return;
    }
    EstimateRequest request = {};
    request.data = data;
    request.n = n;
    request.w = w;
    double h;
    if (!chooseBandwidth(data, w, n, o, &s, &h))
        return;
    const bool bounded = o.lb > -INFINITY || o.ub < INFINITY;
    if (o.function == KdeIcdf && !bounded && !checkQuantileSpan(data, w, n, h, &s))
        return;
    if (!checkOpenSide(data, n, h, o, &s) || (bounded && !checkSupportWidth(h, o, &s)))
        return;
    request.hGiven = true;
    request.h = h;
    request.boundsGiven = bounded;
    request.b0 = o.lb;
    request.b1 = o.ub;

    const uint32_t m = points != nullptr ? static_cast<uint32_t>(countOf(points)) : o.numPoints;
    const int rows = points != nullptr ? static_cast<int>(mxGetM(points)) : 1;
    const int cols = points != nullptr ? static_cast<int>(mxGetN(points)) : static_cast<int>(m);
    mxArray* xiArray = mxCreateDoubleMatrix(rows, cols, mxREAL);
    mxArray* fArray = mxCreateDoubleMatrix(rows, cols, mxREAL);
    double* xi = mxGetPr(xiArray);
    double* f = mxGetPr(fArray);
    if (points != nullptr)
        hostReadValues(points, m, xi);
    else
        defaultGrid(data, n, h, o, xi, m);

    int threads = requestedThreads();
    // Workers, once started, stay parked between calls until the host
    // clears the module.
    if (threads > 1)
        mexAtExit(endWorkers);
    EstimateJob job;
    if (o.function == KdeIcdf) {
        // The distribution function's plan alone, then its inverse.
        request.distribution = true;
        if (!runJob(request, &job, nullptr, &threads, &s))
            return;
        double mass = 1;
        if (bounded && o.normalize && !massOf(job, &s, &mass))
            return;
        EstimateOutcome outcome;
        if (job.mode == UnboundedDistribution) {
            // Each probability's quantile alone: shared among the workers
            // as points are.
            if (!estimateQuantileIndex(&job, scratchAlloc, &s)) {
                raise(&s, "ravlo:outOfMemory", "Out of memory!");
                return;
            }
            EstimateJob quantiles = quantileJob(&job, mass, xi, f, m);
            outcome = estimateJob(&quantiles, threads, interrupted, nullptr);
        } else {
            outcome = estimateQuantiles(&job, mass, xi, f, m, interrupted, nullptr);
        }
        if (outcome != EstimateDone && !raiseOutcome(job, outcome, &s))
            return;
    } else {
        request.x = xi;
        request.m = m;
        request.distribution = o.function != KdePdf;
        if (!runJob(request, &job, f, &threads, &s))
            return;
        double mass = 1;
        if (bounded && o.normalize) {
            // The density's mass from a distribution job of no points.
            EstimateJob massJob;
            EstimateRequest massRequest = request;
            massRequest.x = nullptr;
            massRequest.m = 0;
            massRequest.distribution = true;
            const EstimateJob* from = &job;
            if (o.function == KdePdf) {
                if (!runJob(massRequest, &massJob, nullptr, &threads, &s))
                    return;
                from = &massJob;
            }
            if (!massOf(*from, &s, &mass))
                return;
        }
        finish(o, bounded, job.param.lb, job.param.ub, mass, xi, f, m);
    }
    if (nlhs == 0) {
        plotKde(KdePlot{xi, f, m, data, n, o.function, h});
        freeScratch(&s);
        return;
    }
    freeScratch(&s);
    plhs[0] = fArray;
    if (nlhs > 1)
        plhs[1] = xiArray;
    if (nlhs > 2) {
        plhs[2] = mxCreateDoubleMatrix(1, 1, mxREAL);
        *mxGetPr(plhs[2]) = h;
    }
}
