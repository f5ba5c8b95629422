// Fuzz target: one call of ravlo_kde's mexFunction through the test host per
// input, the entry's sources and the core linked in. Every call must end
// with results of the promised shapes and ranges, or with one of the
// module's own error identifiers and a text of that error's kind; stop
// once told that Ctrl-C was pressed; free what it allocated on every way
// out; read no array as what it is not; and warn never. A call whose weights are all 1 gives the bits of the same call
// without them. The host has 1 MiB to give a block and 16 KiB for an
// array (2048 doubles): past that the call ends with its "Out of memory.",
// as a real host's would, so that the sizes users may ask for (NumPoints up
// to 2^31-1) reach the entry without the fuzzer itself running out of
// memory, and every call that runs ends well within the timeout (127,000
// quantiles take 97 s under the sanitizers, 2.6 s in the release build).
//
// Input: fuzz_call.h, with up to four outputs and thirteen inputs, and three
// classes of this target's own:
//   17  a word: byte k picks kWords[k % count], byte f its form: f % 4:
//       0 as it is, 1 in capitals, 2 in small letters, 3 its first
//       1 + (f / 4) % length characters (a prefix); f >= 224 as a column
//   18  a scalar: byte k picks kNumbers[k % count], byte c its class from
//       kScalarClasses
//   19  as many values as input 1 has (weights): byte s, s % 5: 0 its
//       shape, 1 its dims reversed, 2 a column, 3 one value fewer, 4 one
//       more; byte c the class, c % 4: double, single, logical, uint8; then
//       the values, as fuzz_call.h reads them for that class
//
// With RAVLO_FUZZ_DESCRIBE set in the environment each input is printed as
// the call it describes; a violation prints it too, then aborts.
#include <algorithm>
#include <cctype>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "fuzz_call.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

const char* const kName = "ravlo_kde";

// ------------------------------------------------------------ the input

// The options' names and text values, and near misses: the empty text, one
// letter two names begin with, names one letter too long or short, and a
// name longer than the module reads.
const char* const kWords[] = {
    "Bandwidth",  "Function", "Normalize", "NumPoints",
    "Support",    "Weights",  "pdf",       "cdf",
    "icdf",       "survivor", "cumhazard", "unbounded",
    "positive",   "normal",   "silverman", "sj",
    "ucv",        "",         "N",         "s",
    "c",          "u",        "Supports",  "Weight",
    "NumPointsX", "icdfx",    "sjx",       "AnOptionNameLongerThanAnyTheModuleReads",
};
const int kWordCount = sizeof kWords / sizeof kWords[0];

// Counts and probabilities at the edges of what the options take: the ends
// of the 32-bit ranges, non-integers, the default count, large counts, and
// the doubles next to 0 and 1.
const double kNumbers[] = {
    2147483647,
    2147483648,
    4294967295,
    4294967296,
    2.5,
    1.5,
    100,
    1e5,
    1e7,
    2,
    1,
    0,
    -0.5,
    0.25,
    0.75,
    1 + DBL_EPSILON,
    1 - DBL_EPSILON / 2,
    DBL_EPSILON / 2,
    -DBL_EPSILON / 2,
    4.9406564584124654e-324,
    65535,
    127,
};
const int kNumberCount = sizeof kNumbers / sizeof kNumbers[0];
const Cls kScalarClasses[] = {Cls::Double, Cls::Single, Cls::Int32, Cls::Logical, Cls::UInt64, Cls::Int8};

const mxArray* readWord(FuzzBytes& b)
{
    const std::string word = kWords[takeByte(b) % kWordCount];
    const int form = takeByte(b);
    std::string t = word;
    if (form % 4 == 1 || form % 4 == 2)
        for (char& ch : t)
            ch = form % 4 == 1 ? static_cast<char>(std::toupper(ch)) : static_cast<char>(std::tolower(ch));
    if (form % 4 == 3 && !t.empty())
        t = t.substr(0, 1 + (form / 4) % t.size());
    std::vector<double> codes(t.begin(), t.end());
    std::vector<size_t> dims = {t.empty() ? 0u : 1u, t.size()};
    if (form >= 224)
        std::swap(dims[0], dims[1]);
    return host::ofClass(Cls::Char, codes, dims);
}

