// fi = ravlo(xi, x, [h], [lb,ub], [type]): Gaussian kernel estimate of the
// density or distribution function of the sample x at the points xi, with an
// optional local-linear boundary correction. The one way into the module; it
// does host work only (reading and checking the arguments, recognising the
// options, creating the result, raising errors) and leaves every rule of the
// estimate to the numerical core.
#include <climits>
#include <cstdint>
#include <cstdio>

#include "estimation/bandwidth.h"
#include "estimation/bound_cdf.h"
#include "estimation/bound_pdf.h"
#include "estimation/bounds.h"
#include "estimation/estimate.h"
#include "estimation/gauss.h"
#include "estimation/kernel_est.h"
#include "estimation/moments.h"
#include "mex/help.h"
#include "mex/host.h"
#include "mex/host_values.h"
#include "mex/workers.h"
#include "quadrature/adapt.h"

namespace {

// Where each optional input was found (0: absent; a real position is never
// below 2) and the first three characters of the type text.
struct Options {
    int hPos;
    int boundsPos;
    int typePos;
    char type[4];
};

void printUsage()
{
    mexPrintf("Function call : [fi] = ravlo(xi,x,[h],[lb,ub],[type])\n");
    mexPrintf("                [fi] = ravlo(xi,x,[lb,ub],[type])\n");
    mexPrintf("                [fi] = ravlo(xi,x,[type])\n");
}

// The host's error call with a text naming an input. The error call does
// not return, so the buffer on this frame is only read by the host; false,
// so that a caller can end its own work should a host ever return.
bool raiseForInput(const char* format, int input)
{
    char text[200];
    std::snprintf(text, sizeof text, format, input);
    mexErrMsgTxt(text);
    return false;
}

const char* const kInterrupted = "Interrupted by the user (Ctrl-C)!";

// Bounds so narrow, in bandwidths, that the boundary correction cannot be
// formed in double precision: said with the numbers, never returned as values.
void raiseNarrowBounds(double h, double lb, double ub)
{
    char text[300];
    std::snprintf(text, sizeof text,
                  "The bounds [%.17g,%.17g] are too narrow for the smoothing factor h = %.17g: the boundary "
                  "correction cannot be formed! Use a smaller h or wider bounds.",
                  lb, ub, h);
    mexErrMsgTxt(text);
}

// Rows times columns in full: the option recognition compares this product,
// not its 32-bit remainder.
uint64_t elementCount(const mxArray* a) { return static_cast<uint64_t>(mxGetM(a)) * static_cast<uint64_t>(mxGetN(a)); }

// The bandwidth goes through the host's scalar conversion, which is defined
// for numeric, logical and character arrays (a one-character text gives its
// character code).
bool hasScalarValue(const mxArray* a) { return (mxIsNumeric(a) || mxIsLogical(a) || mxIsChar(a)) && !mxIsSparse(a); }

// Inputs 1 and 2 always, input 3 when given, input 4 only when it is the
// last of exactly four. Input 4 of five and input 5 are not looked at: that
// is how the options have always been recognised (an untested complex
// option is read for its real part), not an oversight, and callers may rely
// on it.
bool anyTestedInputComplex(int nrhs, const mxArray* prhs[])
{
    return mxIsComplex(prhs[0]) || mxIsComplex(prhs[1]) || (nrhs > 2 && mxIsComplex(prhs[2])) ||
           (nrhs == 4 && mxIsComplex(prhs[3]));
}

// Points and sample: full numeric or logical arrays (read as doubles) whose
// counts fit the 32 bits the estimators count in, and points whose rows and
// columns fit the 32-bit dimensions the result is created with. Refused
// rather than wrapped around.
bool checkPointsAndSample(const mxArray* points, const mxArray* sample)
{
    if (!hostHasValues(points))
        return raiseForInput(
            "Input %d must be a full numeric or logical array! Please convert it with double() or full().", 1);
    if (!hostHasValues(sample))
        return raiseForInput(
            "Input %d must be a full numeric or logical array! Please convert it with double() or full().", 2);
    if (elementCount(points) > UINT32_MAX || mxGetM(points) > INT_MAX || mxGetN(points) > INT_MAX)
        return raiseForInput("Input %d has too many elements (at most 2^32-1, and 2^31-1 rows or columns)!", 1);
    if (elementCount(sample) > UINT32_MAX)
        return raiseForInput("Input %d has too many elements (at most 2^32-1)!", 2);
    return true;
}

// Options are told apart by element count first, then by class: one element
// is the bandwidth, two the bounds, a text the type, each at most once.
bool recognizeOptions(int nrhs, const mxArray* prhs[], Options* options)
{
    Options& o = *options;
    o = Options{0, 0, 0, {0, 0, 0, 0}};
    for (int i = 2; i < nrhs; ++i) {
        const uint64_t count = elementCount(prhs[i]);
        if (o.hPos == 0 && count == 1) {
            o.hPos = i;
        } else if (o.boundsPos == 0 && count == 2) {
            o.boundsPos = i;
        } else if (o.typePos == 0 && mxIsChar(prhs[i])) {
            hostGetString(prhs[i], o.type, sizeof o.type);
            o.typePos = i;
        } else {
            mexPrintf("Parameter %i is unrecognized! Please check!\n", i + 1);
            mexErrMsgTxt("Wrong parameter! \n");
            return false;
        }
    }
    return true;
}

// The classes of the bandwidth and the bounds, before any value is read:
// the bandwidth, read through the host's scalar conversion, a numeric,
// logical or char array; the bounds, read as doubles, a full numeric or
// logical array (a two-character text is refused).
bool checkOptionClasses(const Options& o, const mxArray* prhs[])
{
    if (o.hPos != 0 && !hasScalarValue(prhs[o.hPos]))
        return raiseForInput("Input %d (the smoothing factor h) must be a numeric, logical or char scalar!",
                             o.hPos + 1);
    if (o.boundsPos != 0 && !hostHasValues(prhs[o.boundsPos]))
        return raiseForInput("Input %d (the bounds [lb,ub]) must be a full numeric or logical array! Please "
                             "convert it with double() or full().",
                             o.boundsPos + 1);
    return true;
}

// A given bandwidth is used unchanged, whatever its sign or value.
double readBandwidth(const Options& o, const mxArray* prhs[], const double* data, uint32_t nData)
{
    return o.hPos == 0 ? defaultBandwidth(data, nData) : mxGetScalar(prhs[o.hPos]);
}

// The pair as given (v[0], v[1]) and the bounds it stands for.
void readBounds(const Options& o, const mxArray* prhs[], double v[2], double* lb, double* ub)
{
    *lb = 0;
    *ub = 0;
    if (o.boundsPos == 0)
        return;
    hostReadValues(prhs[o.boundsPos], 2, v);
    supportBounds(v[0], v[1], lb, ub);
}

// Sample values outside bounds in force contradict them; the estimate uses
// them all the same, and says so once per call, with the pair as given.
void warnOutsideBounds(const double* data, uint32_t nData, const double v[2])
{
    const uint32_t outside = countOutsideBounds(data, nData, v[0], v[1]);
    if (outside > 0)
        mexWarnMsgIdAndTxt("ravlo:sampleOutsideBounds",
                           "%u of the %u sample values lie outside the bounds [%g,%g]: they are used as given.",
                           outside, nData, v[0], v[1]);
}

// Points and sample as doubles: in place for double arrays, else converted
// into memory from the host, which the call frees on every way out.
struct Values {
    const double* points;
    const double* data;
    double* ownedPoints;
    double* ownedData;
};

void releaseValues(Values* v)
{
    mxFree(v->ownedPoints);
    mxFree(v->ownedData);
    v->ownedPoints = v->ownedData = nullptr;
}

} // namespace

