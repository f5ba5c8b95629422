// Fuzz target: one call of mexFunction through the test host per input, the
// entry's sources and the core linked in. Every call must end with a result
// of the right shape or with one of the module's own error texts, free what
// it allocated, read no array as what it is not, and ask whether Ctrl-C was
// pressed no more often than the bound below.
//
// Input (fuzz_bytes.h: a "value" is one palette byte, or 255 and 8 raw bytes):
//   nlhs     byte % 3
//   nrhs     byte % 8
//   ctrl-c   byte c: c < 192 never pressed; else pressed from poll
//            (c - 192) * 8 + 1 on
//   then nrhs inputs, each
//     class  byte % 16: 0 double, 1 single, 2 int32, 3 logical, 4 char,
//            5 cell, 6 struct, 7 function handle, 8 sparse double,
//            9 complex double, 10-15 double
//     shape  byte s: 2 + s % 2 dimensions, then one byte per dimension,
//            % 33; while the product exceeds 32 the largest is halved
//     data   per element, in storage order: a value (double, sparse);
//            a value rounded to float (single); a value truncated into
//            int32 (NaN 0); a value, 1 unless 0 (logical); a byte & 0x7f
//            (char); two values, real and imaginary part (complex); none
//            for cells, structs and handles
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

#include "fuzz_bytes.h"
#include "host/fake_host.h"
#include "refinement_bound.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

constexpr int kMaxElements = 32;

struct Call {
    int nlhs;
    std::vector<const mxArray*> in;
    long interruptAfter; // -1: never
};

std::vector<size_t> readShape(FuzzBytes& b)
{
    std::vector<size_t> dims(2 + takeByte(b) % 2);
    for (size_t& d : dims)
        d = takeByte(b) % 33;
    for (;;) {
        size_t n = 1;
        for (size_t d : dims)
            n *= d;
        if (n <= kMaxElements)
            return dims;
        size_t* largest = &dims[0];
        for (size_t& d : dims)
            if (d > *largest)
                largest = &d;
        *largest /= 2;
    }
}

double toInt32(double v)
{
    if (std::isnan(v))
        return 0;
    return std::trunc(std::fmax(-2147483648.0, std::fmin(2147483647.0, v)));
}

double toSingle(double v)
{
    if (std::isfinite(v) && std::fabs(v) > FLT_MAX)
        return std::copysign(HUGE_VAL, v);
    return static_cast<float>(v);
}

const mxArray* readInput(FuzzBytes& b)
{
    const int cls = takeByte(b) % 16;
    const std::vector<size_t> dims = readShape(b);
    size_t n = 1;
    for (size_t d : dims)
        n *= d;
    std::vector<double> re(n), im;
    mxArray* a = nullptr;
    switch (cls) {
    case 1:
        for (double& v : re)
            v = toSingle(takeValue(b));
        return host::ofClass(Cls::Single, re, dims);
    case 2:
        for (double& v : re)
            v = toInt32(takeValue(b));
        return host::ofClass(Cls::Int32, re, dims);
    case 3:
        for (double& v : re)
            v = takeValue(b) != 0;
        return host::ofClass(Cls::Logical, re, dims);
    case 4:
        for (double& v : re)
            v = takeByte(b) & 0x7f;
        return host::ofClass(Cls::Char, re, dims);
    case 5: return host::ofClass(Cls::Cell, {}, dims);
    case 6: return host::ofClass(Cls::Struct, {}, dims);
    case 7: return host::ofClass(Cls::Function, {}, dims);
    case 8:
        for (double& v : re)
            v = takeValue(b);
        a = host::sparseDouble(re);
        break;
    case 9:
        im.resize(n);
        for (size_t k = 0; k < n; ++k) {
            re[k] = takeValue(b);
            im[k] = takeValue(b);
        }
        a = host::complexArray(re, im);
        break;
    default:
        for (double& v : re)
            v = takeValue(b);
        return host::real(re, dims);
    }
    a->dims = dims;
    return a;
}

