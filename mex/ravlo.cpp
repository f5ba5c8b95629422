// fi = ravlo(xi, x, [h], [lb,ub], [type]): Gaussian kernel estimate of the
// density or distribution function of the sample x at the points xi, with an
// optional local-linear boundary correction. The one way into the module.
#include <climits>
#include <cstdint>
#include <cstdio>

#include "estimation/bandwidth.h"
#include "estimation/bound_pdf.h"
#include "estimation/gauss.h"
#include "estimation/kernel_est.h"
#include "estimation/moments.h"
#include "mex/help.h"
#include "mex/host.h"
#include "quadrature/adapt.h"

enum EstimateMode { UnboundedDensity, UnboundedDistribution, BoundedDensity, BoundedDistribution };

namespace {

void printUsage()
{
    mexPrintf("Function call : [fi] = ravlo(xi,x,[h],[lb,ub],[type])\n");
    mexPrintf("                [fi] = ravlo(xi,x,[lb,ub],[type])\n");
    mexPrintf("                [fi] = ravlo(xi,x,[type])\n");
}

// The host's error call with a text naming an input; the error call does
// not return, so the buffer on this frame is only read by the host.
void raiseForInput(const char* format, int input)
{
    char text[200];
    std::snprintf(text, sizeof text, format, input);
    mexErrMsgTxt(text);
}

uint64_t elementCount(const mxArray* a)
{
    return static_cast<uint64_t>(mxGetM(a)) * static_cast<uint64_t>(mxGetN(a));
}

// Points, sample and bounds are read as contiguous doubles, so they must be
// full double arrays; anything else would be read as what it is not.
bool isFullDouble(const mxArray* a)
{
    return mxIsDouble(a) && !mxIsSparse(a);
}

// The bandwidth goes through the host's scalar conversion, which is defined
// for numeric, logical and character arrays (a one-character text gives its
// character code).
bool hasScalarValue(const mxArray* a)
{
    return (mxIsNumeric(a) || mxIsLogical(a) || mxIsChar(a)) && !mxIsSparse(a);
}

// Orders the pair and maps infinite ends: both infinite means no bounds, one
// infinite end becomes +-1e20, and [-1e20, 1e20] means no bounds too. A NaN
// second value makes both NaN (bounds in force, every value 0); a NaN first
// value makes both the second value.
void readBounds(const double* v, double* lb, double* ub)
{
    *lb = v[1] > v[0] ? v[0] : v[1];
    *ub = v[0] >= v[1] ? v[0] : v[1];
    if (mxIsInf(*ub)) {
        if (mxIsInf(*lb)) {
            *lb = *ub = 0;
            return;
        }
        *ub = 1e20;
    } else if (mxIsInf(*lb)) {
        *lb = -1e20;
    }
    if (*ub == 1e20 && *lb == -1e20)
        *lb = *ub = 0;
}

// The distribution function at x: the corrected density integrated from lb.
// Where the density is exactly zero (support known), the rule integrates
// only over the part of [lb, x] where it can be non-zero: the same integral,
// but one the adaptive rule can see. Without a cut this is the plain call.
double boundedDistribution(Adapt& adapt, KernelEstParam& param, bool cut, double lo, double hi,
                           double x)
{
    double a = param.lb;
    double b = x;
    if (cut) {
        if (lo > a)
            a = lo;
        if (hi < b)
            b = hi;
        if (!(a < b))
            return 0;
    }
    return adapt.integrate_lobatto(kernelEstBoundPDF, a, b, &param);
}

} // namespace

