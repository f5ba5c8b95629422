// fi = ravlo(xi, x, [h], [lb,ub], [type]): Gaussian kernel estimate of the
// density or distribution function of the sample x at the points xi, with an
// optional local-linear boundary correction. The one way into the module; it
// does host work only (reading and checking the arguments, recognising the
// options, creating the result, raising errors) and leaves every rule of the
// estimate to the numerical core.
#include <climits>
#include <cmath>
#include <cstdint>

#include "estimation/bounds.h"
#include "estimation/estimate.h"
#include "mex/entry.h"
#include "mex/help.h"
#include "mex/host.h"
#include "mex/host_values.h"
#include "mex/workers.h"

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

// The module's errors carry no identifier; each text naming an input is a
// format of that input's number.
bool raiseForInput(const char* format, int input)
{
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
    return raiseError(nullptr, nullptr, format, input);
#pragma GCC diagnostic pop
}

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
    if (countOf(points) > UINT32_MAX || mxGetM(points) > INT_MAX || mxGetN(points) > INT_MAX)
        return raiseForInput("Input %d has too many elements (at most 2^32-1, and 2^31-1 rows or columns)!", 1);
    if (countOf(sample) > UINT32_MAX)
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
        const uint64_t count = countOf(prhs[i]);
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

// A given bandwidth is used unchanged, whatever its sign or value.
bool readBandwidth(const Options& o, const mxArray* prhs[], EstimateRequest* r)
{
    r->hGiven = o.hPos != 0;
    if (!r->hGiven)
        return true;
    if (!hasScalarValue(prhs[o.hPos]))
        return raiseForInput("Input %d (the smoothing factor h) must be a numeric, logical or char scalar!",
                             o.hPos + 1);
    r->h = mxGetScalar(prhs[o.hPos]);
    return true;
}

// The pair as given, of any numeric class or logical, read as doubles (a
// two-character text is refused).
bool readBounds(const Options& o, const mxArray* prhs[], EstimateRequest* r)
{
    r->boundsGiven = o.boundsPos != 0;
    if (!r->boundsGiven)
        return true;
    if (!hostHasValues(prhs[o.boundsPos]))
        return raiseForInput("Input %d (the bounds [lb,ub]) must be a full numeric or logical array! Please "
                             "convert it with double() or full().",
                             o.boundsPos + 1);
    double v[2];
    hostReadValues(prhs[o.boundsPos], 2, v);
    r->b0 = v[0];
    r->b1 = v[1];
    return true;
}

// Sample values outside bounds in force contradict them; the estimate uses
// them all the same, and says so once per call, with the pair as given.
void warnOutsideBounds(const EstimateRequest& r)
{
    const uint32_t outside = countOutsideBounds(r.data, r.n, r.b0, r.b1);
    if (outside > 0)
        mexWarnMsgIdAndTxt("ravlo:sampleOutsideBounds",
                           "%u of the %u sample values lie outside the bounds [%g,%g]: they are used as given.",
                           outside, r.n, r.b0, r.b1);
}

} // namespace

// Every error goes through the host's error call, which does not return: the
// call is abandoned and the host discards the output. The returns after it
// only keep a host that did return from reading on.
RAVLO_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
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
    const uint32_t nPoints = static_cast<uint32_t>(countOf(prhs[0]));
    const uint32_t nData = static_cast<uint32_t>(countOf(prhs[1]));

    Options o;
    EstimateRequest request = {};
    request.m = nPoints;
    request.n = nData;
    if (!recognizeOptions(nrhs, prhs, &o) || !readBandwidth(o, prhs, &request) || !readBounds(o, prhs, &request))
        return;
    // Only the first three characters are read; the buffer starts zeroed, so
    // a shorter text never matches.
    request.distribution = o.type[0] == 'c' && o.type[1] == 'd' && o.type[2] == 'f';
    // Every argument error has been raised: the memory taken from here on
    // (points and sample as doubles: in place for double arrays, else
    // converted; then the plan's sorted sample, the sort's buffer, the
    // pieces and the leaves) is freed before any later return or error.
    Scratch scratch = {{}, 0};
    double* owned;
    request.x = hostDoubles(prhs[0], nPoints, &owned);
    keepBlock(&scratch, owned); // the first two blocks: there is room
    request.data = hostDoubles(prhs[1], nData, &owned);
    keepBlock(&scratch, owned);

    EstimateJob job;
    const EstimateSetup setup = estimateJobSetup(&job, &request);
    if (job.mode == BoundedDensity || job.mode == BoundedDistribution)
        warnOutsideBounds(request);
    // Bounds so narrow, in bandwidths, that the boundary correction cannot
    // be formed in double precision: said with the numbers, never returned
    // as values.
    if (setup == SetupNarrowBounds) {
        raiseError(&scratch, nullptr,
                   "The bounds [%.17g,%.17g] are too narrow for the smoothing factor h = %.17g: the boundary "
                   "correction cannot be formed! Use a smaller h or wider bounds.",
                   job.param.lb, job.param.ub, job.param.h);
        return;
    }

    // Stored even when no output was requested.
    plhs[0] = mxCreateDoubleMatrix(static_cast<int>(mxGetM(prhs[0])), static_cast<int>(mxGetN(prhs[0])), mxREAL);
    if (nPoints == 0) {
        freeScratch(&scratch);
        return;
    }
    job.out = mxGetPr(plhs[0]);

    int threads = requestedThreads();
    // Workers, once started, stay parked between calls until the host
    // clears the module.
    if (threads > 1)
        mexAtExit(endWorkers);
    job.sort = sortOnWorkers;
    job.sortCtx = &threads;
    if (!estimateJobPlan(&job, scratchAlloc, &scratch)) {
        raiseError(&scratch, nullptr, "Out of memory!");
        return;
    }
    const EstimateOutcome outcome = estimateJob(&job, threads, interrupted, nullptr);
    if (outcome == EstimateUnresolvable) {
        // The doubles cannot resolve the bandwidth where the integral is
        // needed: said with the numbers (read before the plan is freed),
        // never returned as values.
        const CdfPiece& piece = job.cdf.pieces[job.cdf.firstBad];
        raiseError(&scratch, nullptr,
                   "The smoothing factor h = %.17g is too small for the values near %.17g: the CDF cannot be "
                   "integrated in double precision there! Use a larger h.",
                   job.param.h, std::fabs(piece.a) > std::fabs(piece.b) ? piece.a : piece.b);
        return;
    }
    freeScratch(&scratch);
    if (outcome == EstimateStopped)
        raiseError(nullptr, nullptr, "Interrupted by the user (Ctrl-C)!");
    else if (outcome == EstimateMissed) // the first point that misses ends the call
        raiseError(nullptr, nullptr, "Required tolerance not reached in f() to calculate the CDF!\n");
}