const mxArray* readScalar(FuzzBytes& b)
{
    const double v = kNumbers[takeByte(b) % kNumberCount];
    return host::ofClass(kScalarClasses[takeByte(b) % (sizeof kScalarClasses / sizeof kScalarClasses[0])], {v});
}

const mxArray* readLikeSample(FuzzBytes& b, const std::vector<const mxArray*>& before)
{
    std::vector<size_t> dims = before.empty() ? std::vector<size_t>{1, 1} : before[0]->dims;
    size_t n = 1;
    for (size_t d : dims)
        n *= d;
    switch (takeByte(b) % 5) {
    case 0: break;
    case 1: std::reverse(dims.begin(), dims.end()); break;
    case 2: dims = {n, 1}; break;
    case 3: dims = {1, n > 0 ? n - 1 : 0}; break;
    default: dims = {1, n + 1}; break;
    }
    n = 1;
    for (size_t d : dims)
        n *= d;
    const int cls = takeByte(b) % 4;
    std::vector<double> v(n);
    for (double& w : v) {
        w = takeValue(b);
        w = cls == 1 ? toSingle(w) : cls == 2 ? (w != 0) : cls == 3 ? truncatedInto<uint8_t>(w) : w;
    }
    const Cls classes[] = {Cls::Double, Cls::Single, Cls::Logical, Cls::UInt8};
    return host::ofClass(classes[cls], v, dims);
}

const mxArray* readExtra(int cls, FuzzBytes& b, const std::vector<const mxArray*>& before)
{
    return cls == 17 ? readWord(b) : cls == 18 ? readScalar(b) : readLikeSample(b, before);
}

const CallFormat kFormat = {5, 14, readExtra};

// ------------------------------------------------------------ error texts

// Each identifier the module raises, and how its text begins.
struct ModuleError {
    const char* id;
    const char* begins;
};

// clang-format off
const ModuleError kErrors[] = {
    {"ravlo:badSample", "Input 1 (the sample x) "},
    {"ravlo:sampleOutsideSupport", "Input 1 (the sample x) holds "},
    {"ravlo:openSideReach", "Input 1 (the sample x): x("},
    {"ravlo:badPoints", "Input 2 (the points xi) "},
    {"ravlo:badOptionName", "Input "},
    {"ravlo:ambiguousOption", "Option name '"},
    {"ravlo:unknownOption", "Option name '"},
    {"ravlo:missingValue", "Option '"},
    {"ravlo:repeatedOption", "Option '"},
    {"ravlo:badFunction", "Option 'Function'"},
    {"ravlo:badSupport", "Option 'Support'"},
    {"ravlo:badBandwidth", "Option 'Bandwidth'"},
    {"ravlo:noWeightedForm", "Option 'Bandwidth': the rule '"},
    {"ravlo:badWeights", "Option 'Weights'"},
    {"ravlo:badNormalize", "Option 'Normalize'"},
    {"ravlo:badNumPoints", "Option 'NumPoints'"},
    {"ravlo:narrowSupport", "The 'Support' ["},
    {"ravlo:wideSupport", "The 'Support' ["},
    {"ravlo:badMass", "The estimate's integral over the 'Support' is "},
    {"ravlo:unresolvable", "The bandwidth h = "},
    {"ravlo:tolerance", "Required tolerance not reached in f() to calculate the CDF!"},
    {"ravlo:spanOverflow", "Option 'Function' 'icdf': the estimate spreads "},
};
// clang-format on

bool isModuleError(const host::Result& r, bool ctrlC)
{
    if (r.errorId == "ravlo:interrupted")
        return ctrlC && r.error == "Interrupted by the user (Ctrl-C)!";
    for (const ModuleError& e : kErrors)
        if (r.errorId == e.id)
            return r.error.compare(0, std::strlen(e.begins), e.begins) == 0;
    return false;
}