// Every error goes through the host's error call, which does not return: the
// call is abandoned and the host discards the output. The returns after it
// only keep a host that did return from reading on.
RAVLO_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    Adapt adapt(1e-4);

    if (nrhs == 0) {
        printHelp();
        return;
    }
    if (nlhs > 1) {
        printUsage();
        mexErrMsgTxt("Too many ouput arguments!");
        return;
    }
    if (nrhs > 5 || nrhs == 1) {
        printUsage();
        mexErrMsgTxt("Wrong number of input arguments!");
        return;
    }
    if (anyTestedInputComplex(nrhs, prhs)) {
        mexErrMsgTxt("Some values are complex! This is invalid.");
        return;
    }
    if (!checkPointsAndSample(prhs[0], prhs[1]))
        return;
    const uint32_t nPoints = static_cast<uint32_t>(elementCount(prhs[0]));
    const uint32_t nData = static_cast<uint32_t>(elementCount(prhs[1]));

    Options o;
    if (!recognizeOptions(nrhs, prhs, &o) || !checkOptionClasses(o, prhs))
        return;
    // Every argument error has been raised: from here on, memory taken is
    // freed before any return or error.
    Values values;
    values.points = hostDoubles(prhs[0], nPoints, &values.ownedPoints);
    values.data = hostDoubles(prhs[1], nData, &values.ownedData);
    const double* points = values.points;
    const double* data = values.data;
    const double h = readBandwidth(o, prhs, data, nData);
    double given[2] = {0, 0}, lb, ub;
    readBounds(o, prhs, given, &lb, &ub);
    if (boundsInForce(lb, ub))
        warnOutsideBounds(data, nData, given);

    // Only the first three characters are read; the buffer starts zeroed, so
    // a shorter text never matches.
    const bool distribution = o.type[0] == 'c' && o.type[1] == 'd' && o.type[2] == 'f';
    EstimateMode mode;
    if (boundsInForce(lb, ub))
        mode = distribution ? BoundedDistribution : BoundedDensity;
    else
        mode = distribution ? UnboundedDistribution : UnboundedDensity;
    const KernelFn kernel = mode == UnboundedDistribution ? gaussCdf : gaussPdf;
    EstimateJob job = {};
    job.param = KernelEstParam{data, nData, h, lb, ub, kernel, gauss_a0, gauss_a1, gauss_a2};
    if ((mode == BoundedDensity || mode == BoundedDistribution) && !kernelEstBoundFormable(&job.param)) {
        releaseValues(&values);
        raiseNarrowBounds(h, lb, ub);
        return;
    }

    // Stored even when no output was requested.
    plhs[0] = mxCreateDoubleMatrix(static_cast<int>(mxGetM(prhs[0])), static_cast<int>(mxGetN(prhs[0])), mxREAL);
    if (nPoints == 0) {
        releaseValues(&values);
        return;
    }
    job.mode = mode;
    job.x = points;
    job.out = mxGetPr(plhs[0]);

    // Room for the sorted sample, from the host, which frees it should the
    // call be abandoned; freed here on every way out.
    double* scratch = nullptr;
    if (mode == BoundedDistribution && nData > 0)
        scratch = static_cast<double*>(mxMalloc(sizeof(double) * nData));
    if (mode == BoundedDensity || mode == BoundedDistribution)
        estimateJobPlan(&job, scratch);
    const EstimateOutcome outcome = estimatePoints(&job, nPoints, requestedThreads(), hostInterruptPending, &adapt);
    mxFree(scratch);
    releaseValues(&values);
    if (outcome == EstimateStopped)
        mexErrMsgTxt(kInterrupted);
    else if (outcome == EstimateMissed) // the first point that misses ends the call
        mexErrMsgTxt("Required tolerance not reached in f() to calculate the CDF!\n");
}
