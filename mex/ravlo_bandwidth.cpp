// h = ravlo_bandwidth(x, [method]): a bandwidth for ravlo chosen from the
// sample x. The entry does host work only (checking the arguments, reading
// the method, scratch memory, errors) and leaves the rules to
// estimation/bandwidth.h and estimation/bandwidth_select.h.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "estimation/bandwidth.h"
#include "estimation/bandwidth_select.h"
#include "mex/bandwidth_help.h"
#include "mex/host.h"

namespace {

enum Method { Normal, Silverman, SheatherJones, CrossValidation, Unknown };

const char* const kMethods = "'normal', 'silverman', 'sj' or 'ucv'";

void printUsage() { mexPrintf("Function call : h = ravlo_bandwidth(x, [method])\n"); }

// The method named by text, in any case; Unknown for anything else, a text
// longer than every name included.
Method methodNamed(const char* text)
{
    static const char* const names[] = {"normal", "silverman", "sj", "ucv"};
    char lower[16];
    size_t k = 0;
    for (; text[k] != '\0' && k + 1 < sizeof lower; ++k)
        lower[k] = (text[k] >= 'A' && text[k] <= 'Z') ? static_cast<char>(text[k] - 'A' + 'a') : text[k];
    lower[k] = '\0';
    for (int m = 0; m < 4; ++m)
        if (std::strcmp(lower, names[m]) == 0)
            return static_cast<Method>(m);
    return Unknown;
}

// The method of input 2: a text, one of the four names. Raises otherwise.
bool readMethod(const mxArray* a, Method* method)
{
    if (!mxIsChar(a) || mxIsComplex(a)) {
        mexErrMsgTxt("Input 2 (the method) must be a text: 'normal', 'silverman', 'sj' or 'ucv'!");
        return false;
    }
    // Longer than every name, so that a longer text is cut to a non-name.
    char text[16];
    hostGetString(a, text, sizeof text);
    const uint64_t count = static_cast<uint64_t>(mxGetM(a)) * static_cast<uint64_t>(mxGetN(a));
    *method = count < sizeof text ? methodNamed(text) : Unknown;
    if (*method == Unknown) {
        char message[120];
        std::snprintf(message, sizeof message, "Input 2 (the method) '%s%s' is unknown: use %s!", text,
                      count < sizeof text ? "" : "...", kMethods);
        mexErrMsgTxt(message);
        return false;
    }
    return true;
}

// The sample: a full real double array of finite values, at least two, not
// all equal. Raises otherwise, naming what is wrong.
bool checkSample(const mxArray* a, uint32_t* n)
{
    if (!mxIsDouble(a) || mxIsSparse(a)) {
        mexErrMsgTxt("Input 1 (the sample x) must be a full double array! Please convert it with double() or full().");
        return false;
    }
    if (mxIsComplex(a)) {
        mexErrMsgTxt("Input 1 (the sample x) must be real, not complex!");
        return false;
    }
    const uint64_t count = static_cast<uint64_t>(mxGetM(a)) * static_cast<uint64_t>(mxGetN(a));
    if (count > UINT32_MAX) {
        mexErrMsgTxt("Input 1 (the sample x) has too many elements (at most 2^32-1)!");
        return false;
    }
    *n = static_cast<uint32_t>(count);
    const double* x = mxGetPr(a);
    uint32_t nans = 0, finite = 0;
    double lo = INFINITY, hi = -INFINITY;
    for (uint32_t i = 0; i < *n; ++i) {
        if (std::isnan(x[i])) {
            ++nans;
        } else if (std::isfinite(x[i])) {
            ++finite;
            lo = std::fmin(lo, x[i]);
            hi = std::fmax(hi, x[i]);
        }
    }
    char message[160];
    if (nans > 0) {
        std::snprintf(message, sizeof message,
                      "Input 1 (the sample x) holds %u NaN value%s: remove them first, they are not dropped!", nans,
                      nans == 1 ? "" : "s");
        mexErrMsgTxt(message);
        return false;
    }
    if (finite < 2) {
        std::snprintf(message, sizeof message, "Input 1 (the sample x) needs at least two finite values (it has %u)!",
                      finite);
        mexErrMsgTxt(message);
        return false;
    }
    if (finite < *n) {
        mexErrMsgTxt("Input 1 (the sample x) holds infinite values: no bandwidth can be chosen!");
        return false;
    }
    if (!(hi > lo)) {
        mexErrMsgTxt("Input 1 (the sample x) has zero spread (all values are equal): no bandwidth can be chosen!");
        return false;
    }
    return true;
}

// The rules' refusals, said in the user's terms.
void raiseStatus(BandwidthStatus status)
{
    if (status == BandwidthNoSpread)
        mexErrMsgTxt("Input 1 (the sample x) has no spread the rule can use (a zero standard deviation or, for "
                     "'sj', a zero interquartile range)! Use 'silverman', 'normal' or 'ucv'.");
    else if (status == BandwidthTooSparse)
        mexErrMsgTxt("Input 1 (the sample x) is too sparse for the 'sj' pilot estimates!");
    else
        mexErrMsgTxt("Input 1 (the sample x): the 'sj' equation has no root in the widened search range!");
}

} // namespace

RAVLO_EXPORT void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[])
{
    if (nrhs == 0) {
        printBandwidthHelp();
        return;
    }
    if (nlhs > 1) {
        printUsage();
        mexErrMsgTxt("Too many output arguments!");
        return;
    }
    if (nrhs > 2) {
        printUsage();
        mexErrMsgTxt("Wrong number of input arguments!");
        return;
    }
    Method method = Normal;
    uint32_t n = 0;
    if (!checkSample(prhs[0], &n) || (nrhs == 2 && !readMethod(prhs[1], &method)))
        return;
    const double* x = mxGetPr(prhs[0]);

    double h = 0;
    BandwidthStatus status = BandwidthOk;
    if (method == Normal) {
        h = defaultBandwidth(x, n);
        // Values so close together (subnormal deviations) that the standard
        // deviation underflows to zero have no spread the rule can use.
        if (!(h > 0))
            status = BandwidthNoSpread;
    } else if (method == CrossValidation) {
        status = ucvBandwidth(x, n, &h);
    } else {
        // Room for the sorted copy the quartiles are read from, from the host,
        // which frees it should the call be abandoned.
        double* scratch = static_cast<double*>(mxMalloc(sizeof(double) * n));
        status = method == Silverman ? silvermanBandwidth(x, n, scratch, &h)
                                     : sheatherJonesBandwidth(x, n, scratch, &h);
        mxFree(scratch);
    }
    if (status != BandwidthOk) {
        raiseStatus(status);
        return;
    }
    if (!std::isfinite(h)) {
        mexErrMsgTxt("Input 1 (the sample x) spreads too wide: the bandwidth overflows!");
        return;
    }
    plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
    *mxGetPr(plhs[0]) = h;
}