// ------------------------------------------------ the options, read again

// The options of a call that succeeded, read here on their own: the names
// by case-blind unique prefix (a call that succeeded has no other kind).
struct Options {
    int function = 0; // as the names below
    double lb = -INFINITY, ub = INFINITY;
    bool normalize = true;
    double h = NAN; // given; NaN: a rule's
    size_t numPoints = 100;
    int weightsAt = -1; // the input index of the weights' value
};

const char* const kOptionNames[] = {"bandwidth", "function", "normalize", "numpoints", "support", "weights"};
const char* const kFunctions[] = {"pdf", "cdf", "icdf", "survivor", "cumhazard"};
enum { Pdf, Cdf, Icdf, Survivor, Cumhazard };

std::string lowerText(const mxArray* a)
{
    std::string t;
    for (double v : a->re)
        t += static_cast<char>(std::tolower(static_cast<int>(v)));
    return t;
}

int matchName(const std::string& t, const char* const* names, int count)
{
    int found = -1;
    for (int k = 0; k < count; ++k) {
        if (t == names[k])
            return k;
        if (std::strncmp(names[k], t.c_str(), t.size()) == 0)
            found = k;
    }
    return found;
}

bool pointsGiven(const Call& c) { return c.in.size() > 1 && c.in[1]->cls != Cls::Char; }

Options optionsOf(const Call& c)
{
    Options o;
    for (size_t i = pointsGiven(c) ? 2 : 1; i + 1 < c.in.size(); i += 2) {
        const mxArray* v = c.in[i + 1];
        switch (matchName(lowerText(c.in[i]), kOptionNames, 6)) {
        case 0:
            if (v->cls != Cls::Char)
                o.h = v->re[0];
            break;
        case 1: o.function = matchName(lowerText(v), kFunctions, 5); break;
        case 2: o.normalize = v->re[0] != 0; break;
        case 3: o.numPoints = static_cast<size_t>(v->re[0]); break;
        case 4:
            if (v->cls == Cls::Char) {
                o.lb = lowerText(v)[0] == 'p' ? 0 : -INFINITY;
            } else {
                o.lb = v->re[0];
                o.ub = v->re[1];
            }
            break;
        default: o.weightsAt = static_cast<int>(i + 1); break;
        }
    }
    return o;
}

// ------------------------------------------------------------- the checks

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

std::vector<size_t> twoDims(const mxArray* a)
{
    size_t cols = 1;
    for (size_t k = 1; k < a->dims.size(); ++k)
        cols *= a->dims[k];
    return {a->dims[0], cols};
}

bool isRealDouble(const mxArray* a, const std::vector<size_t>& dims)
{
    size_t n = 1;
    for (size_t d : dims)
        n *= d;
    return a != nullptr && a->cls == Cls::Double && !a->sparse && a->im.empty() && a->dims == dims &&
           a->raw.size() == n * sizeof(double);
}

// The points: the given ones as doubles, or the default grid: m points from
// below the lowest sample value to above the highest, increasing, finite and
// inside the support; for quantiles the probabilities k / (m + 1).
void checkPoints(const Call& c, const host::Result& r, const Options& o, const std::vector<double>& xi)
{
    if (pointsGiven(c)) {
        const std::vector<double>& given = c.in[1]->re;
        for (size_t k = 0; k < xi.size(); ++k)
            if (!sameBits(xi[k], given[k]))
                violation(kName, c, r, "points xi that are not the given ones");
        return;
    }
    const size_t m = xi.size();
    if (o.function == Icdf) {
        for (size_t k = 0; k < m; ++k)
            if (xi[k] != static_cast<double>(k + 1) / static_cast<double>(m + 1))
                violation(kName, c, r, "default probabilities that are not k / (m + 1)");
        return;
    }
    const std::vector<double>& x = c.in[0]->re;
    const double lo = *std::min_element(x.begin(), x.end()), hi = *std::max_element(x.begin(), x.end());
    for (size_t k = 0; k < m; ++k)
        if (!std::isfinite(xi[k]) || xi[k] < o.lb || xi[k] > o.ub || (k > 0 && xi[k] < xi[k - 1]))
            violation(kName, c, r, "a default grid that is not finite, increasing and inside the support");
    if (!(xi[0] <= lo && xi[m - 1] >= hi))
        violation(kName, c, r, "a default grid that does not cover the sample");
}