Call readCall(FuzzBytes& b)
{
    Call c;
    c.nlhs = takeByte(b) % 3;
    const int nrhs = takeByte(b) % 8;
    const int ctrlC = takeByte(b);
    c.interruptAfter = ctrlC < 192 ? -1 : (ctrlC - 192) * 8L;
    for (int i = 0; i < nrhs; ++i)
        c.in.push_back(readInput(b));
    return c;
}

// ------------------------------------------------------- the call, readable

void printValues(const std::vector<double>& v, const std::vector<size_t>& dims)
{
    std::fprintf(stderr, "reshape([");
    for (size_t k = 0; k < v.size(); ++k) {
        std::fprintf(stderr, k ? " " : "");
        printValue(v[k]);
    }
    std::fprintf(stderr, "]");
    for (size_t d : dims)
        std::fprintf(stderr, ", %zu", d);
    std::fprintf(stderr, ")");
}

// In the notation of seeds.py, every array as reshape([...], dims) in
// storage order, wrapped in its class.
void printArray(const mxArray* a)
{
    const char* names[] = {"double", "single", "int32", "logical", "char", "cell", "struct", "handle"};
    if (a->cls == Cls::Cell || a->cls == Cls::Struct || a->cls == Cls::Function) {
        std::fprintf(stderr, "%s(", names[static_cast<int>(a->cls)]);
        for (size_t k = 0; k < a->dims.size(); ++k)
            std::fprintf(stderr, k ? ", %zu" : "%zu", a->dims[k]);
        std::fprintf(stderr, ")");
        return;
    }
    const bool wrapped = a->cls != Cls::Double || a->sparse || !a->im.empty();
    if (wrapped)
        std::fprintf(stderr, "%s(",
                     a->sparse        ? "sparse"
                     : !a->im.empty() ? "complex"
                                      : names[static_cast<int>(a->cls)]);
    printValues(a->re, a->dims);
    if (!a->im.empty()) {
        std::fprintf(stderr, ", ");
        printValues(a->im, a->dims);
    }
    if (wrapped)
        std::fprintf(stderr, ")");
}

void printCall(const Call& c)
{
    const char* outputs[] = {"", "f = ", "[f, g] = "};
    std::fprintf(stderr, "%sravlo(", outputs[c.nlhs]);
    for (size_t i = 0; i < c.in.size(); ++i) {
        std::fprintf(stderr, i ? ", " : "");
        printArray(c.in[i]);
    }
    std::fprintf(stderr, ")");
    if (c.interruptAfter >= 0)
        std::fprintf(stderr, "  %% Ctrl-C pressed after %ld polls", c.interruptAfter);
    std::fprintf(stderr, "\n");
}

[[noreturn]] void violation(const Call& c, const host::Result& r, const std::string& what)
{
    std::fprintf(stderr, "violation: %s\n", what.c_str());
    printCall(c);
    if (r.errored)
        std::fprintf(stderr, "error: %s\n", r.error.c_str());
    std::fprintf(stderr, "interrupt polls: %ld\n", r.interruptPolls);
    std::abort();
}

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
    return isNarrowBoundsText(t);
}

// ------------------------------------------------------- the poll bound

