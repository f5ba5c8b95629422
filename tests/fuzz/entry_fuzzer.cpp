// Fuzz target: one call of mexFunction through the test host per input, the
// entry's sources and the core linked in. Every call must end with a result
// of the right shape or with one of the module's own error texts, free what
// it allocated, read no array as what it is not, warn at most once and only
// with its one warning, and ask whether Ctrl-C was pressed no more often
// than the bound below. The input format is in fuzz_call.h.
//
// With RAVLO_FUZZ_DESCRIBE set in the environment each input is printed as the
// call it describes; a violation prints it too, then aborts.
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_call.h"
#include "refinement_bound.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

const char* const kName = "ravlo";

// ------------------------------------------------------------ error texts

// The texts of mex/ravlo.cpp that name an input, with the inputs each can name.
struct NumberedText {
    const char* format;
    int first, last;
};

// clang-format off
const NumberedText kNumberedTexts[] = {
    {"Input %d must be a full numeric or logical array! Please convert it with double() or full().", 1, 2},
    {"Input %d (the smoothing factor h) must be a numeric, logical or char scalar!", 3, 5},
    {"Input %d (the bounds [lb,ub]) must be a full numeric or logical array! Please convert it with double() or full().", 3, 5},
};
// clang-format on

// The texts without numbers that an ordinary call (two to five inputs, at
// most one output) may end with. The two "too many elements" texts are not
// among them: no input here comes near 2^31 rows or 2^32 elements.
const char* const kPlainTexts[] = {
    "Some values are complex! This is invalid.",
    "Wrong parameter! \n",
    "Required tolerance not reached in f() to calculate the CDF!\n",
};

bool isNarrowBoundsText(const std::string& t)
{
    double lb, ub, h;
    int end = -1;
    std::sscanf(t.c_str(),
                "The bounds [%lf,%lf] are too narrow for the smoothing factor h = %lf: the boundary correction "
                "cannot be formed! Use a smaller h or wider bounds.%n",
                &lb, &ub, &h, &end);
    return end == static_cast<int>(t.size());
}

bool isUnresolvableText(const std::string& t)
{
    double h, x;
    int end = -1;
    std::sscanf(t.c_str(),
                "The smoothing factor h = %lf is too small for the values near %lf: the CDF cannot be integrated in "
                "double precision there! Use a larger h.%n",
                &h, &x, &end);
    return end == static_cast<int>(t.size());
}

bool isModuleError(const std::string& t, bool ctrlC)
{
    for (const char* p : kPlainTexts)
        if (t == p)
            return true;
    if (ctrlC && t == "Interrupted by the user (Ctrl-C)!")
        return true;
    for (const NumberedText& n : kNumberedTexts)
        for (int i = n.first; i <= n.last; ++i) {
            char text[200];
            std::snprintf(text, sizeof text, n.format, i);
            if (t == text)
                return true;
        }
    return isNarrowBoundsText(t) || isUnresolvableText(t);
}

// ------------------------------------------------------- the poll bound

// Interrupt polls of one call. Off the bounded distribution path the module
// polls once per chunk of points, at most once per point. On it, it polls
// once per batch of nodes the Lobatto rule hands the corrected density (13
// first, then 5 per step) while it integrates each piece of the support,
// then once per chunk of points, and a point in a piece that kept no leaves
// integrates that piece again. So polls <= (K + P) * (1 + S) + P for P
// points, K pieces and S steps per piece's integral.
//   K: a cluster of n_c sorted samples (neighbours at most 18 bandwidths
//      apart) spans at most 18 (n_c - 1) bandwidths, and its core of 9
//      bandwidths more each side is cut into at most 18 n_c + 1 pieces; the
//      tails add at most two per cluster and two more (estimation/
//      bound_cdf.cpp): K <= 21 n + 2 <= 24 max(1, n).
//   S: one step on the whole piece and 6 per split (refinement_bound.h),
//      with the density's non-smooth features. The density is analytic in
//      x but for where the clip at 0 acts; it is a sum of n kernel bumps,
//      each times a factor linear in its distance (a2 - a1*u), so each bump
//      brings at most two zero crossings, and is itself resolved at its own
//      scale: 3n + 2 features (the 2 for the bounds), each met by at most 2
//      intervals of a level, plus 32 splits per bump where the refinement
//      resolves it (a bump carries mass 1/n at most, and the rules are exact
//      to degrees 5 and 9, so at the tolerance 1e-4 a bump needs fewer than
//      16 intervals a side). A piece is integrated in its own coordinate, on
//      [-1, 1]; its tolerance is a share of 1e-4, which only the rounding
//      term would feel, and that is left out: the values are >= 0, so the
//      first estimate and every step's estimates do not cancel.
double pollBound(const Call& c)
{
    if (c.in.size() < 2)
        return 0;
    const double points = static_cast<double>(host::elements(*c.in[0]));
    const double n = static_cast<double>(host::elements(*c.in[1]));
    const double splits = lobattoSplits(3 * n + 2, 2, 2, 0, 1e-4) + 32 * n;
    const double steps = 1 + 6 * splits;
    return (24 * std::fmax(1, n) + points) * (1 + steps) + points;
}

// ------------------------------------------------------------- the checks

void checkCall(const Call& c, const host::Result& r)
{
    const size_t nrhs = c.in.size();
    const char* countError = c.nlhs > 1              ? "Too many ouput arguments!"
                             : nrhs == 1 || nrhs > 5 ? "Wrong number of input arguments!"
                                                     : nullptr;
    if (r.warnings.size() > 1)
        violation(kName, c, r, "more than one warning");
    for (const host::Warning& w : r.warnings) {
        unsigned outside = 0, n = 0;
        double lb, ub;
        int end = -1;
        std::sscanf(w.text.c_str(),
                    "%u of the %u sample values lie outside the bounds [%lf,%lf]: they are used as given.%n", &outside,
                    &n, &lb, &ub, &end);
        if (w.id != "ravlo:sampleOutsideBounds" || end != static_cast<int>(w.text.size()) || outside == 0 ||
            outside > n || n != host::elements(*c.in[1]))
            violation(kName, c, r, "a warning that is not the module's: " + w.id + " " + w.text);
    }
    if (static_cast<double>(r.interruptPolls) > pollBound(c))
        violation(kName, c, r, "more interrupt polls than the bound allows");
    if (!passesTheCommonChecks(kName, c, r, countError))
        return;
    if (r.errored) {
        if (!isModuleError(r.error, c.interruptAfter >= 0))
            violation(kName, c, r, "an error text that is not the module's");
        return;
    }
    const mxArray* out = r.out;
    const mxArray* xi = c.in[0];
    const size_t rows = xi->dims[0];
    size_t cols = 1;
    for (size_t k = 1; k < xi->dims.size(); ++k)
        cols *= xi->dims[k];
    if (out == nullptr)
        violation(kName, c, r, "no result stored");
    if (out->cls != Cls::Double || out->sparse || !out->im.empty() || out->dims.size() != 2 || out->dims[0] != rows ||
        out->dims[1] != cols || out->raw.size() != rows * cols * sizeof(double))
        violation(kName, c, r, "a result that is not a real double array of rows(xi) x the product of its other dims");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    return fuzzOneCall(kName, mexFunction, data, size, checkCall);
}