RAVLO_EXPORT void mexfilerequiredapiversion(unsigned int* builtByRelease, unsigned int* targetApiVersion)
{
    *builtByRelease = 0x2016B;
    *targetApiVersion = 0x07000000;
}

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
    // Input 4 is tested with exactly four inputs only, input 5 never.
    if (mxIsComplex(prhs[0]) || mxIsComplex(prhs[1]) || (nrhs > 2 && mxIsComplex(prhs[2])) ||
        (nrhs == 4 && mxIsComplex(prhs[3]))) {
        mexErrMsgTxt("Some values are complex! This is invalid.");
        return;
    }
    for (int i = 0; i < 2; ++i)
        if (!isFullDouble(prhs[i])) {
            raiseForInput("Input %d must be a full double array! Please convert it with double() or full().", i + 1);
            return;
        }
    // The estimators count in 32 bits and the result is created with 32-bit
    // dimensions: refuse what does not fit rather than wrap around.
    if (elementCount(prhs[0]) > UINT32_MAX || mxGetM(prhs[0]) > INT_MAX || mxGetN(prhs[0]) > INT_MAX) {
        raiseForInput("Input %d has too many elements (at most 2^32-1, and 2^31-1 rows or columns)!", 1);
        return;
    }
    if (elementCount(prhs[1]) > UINT32_MAX) {
        raiseForInput("Input %d has too many elements (at most 2^32-1)!", 2);
        return;
    }
    const uint32_t nPoints = static_cast<uint32_t>(elementCount(prhs[0]));
    const uint32_t nData = static_cast<uint32_t>(elementCount(prhs[1]));
    const double* points = mxGetPr(prhs[0]);
    const double* data = mxGetPr(prhs[1]);

    // Options are told apart by element count first, then by class.
    int hPos = 0;
    int boundsPos = 0;
    int typePos = 0;
    char type[4] = {0, 0, 0, 0};
    for (int i = 2; i < nrhs; ++i) {
        const uint64_t count = elementCount(prhs[i]);
        if (hPos == 0 && count == 1) {
            hPos = i;
        } else if (boundsPos == 0 && count == 2) {
            boundsPos = i;
        } else if (typePos == 0 && mxIsChar(prhs[i])) {
            hostGetString(prhs[i], type, sizeof type);
            typePos = i;
        } else {
            mexPrintf("Parameter %i is unrecognized! Please check!\n", i + 1);
            mexErrMsgTxt("Wrong parameter! \n");
            return;
        }
    }

    double h;
    if (hPos != 0) {
        if (!hasScalarValue(prhs[hPos])) {
            raiseForInput("Input %d (the smoothing factor h) must be a numeric, logical or char scalar!", hPos + 1);
            return;
        }
        h = mxGetScalar(prhs[hPos]);
    } else {
        h = defaultBandwidth(data, nData);
    }

    double lb = 0;
    double ub = 0;
    if (boundsPos != 0) {
        if (!isFullDouble(prhs[boundsPos])) {
            raiseForInput("Input %d (the bounds [lb,ub]) must be a full double array! Please convert it with double().", boundsPos + 1);
            return;
        }
        readBounds(mxGetPr(prhs[boundsPos]), &lb, &ub);
    }

    // Only the first three characters are read; the buffer starts zeroed, so
    // a shorter text never matches.
    const bool distribution = type[0] == 'c' && type[1] == 'd' && type[2] == 'f';
    const bool bounded = !(lb == 0 && ub == 0); // a NaN bound counts as non-zero
    EstimateMode mode;
    if (bounded)
        mode = distribution ? BoundedDistribution : BoundedDensity;
    else
        mode = distribution ? UnboundedDistribution : UnboundedDensity;
    const KernelFn kernel = mode == UnboundedDistribution ? gaussCdf : gaussPdf;

    plhs[0] = mxCreateDoubleMatrix(static_cast<int>(mxGetM(prhs[0])), static_cast<int>(mxGetN(prhs[0])), mxREAL);
    if (nPoints == 0)
        return;
    double* fi = mxGetPr(plhs[0]);

    switch (mode) {
    case UnboundedDensity:
        for (uint32_t i = 0; i < nPoints; ++i)
            fi[i] = kernelEstPDF(points[i], data, nData, h, kernel);
        return;
    case UnboundedDistribution:
        for (uint32_t i = 0; i < nPoints; ++i)
            fi[i] = kernelEstCDF(points[i], data, nData, h, kernel);
        return;
    default:
        break;
    }

    KernelEstParam param = {data, nData, h, lb, ub, kernel, gauss_a0, gauss_a1, gauss_a2};
    if (mode == BoundedDensity) {
        for (uint32_t i = 0; i < nPoints; ++i)
            fi[i] = kernelEstBoundPDF(points[i], &param);
        return;
    }

    double lo = 0;
    double hi = 0;
    const bool cut = kernelEstBoundSupport(&param, &lo, &hi);
    for (uint32_t i = 0; i < nPoints; ++i) {
        const double x = points[i];
        // A NaN point matches none of the three and keeps the array's 0.
        if (lb < x && x < ub)
            fi[i] = boundedDistribution(adapt, param, cut, lo, hi, x);
        else if (x <= lb)
            fi[i] = 0;
        else if (x >= ub)
            fi[i] = 1;
        if (adapt.toleranceMissed) {
            mexErrMsgTxt("Required tolerance not reached in f() to calculate the CDF!\n");
            return;
        }
    }
}
