// h = ravlo_bandwidth(x, [method]): a bandwidth for ravlo chosen from the
// sample x. The entry does host work only (checking the arguments, reading
// the method, converting the sample, scratch memory, errors) and leaves the
// rules to estimation/bandwidth_select.h.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "estimation/bandwidth_select.h"
#include "mex/bandwidth_help.h"
#include "mex/entry.h"
#include "mex/host.h"
#include "mex/host_values.h"

namespace {

enum Method { Normal, Silverman, SheatherJones, CrossValidation, Unknown };

void printUsage() { mexPrintf("Function call : h = ravlo_bandwidth(x, [method])\n"); }

// The host's error call with a text and no identifier, as this module has
// always raised them, after freeing what the call holds.
bool raise(Scratch* held, const char* text) { return raiseError(held, nullptr, "%s", text); }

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

// The method of input 2: one row of characters, without NUL (which would
// cut the text the names are compared with), one of the four names in any
// case. Raises otherwise.
bool readMethod(const mxArray* a, Scratch* held, Method* method)
{
    if (!mxIsChar(a) || mxIsComplex(a))
        return raise(held, "Input 2 (the method) must be a text: 'normal', 'silverman', 'sj' or 'ucv'!");
    const uint64_t count = countOf(a);
    // Longer than every name, so that a longer text is cut to a non-name.
    char text[16];
    hostGetString(a, text, sizeof text);
    if ((count > 0 && mxGetM(a) != 1) || std::strlen(text) < std::min<uint64_t>(count, sizeof text - 1))
        return raise(held, "Input 2 (the method) must be one row of characters, without NUL: 'normal', "
                           "'silverman', 'sj' or 'ucv'!");
    *method = count < sizeof text ? methodNamed(text) : Unknown;
    if (*method == Unknown) {
        char message[120];
        std::snprintf(message, sizeof message,
                      "Input 2 (the method) '%s%s' is unknown: use 'normal', 'silverman', 'sj' or 'ucv'!", text,
                      count < sizeof text ? "" : "...");
        return raise(held, message);
    }
    return true;
}

// The sample's kind: a full real numeric or logical array, its count within
// 32 bits. Raises otherwise.
bool checkSampleKind(const mxArray* a)
{
    if (!hostHasValues(a))
        return raise(nullptr, "Input 1 (the sample x) must be a full numeric or logical array! Please convert it "
                              "with double() or full().");
    if (mxIsComplex(a))
        return raise(nullptr, "Input 1 (the sample x) must be real, not complex!");
    if (countOf(a) > UINT32_MAX)
        return raise(nullptr, "Input 1 (the sample x) has too many elements (at most 2^32-1)!");
    return true;
}

// The sample's values: finite, at least two, not all equal. Raises
// otherwise, naming what is wrong.
bool checkSampleValues(const double* x, uint32_t n, Scratch* held)
{
    uint32_t nans = 0, finite = 0;
    double lo = INFINITY, hi = -INFINITY;
    for (uint32_t i = 0; i < n; ++i) {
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
        return raise(held, message);
    }
    if (finite < 2) {
        std::snprintf(message, sizeof message, "Input 1 (the sample x) needs at least two finite values (it has %u)!",
                      finite);
        return raise(held, message);
    }
    if (finite < n)
        return raise(held, "Input 1 (the sample x) holds infinite values: no bandwidth can be chosen!");
    if (!(hi > lo))
        return raise(held,
                     "Input 1 (the sample x) has zero spread (all values are equal): no bandwidth can be chosen!");
    return true;
}

// The rules' refusals, said in the user's terms.
const BandwidthTexts kBandwidthTexts = {
    "Input 1 (the sample x) has no spread the rule can use (a zero standard deviation or, for 'sj', a zero "
    "interquartile range)! Use 'silverman', 'normal' or 'ucv'.",
    "Input 1 (the sample x) is too sparse for the 'sj' pilot estimates!",
    "Input 1 (the sample x): the 'sj' equation has no root in the widened search range!",
    "Input 1 (the sample x): the search for the bandwidth did not converge within its step limit!",
    "Input 1 (the sample x) spreads too wide: the bandwidth overflows!",
    "Input 1 (the sample x) spreads too narrow: the bandwidth underflows (below 2.2251e-308)!",
    "Interrupted by the user (Ctrl-C)!",
    "Input 1 (the sample x): the rule gave no bandwidth!",
};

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
    if (!checkSampleKind(prhs[0]))
        return;
    const uint32_t n = static_cast<uint32_t>(mxGetM(prhs[0]) * mxGetN(prhs[0]));
    Scratch held = {{}, 0};
    double* owned;
    const double* x = hostDoubles(prhs[0], n, &owned);
    keepBlock(&held, owned); // the first block: there is room
    Method method = Normal;
    if (!checkSampleValues(x, n, &held) || (nrhs == 2 && !readMethod(prhs[1], &held, &method)))
        return;

    double h = 0;
    BandwidthStatus status;
    if (method == Normal) {
        status = normalBandwidth(x, n, &h);
    } else {
        // Room for the scaled copy the rules work on, from the host, which
        // frees it should the call be abandoned (the call's second block:
        // there is room).
        double* scratch = static_cast<double*>(scratchAlloc(sizeof(double) * n, &held));
        if (method == Silverman)
            status = silvermanBandwidth(x, n, scratch, interrupted, nullptr, &h);
        else if (method == SheatherJones)
            status = sheatherJonesBandwidth(x, n, scratch, interrupted, nullptr, &h);
        else
            status = ucvBandwidth(x, n, scratch, interrupted, nullptr, &h);
    }
    if (status != BandwidthOk) {
        raise(&held, statusText(kBandwidthTexts, status));
        return;
    }
    freeScratch(&held);
    plhs[0] = mxCreateDoubleMatrix(1, 1, mxREAL);
    *mxGetPr(plhs[0]) = h;
}