// "f(xi) = v at k", for messages.
std::string at(const std::vector<double>& xi, const std::vector<double>& f, size_t k)
{
    char text[120];
    std::snprintf(text, sizeof text, "f(%.17g) = %.17g at %zu", xi[k], f[k], k + 1);
    return text;
}

// The values: a density is >= 0, a normalised distribution or survivor
// function in [0, 1], a cumulative hazard >= 0; each NaN exactly where its
// point is. (Bounded without normalisation they are ravlo's and may leave
// those ranges.) A quantile of a p in [0, 1] is finite and inside the
// support, non-decreasing in p, and the same for the same p; NaN for any
// other p.
void checkValues(const Call& c, const host::Result& r, const Options& o, const std::vector<double>& xi,
                 const std::vector<double>& f)
{
    const bool bounded = o.lb > -INFINITY || o.ub < INFINITY;
    if (o.function == Icdf) {
        std::vector<std::pair<double, double>> pq;
        for (size_t k = 0; k < f.size(); ++k) {
            if (!(xi[k] >= 0 && xi[k] <= 1)) {
                if (!std::isnan(f[k]))
                    violation(kName, c, r, "a quantile of a probability outside [0, 1] that is not NaN");
                continue;
            }
            // p = 0 and 1 give the data's reach on an open side, kPdfReach
            // bandwidths out, which may overflow: the only infinities.
            const bool reach = (xi[k] == 0 && f[k] == -INFINITY && o.lb == -INFINITY) ||
                               (xi[k] == 1 && f[k] == INFINITY && o.ub == INFINITY);
            if (!(std::isfinite(f[k]) || reach) || f[k] < o.lb || f[k] > o.ub)
                violation(kName, c, r, "a quantile that is not finite or not inside the support: " + at(xi, f, k));
            pq.emplace_back(xi[k], f[k]);
        }
        std::sort(pq.begin(), pq.end());
        for (size_t k = 1; k < pq.size(); ++k)
            if (pq[k].second < pq[k - 1].second || (pq[k].first == pq[k - 1].first && pq[k].second != pq[k - 1].second))
                violation(kName, c, r, "quantiles that decrease in p, or differ for the same p");
        return;
    }
    if (bounded && !o.normalize) {
        // ravlo's values: a density >= 0, and 0 at a NaN point.
        for (size_t k = 0; k < f.size() && o.function == Pdf; ++k)
            if (!(f[k] >= 0))
                violation(kName, c, r, "a density that is negative or NaN: " + at(xi, f, k));
        return;
    }
    const double top = o.function == Cdf || o.function == Survivor ? 1 : INFINITY;
    for (size_t k = 0; k < f.size(); ++k) {
        if (std::isnan(xi[k]) != std::isnan(f[k]))
            violation(kName, c, r,
                      "a NaN value at a point that is not NaN, or a number at a NaN point: " + at(xi, f, k));
        if (!std::isnan(f[k]) && !(f[k] >= 0 && f[k] <= top))
            violation(kName, c, r, "a value outside the function's range: " + at(xi, f, k));
    }
}

