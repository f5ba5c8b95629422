// Fuzz target: one call of ravlo_bandwidth's mexFunction through the test
// host per input, the entry's sources and the core linked in. Every call
// must end with a bandwidth (a positive normal double in a 1 x 1 real double
// array) or with one of the module's own error texts, free what it
// allocated, read no array as what it is not, and ask whether Ctrl-C was
// pressed no more often than its searches allow. A bandwidth of a double
// sample is held to scaling: the sample times 2^-7 gives it times 2^-7, bit
// for bit. The input format is in fuzz_call.h.
//
// With RAVLO_FUZZ_DESCRIBE set in the environment each input is printed as the
// call it describes; a violation prints it too, then aborts.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "estimation/bandwidth_select.h"
#include "fuzz_call.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

const char* const kName = "ravlo_bandwidth";

// The texts without numbers that a call of one or two inputs and at most one
// output may end with. "too many elements" is not among them: no input here
// comes near 2^32 elements.
const char* const kPlainTexts[] = {
    "Input 1 (the sample x) must be a full numeric or logical array! Please convert it with double() or full().",
    "Input 1 (the sample x) must be real, not complex!",
    "Input 1 (the sample x) holds 1 NaN value: remove them first, they are not dropped!",
    "Input 1 (the sample x) holds infinite values: no bandwidth can be chosen!",
    "Input 1 (the sample x) has zero spread (all values are equal): no bandwidth can be chosen!",
    "Input 2 (the method) must be a text: 'normal', 'silverman', 'sj' or 'ucv'!",
    "Input 2 (the method) must be one row of characters, without NUL: 'normal', 'silverman', 'sj' or 'ucv'!",
    ("Input 1 (the sample x) has no spread the rule can use (a zero standard deviation or, for 'sj', a zero "
     "interquartile range)! Use 'silverman', 'normal' or 'ucv'."),
    "Input 1 (the sample x) is too sparse for the 'sj' pilot estimates!",
    "Input 1 (the sample x): the 'sj' equation has no root in the widened search range!",
    "Input 1 (the sample x): the search for the bandwidth did not converge within its step limit!",
    "Input 1 (the sample x) spreads too wide: the bandwidth overflows!",
    "Input 1 (the sample x) spreads too narrow: the bandwidth underflows (below 2.2251e-308)!",
};

bool isModuleError(const std::string& t, bool ctrlC)
{
    for (const char* p : kPlainTexts)
        if (t == p)
            return true;
    if (ctrlC && t == "Interrupted by the user (Ctrl-C)!")
        return true;
    unsigned count = 0;
    int end = -1;
    std::sscanf(t.c_str(), "Input 1 (the sample x) holds %u NaN values: remove them first, they are not dropped!%n",
                &count, &end);
    if (end == static_cast<int>(t.size()) && count > 1)
        return true;
    end = -1;
    std::sscanf(t.c_str(), "Input 1 (the sample x) needs at least two finite values (it has %u)!%n", &count, &end);
    if (end == static_cast<int>(t.size()) && count < 2)
        return true;
    const std::string head = "Input 2 (the method) '", tail = "' is unknown: use 'normal', 'silverman', 'sj' or 'ucv'!";
    return t.size() >= head.size() + tail.size() && t.compare(0, head.size(), head) == 0 &&
           t.compare(t.size() - tail.size(), tail.size(), tail) == 0;
}

// Questions to stop: none in the passes over at most 32 values (a pass asks
// once per 65536), one before each evaluation of a criterion: for 'sj' its
// two ends, 99 widenings and the root finder's steps; for 'ucv' the
// minimiser's.
const long kPollBound = 2 + 99 + kBandwidthSearchSteps + 1;

// Whether the sample of a call is an array the scaling check applies to:
// double, each value 0 or within [2^-900, 2^900] in magnitude, so that it
// and 2^-7 times it are exact and keep their bandwidths normal doubles.
bool scalable(const mxArray* x)
{
    if (x->cls != Cls::Double || x->sparse || !x->im.empty())
        return false;
    for (double v : x->re)
        if (v != 0 && !(std::fabs(v) >= 0x1p-900 && std::fabs(v) <= 0x1p900))
            return false;
    return true;
}

void checkCall(const Call& c, const host::Result& r)
{
    const size_t nrhs = c.in.size();
    const char* countError = c.nlhs > 1 ? "Too many output arguments!"
                             : nrhs > 2 ? "Wrong number of input arguments!"
                                        : nullptr;
    if (!r.warnings.empty())
        violation(kName, c, r, "a warning");
    if (r.interruptPolls > kPollBound)
        violation(kName, c, r, "more interrupt polls than the searches allow");
    if (!passesTheCommonChecks(kName, c, r, countError))
        return;
    if (r.errored) {
        if (!isModuleError(r.error, c.interruptAfter >= 0))
            violation(kName, c, r, "an error text that is not the module's");
        return;
    }
    const mxArray* out = r.out;
    if (out == nullptr)
        violation(kName, c, r, "no result stored");
    if (out->cls != Cls::Double || out->sparse || !out->im.empty() || out->dims != std::vector<size_t>{1, 1} ||
        out->raw.size() != sizeof(double))
        violation(kName, c, r, "a result that is not a real double scalar");
    const double h = host::doubles(out)[0];
    if (!(h >= DBL_MIN && h <= DBL_MAX))
        violation(kName, c, r, "a bandwidth that is not a positive normal double");
}

// The same call on the sample times 2^-7: the bandwidth times 2^-7, bit for bit.
void checkScaling(const Call& c, const host::Result& r)
{
    if (r.errored || c.in.empty() || c.in.size() > 2 || c.nlhs > 1 || !scalable(c.in[0]))
        return;
    const double h = host::doubles(r.out)[0];
    if (!(h >= 0x1p-900))
        return;
    std::vector<double> scaled(c.in[0]->re);
    for (double& v : scaled)
        v *= 0x1p-7;
    Call s = c;
    s.in[0] = host::real(scaled, c.in[0]->dims);
    host::interruptAfter(-1);
    const host::Result rs = host::callEntry(mexFunction, s.nlhs, s.in);
    if (rs.errored)
        violation(kName, s, rs, "the sample times 2^-7 refused where the sample was not");
    const double hs = host::doubles(rs.out)[0];
    if (hs != h * 0x1p-7)
        violation(kName, s, rs, "the sample times 2^-7 does not give the bandwidth times 2^-7");
}

// A call, and the same on its sample scaled.
void checkBoth(const Call& c, const host::Result& r)
{
    checkCall(c, r);
    checkScaling(c, r);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzOneCall(kName, mexFunction, data, size, checkBoth);
}