// Interrupt polls of one call. Off the bounded distribution path the module
// polls once per chunk of points, at most once per point. On it, it polls
// once per point and once per batch of nodes the Lobatto rule hands the
// corrected density (13 first, then 5 per step), so
// polls <= P * (1 + K * (1 + S)) for P points, K integrals per point and
// S steps per integral.
//   K: the integral over [lb, x] is cut into up to three pieces per cluster
//      of the sorted sample (estimation/bound_cdf.cpp), and there are at
//      most n clusters of n samples: K <= 3 * max(1, n).
//   S: one step on the whole piece and 6 per split (refinement_bound.h),
//      with the density's non-smooth features. The density is analytic in
//      x but for where the clip at 0 acts; it is a sum of n kernel bumps,
//      each times a factor linear in its distance (a2 - a1*u), so each bump
//      brings at most two zero crossings, and is itself resolved at its own
//      scale: 3n + 2 features (the 2 for the bounds), each met by at most 2
//      intervals of a level, plus 32 splits per bump where the refinement
//      resolves it (a bump carries mass 1/n at most, and the rules are exact
//      to degrees 5 and 9, so at the tolerance 1e-4 a bump needs fewer than
//      16 intervals a side). The width of a piece is at most that of
//      [lb, x], below twice the largest magnitude of a finite point or bound
//      value, or of the open-bound stand-in 1e20. The values are >= 0, so
//      the first estimate and every step's estimates do not cancel, and the
//      rounding term of refinement_bound.h is left out.
double pollBound(const Call& c)
{
    if (c.in.size() < 2)
        return 0;
    const double points = static_cast<double>(host::elements(*c.in[0]));
    const double n = static_cast<double>(host::elements(*c.in[1]));
    double reach = 1e20;
    for (size_t i = 0; i < c.in.size(); ++i)
        if (i != 1 && c.in[i]->cls == Cls::Double)
            for (double v : c.in[i]->re)
                if (std::isfinite(v))
                    reach = std::fmax(reach, std::fabs(v));
    const double splits = lobattoSplits(3 * n + 2, 2, 2 * reach, 0, 1e-4) + 32 * n;
    const double steps = 1 + 6 * splits;
    return points * (1 + 3 * std::fmax(1, n) * (1 + steps));
}

// ------------------------------------------------------------- the checks

void checkCall(const Call& c, const host::Result& r)
{
    const size_t nrhs = c.in.size();
    if (r.unfreed != 0)
        violation(c, r, "blocks from mxMalloc left unfreed");
    if (r.badReads != 0)
        violation(c, r, "the data of a non-double or sparse array read as doubles");
    if (static_cast<double>(r.interruptPolls) > pollBound(c))
        violation(c, r, "more interrupt polls than the bound allows");
    if (nrhs == 0) {
        if (r.errored || r.out != nullptr)
            violation(c, r, "a call without inputs prints the help text, stores nothing and raises nothing");
        return;
    }
    const char* countError = c.nlhs > 1              ? "Too many ouput arguments!"
                             : nrhs == 1 || nrhs > 5 ? "Wrong number of input arguments!"
                                                     : nullptr;
    if (countError != nullptr) {
        if (!r.errored || r.error != countError)
            violation(c, r, std::string("expected the error \"") + countError + "\"");
        return;
    }
    if (r.errored) {
        if (!isModuleError(r.error, c.interruptAfter >= 0))
            violation(c, r, "an error text that is not the module's");
        return;
    }
    const mxArray* out = r.out;
    const mxArray* xi = c.in[0];
    const size_t rows = xi->dims[0];
    size_t cols = 1;
    for (size_t k = 1; k < xi->dims.size(); ++k)
        cols *= xi->dims[k];
    if (out == nullptr)
        violation(c, r, "no result stored");
    if (out->cls != Cls::Double || out->sparse || !out->im.empty() || out->dims.size() != 2 || out->dims[0] != rows ||
        out->dims[1] != cols || out->raw.size() != rows * cols * sizeof(double))
        violation(c, r, "a result that is not a real double array of rows(xi) x the product of its other dims");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBytes b{data, size, 0};
    const Call c = readCall(b);
    if (std::getenv("RAVLO_FUZZ_DESCRIBE") != nullptr)
        printCall(c);
    host::interruptAfter(c.interruptAfter);
    const host::Result r = host::callEntry(mexFunction, c.nlhs, c.in);
    checkCall(c, r);
    host::reset();
    return 0;
}