// The same call without the weights (all of them 1) gives the same bits.
void checkUnitWeights(const Call& c, const host::Result& r, const Options& o)
{
    if (o.weightsAt < 0 || c.nlhs == 0)
        return;
    for (double w : c.in[o.weightsAt]->re)
        if (w != 1)
            return;
    Call plain = c;
    plain.in.erase(plain.in.begin() + o.weightsAt - 1, plain.in.begin() + o.weightsAt + 1);
    plain.nlhs = 3;
    plain.interruptAfter = -1;
    host::interruptAfter(-1);
    const host::Result rp = host::callEntry(mexFunction, plain.nlhs, plain.in);
    if (rp.errored)
        violation(kName, plain, rp, "refused without the weights, all 1, that it took");
    const std::vector<double> f = host::doubles(r.out), fp = host::doubles(rp.outs[0]);
    for (size_t k = 0; k < f.size(); ++k)
        if (!sameBits(f[k], fp[k]))
            violation(kName, plain, rp, "weights all 1 do not give the unweighted bits");
    if (c.nlhs == 3 && !sameBits(host::doubles(r.outs[2])[0], host::doubles(rp.outs[2])[0]))
        violation(kName, plain, rp, "weights all 1 do not give the unweighted bandwidth");
}

// Whether v is 0 or of a magnitude in [2^-900, 2^900]: it and 2^-7 times
// it are exact, and so are the products and quotients of a few such.
bool scalable(double v) { return v == 0 || (std::fabs(v) >= 0x1p-900 && std::fabs(v) <= 0x1p900); }

// An input's values times 2^-7, as a double array of its shape; null where
// one of them is not scalable (NaN and the infinities allowed where ends is).
const mxArray* scaled(const mxArray* a, bool ends)
{
    std::vector<double> v = a->re;
    for (double& e : v) {
        if (!(scalable(e) || (ends && !std::isfinite(e))))
            return nullptr;
        e *= 0x1p-7;
    }
    return host::real(v, a->dims);
}

// The same call with the sample, the points (not probabilities), the
// support's finite ends and a given bandwidth times 2^-7: the estimate is the same function of
// (x - X) / h, so the density comes out times 2^7, the quantiles and points
// times 2^-7, and the rest the same, bit for bit (where the original values
// are normal doubles). It may be refused only for a reach that scaling
// cannot change.
void checkScaling(const Call& c, const host::Result& r, const Options& o)
{
    if (c.nlhs == 0)
        return;
    // Weights far below the largest give a rule's variance terms that may
    // be subnormal, and round differently at another scale.
    if (o.weightsAt >= 0) {
        const std::vector<double>& w = c.in[o.weightsAt]->re;
        const double largest = *std::max_element(w.begin(), w.end());
        for (double v : w)
            if (v != 0 && v < largest * 0x1p-200)
                return;
    }
    Call s = c;
    s.nlhs = 3;
    s.interruptAfter = -1;
    s.in[0] = scaled(c.in[0], false);
    if (s.in[0] == nullptr)
        return;
    if (pointsGiven(c) && o.function != Icdf && (s.in[1] = scaled(c.in[1], true)) == nullptr)
        return;
    for (size_t i = pointsGiven(c) ? 2 : 1; i + 1 < c.in.size(); i += 2) {
        const int k = matchName(lowerText(c.in[i]), kOptionNames, 6);
        if ((k == 0 || k == 4) && c.in[i + 1]->cls != Cls::Char &&
            (s.in[i + 1] = scaled(c.in[i + 1], k == 4)) == nullptr)
            return;
    }
    host::interruptAfter(-1);
    const host::Result rs = host::callEntry(mexFunction, s.nlhs, s.in);
    if (rs.errored)
        violation(kName, s, rs, "the call scaled by 2^-7 refused where the call was not");
    const std::vector<double> f = host::doubles(r.out), fs = host::doubles(rs.outs[0]);
    const double by = o.function == Pdf ? 0x1p7 : o.function == Icdf ? 0x1p-7 : 1;
    // (A density that underflowed to 0, in its sum or in the division by
    // n h, may come out times 2^7 as a subnormal.)
    for (size_t k = 0; k < f.size(); ++k) {
        const bool underflowed = f[k] == 0 && by > 1 && std::fabs(fs[k]) < DBL_MIN;
        if ((f[k] == 0 || std::fabs(f[k]) >= DBL_MIN) && std::fabs(f[k]) <= 0x1p1000 && !underflowed &&
            !sameBits(fs[k], f[k] * by))
            violation(kName, s, rs, "the call scaled by 2^-7 does not give the estimate scaled: " + at(f, fs, k));
    }
    if (c.nlhs > 1 && !pointsGiven(c)) {
        const std::vector<double> xi = host::doubles(r.outs[1]), xs = host::doubles(rs.outs[1]);
        const double xiBy = o.function == Icdf ? 1 : 0x1p-7;
        for (size_t k = 0; k < xi.size(); ++k)
            if (!sameBits(xs[k], xi[k] * xiBy))
                violation(kName, s, rs, "the call scaled by 2^-7 does not give the grid scaled");
    }
}

void checkCall(const Call& c, const host::Result& r)
{
    const char* countError = c.nlhs > 3 ? "Too many output arguments (at most three: [f, xi, h])!" : nullptr;
    if (!r.warnings.empty())
        violation(kName, c, r, "a warning");
    if (!passesTheCommonChecks(kName, c, r, countError)) {
        if (countError != nullptr && !c.in.empty() && !r.outOfMemory && r.errorId != "ravlo:tooManyOutputs")
            violation(kName, c, r, "too many outputs refused under another identifier");
        return;
    }
    // Once the host has answered that Ctrl-C was pressed, the call stops.
    if (c.interruptAfter >= 0 && r.interruptPolls > c.interruptAfter && r.errorId != "ravlo:interrupted")
        violation(kName, c, r, "Ctrl-C seen, and the call went on");
    if (r.errored) {
        if (!isModuleError(r, c.interruptAfter >= 0))
            violation(kName, c, r, "an error that is not the module's: " + r.errorId);
        return;
    }
    const Options o = optionsOf(c);
    const std::vector<size_t> dims = pointsGiven(c) ? twoDims(c.in[1]) : std::vector<size_t>{1, o.numPoints};
    std::vector<double> xi, f;
    if (c.nlhs == 0) {
        // The plot: the estimate drawn as plot(ax, xi, f), each a row.
        if (r.out != nullptr)
            violation(kName, c, r, "a result stored where none was asked for");
        const host::HostCall* drawn = nullptr;
        for (const host::HostCall& hc : r.hostCalls)
            if (drawn == nullptr && hc.name == "plot")
                drawn = &hc;
        if (r.hostCalls.empty() || r.hostCalls[0].name != "newplot" || drawn == nullptr || drawn->args.size() != 3 ||
            drawn->args[1].values.size() != dims[0] * dims[1] || drawn->args[2].values.size() != dims[0] * dims[1])
            violation(kName, c, r, "a plot that is not of the estimate at every point");
        xi = drawn->args[1].values;
        f = drawn->args[2].values;
    } else {
        if (!r.hostCalls.empty())
            violation(kName, c, r, "a call of the host's functions where no plot was asked for");
        if (!isRealDouble(r.outs[0], dims) || (c.nlhs > 1 && !isRealDouble(r.outs[1], dims)) ||
            (c.nlhs > 2 && !isRealDouble(r.outs[2], {1, 1})))
            violation(kName, c, r, "results not of the promised shapes");
        f = host::doubles(r.outs[0]);
        xi = c.nlhs > 1 ? host::doubles(r.outs[1]) : std::vector<double>();
        if (c.nlhs > 2) {
            const double h = host::doubles(r.outs[2])[0];
            if (std::isnan(o.h) ? !(h > 0 && h < INFINITY) : !sameBits(h, o.h))
                violation(kName, c, r, "a bandwidth h that is not the given one, or not positive and finite");
        }
    }
    if (xi.empty() && pointsGiven(c))
        xi = c.in[1]->re;
    if (!xi.empty()) {
        checkPoints(c, r, o, xi);
        checkValues(c, r, o, xi, f);
    }
    checkUnitWeights(c, r, o);
    checkScaling(c, r, o);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool limited = (host::limitAllocations(1 << 20, 1 << 14), true);
    (void)limited;
    return fuzzOneCall(kName, mexFunction, data, size, checkCall, kFormat);
}
