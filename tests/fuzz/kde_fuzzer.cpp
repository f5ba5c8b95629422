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
#include "mex/kde_options.h"

extern "C" void mexFunction(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[]);

namespace {

const char* const kName = "ravlo_kde";

// ------------------------------------------------------------ the input

// The options' names (in the order of the alphabet) and text values, from
// the module's option table, then near misses: the empty text, one letter
// two names begin with, names one letter too long or short, and a name
// longer than the module reads.
const char* const kNearMisses[] = {
    "",
    "N",
    "s",
    "c",
    "u",
    "Supports",
    "Weight",
    "NumPointsX",
    "icdfx",
    "sjx",
    "AnOptionNameLongerThanAnyTheModuleReads",
};

std::vector<std::string> wordsOf()
{
    std::vector<std::string> words, names;
    for (const KdeOptionRow& row : kKdeOptions)
        names.push_back(row.name);
    std::sort(names.begin(), names.end());
    words = names;
    for (const KdeOptionRow& row : kKdeOptions)
        for (int k = 0; row.values != nullptr && k < row.values->count; ++k)
            if (std::find(words.begin(), words.end(), row.values->names[k]) == words.end())
                words.push_back(row.values->names[k]);
    words.insert(words.end(), std::begin(kNearMisses), std::end(kNearMisses));
    return words;
}
const std::vector<std::string> kWords = wordsOf();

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
    const std::string word = kWords[takeByte(b) % kWords.size()];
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

// Each identifier the module raises, and how its text begins; besides
// these, each option's (kKdeOptions), whose texts begin with its name.
struct ModuleError {
    const char* id;
    const char* begins;
};

// clang-format off
const ModuleError kErrors[] = {
    {"ravlo:badSample", "Input 1 (the sample x) "},
    {"ravlo:sampleOutsideSupport", "Input 1 (the sample x) holds "},
    {"ravlo:badPoints", "Input 2 (the points xi) "},
    {"ravlo:badOptionName", "Input "},
    {"ravlo:ambiguousOption", "Option name '"},
    {"ravlo:unknownOption", "Option name '"},
    {"ravlo:missingValue", "Option '"},
    {"ravlo:repeatedOption", "Option '"},
    {"ravlo:noWeightedForm", "Option 'Bandwidth': the rule '"},
    {"ravlo:narrowSupport", "The 'Support' ["},
    {"ravlo:badMass", "The estimate's integral over the 'Support' is "},
    {"ravlo:unresolvable", "The bandwidth h = "},
    {"ravlo:tolerance", "Required tolerance not reached in f() to calculate the CDF!"},
    {"ravlo:spanOverflow", "The sample spreads over too many bandwidths "},
    {"ravlo:logOnBound", "Option 'BoundaryCorrection' 'log': the sample value "},
    {"ravlo:badSummary", "Input 1 is not a summary of ravlo_kde: "},
    {"ravlo:tooManyOutputs", "Option 'Summary' gives one output, the summary S!"},
    {"ravlo:tooManyOutputs", "Merging summaries gives one output, the summary S!"},
};
// clang-format on

bool isModuleError(const host::Result& r, bool ctrlC)
{
    if (r.errorId == "ravlo:interrupted")
        return ctrlC && r.error == "Interrupted by the user (Ctrl-C)!";
    for (const ModuleError& e : kErrors)
        if (r.errorId == e.id && r.error.compare(0, std::strlen(e.begins), e.begins) == 0)
            return true;
    for (const KdeOptionRow& row : kKdeOptions)
        if (r.errorId == row.id)
            return r.error.rfind(std::string("Option '") + row.name + "'", 0) == 0;
    return false;
}

// ------------------------------------------------ the options, read again

// The options of a call that succeeded, read here on their own: the names
// by case-blind unique prefix (a call that succeeded has no other kind).
struct Options {
    KdeFunction function = KdePdf;
    double lb = -INFINITY, ub = INFINITY;
    bool normalize = true;
    double h = NAN; // given; NaN: a rule's
    size_t numPoints = 100;
    bool numPointsGiven = false;
    int weightsAt = -1; // the input index of the weights' value
    // Another kernel, or a boundary method (which only a bounded support
    // uses): the quantiles then come from a bisection over the doubles,
    // whose path depends on the scale; with the log transform, every value
    // does (log(x / 2^7) is not log(x) less a power of two).
    bool otherKernel = false;
    bool boundaryMethod = false;
    bool logTransform = false;
    bool summary = false; // 'Summary': the result is the sample's summary, a struct
};

std::string lowerText(const mxArray* a)
{
    std::string t;
    for (double v : a->re)
        t += static_cast<char>(std::tolower(static_cast<int>(v)));
    return t;
}

std::string lower(std::string t)
{
    for (char& ch : t)
        ch = static_cast<char>(std::tolower(ch));
    return t;
}

// The name t (in small letters) is the whole of or the start of.
int matchName(const std::string& t, const std::vector<std::string>& names)
{
    int found = -1;
    for (size_t k = 0; k < names.size(); ++k) {
        if (t == names[k])
            return static_cast<int>(k);
        if (names[k].compare(0, t.size(), t) == 0)
            found = static_cast<int>(k);
    }
    return found;
}

std::vector<std::string> lowerNames(const KdeNames& values)
{
    std::vector<std::string> names;
    for (int k = 0; k < values.count; ++k)
        names.push_back(lower(values.names[k]));
    return names;
}

std::vector<std::string> optionNames()
{
    std::vector<std::string> names;
    for (const KdeOptionRow& row : kKdeOptions)
        names.push_back(lower(row.name));
    return names;
}

// The option named by the name input a (of a call that succeeded).
KdeOption optionOf(const mxArray* a)
{
    static const std::vector<std::string> names = optionNames();
    return static_cast<KdeOption>(matchName(lowerText(a), names));
}

bool pointsGiven(const Call& c) { return c.in.size() > 1 && c.in[1]->cls != Cls::Char; }

Options optionsOf(const Call& c)
{
    static const std::vector<std::string> functions = lowerNames(kKdeFunctions);
    Options o;
    for (size_t i = pointsGiven(c) ? 2 : 1; i + 1 < c.in.size(); i += 2) {
        const mxArray* v = c.in[i + 1];
        switch (optionOf(c.in[i])) {
        case KdeOptBandwidth:
            if (v->cls != Cls::Char)
                o.h = v->re[0];
            break;
        case KdeOptFunction: o.function = static_cast<KdeFunction>(matchName(lowerText(v), functions)); break;
        case KdeOptNormalize: o.normalize = v->re[0] != 0; break;
        case KdeOptNumPoints:
            o.numPoints = static_cast<size_t>(v->re[0]);
            o.numPointsGiven = true;
            break;
        case KdeOptSupport:
            if (v->cls == Cls::Char) {
                o.lb = lowerText(v)[0] == 'p' ? 0 : -INFINITY;
            } else {
                o.lb = v->re[0];
                o.ub = v->re[1];
            }
            break;
        case KdeOptKernel: o.otherKernel = lowerText(v)[0] != 'n'; break;
        case KdeOptBoundaryCorrection:
            o.boundaryMethod = lowerText(v)[0] != 'l' || lowerText(v)[1] == 'o';
            o.logTransform = lowerText(v)[1] == 'o';
            break;
        case KdeOptCensoring: break;
        case KdeOptPlotFcn: break;
        case KdeOptWeights: o.weightsAt = static_cast<int>(i + 1); break;
        case KdeOptTolerance: break; // the fast engine serves no sample as small as the fuzzer's
        case KdeOptSummary: o.summary = true; break;
        case KdeOptScale: break;
        case KdeOptionCount: break;
        }
    }
    return o;
}

// ------------------------------------------------------------- the checks

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The points' shape, every dimension of it: the results take it whole.
std::vector<size_t> shapeOf(const mxArray* a) { return a->dims; }

size_t countOf(const std::vector<size_t>& dims)
{
    size_t n = 1;
    for (size_t d : dims)
        n *= d;
    return n;
}

bool isRealDouble(const mxArray* a, const std::vector<size_t>& dims)
{
    const size_t n = countOf(dims);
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
    if (o.function == KdeIcdf) {
        for (size_t k = 0; k < m; ++k)
            if (xi[k] != static_cast<double>(k + 1) / static_cast<double>(m + 1))
                violation(kName, c, r, "default probabilities that are not k / (m + 1)");
        return;
    }
    // The sample's values but its NaNs, which the estimate leaves out.
    double lo = INFINITY, hi = -INFINITY;
    for (double v : c.in[0]->re)
        if (!std::isnan(v)) {
            lo = std::fmin(lo, v);
            hi = std::fmax(hi, v);
        }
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

// The same call's distribution function at the largest double.
double cdfAtLargest(const Call& c)
{
    Call d = c;
    d.nlhs = 1;
    d.interruptAfter = -1;
    if (pointsGiven(c))
        d.in[1] = host::real({DBL_MAX});
    else
        d.in.insert(d.in.begin() + 1, host::real({DBL_MAX}));
    for (size_t i = 2; i + 1 < d.in.size(); i += 2)
        if (optionOf(d.in[i]) == KdeOptFunction)
            d.in[i + 1] = host::text("cdf");
    host::interruptAfter(-1);
    const host::Result rd = host::callEntry(mexFunction, d.nlhs, d.in);
    if (rd.errored)
        violation(kName, d, rd, "its distribution function refused where its quantiles were not");
    return host::doubles(rd.outs[0])[0];
}

// The values: a density is >= 0, a normalised distribution or survivor
// function in [0, 1], a cumulative hazard >= 0; each NaN exactly where its
// point is. (Bounded without normalisation they are ravlo's and may leave
// those ranges.) A quantile of a p in [0, 1] is finite and inside the
// support, non-decreasing in p, and the same for the same p; NaN for any
// other p. Unbounded, a p that the distribution function reaches only
// beyond the largest double has p = 1's end, which may be Inf.
void checkValues(const Call& c, const host::Result& r, const Options& o, const std::vector<double>& xi,
                 const std::vector<double>& f)
{
    const bool bounded = o.lb > -INFINITY || o.ub < INFINITY;
    if (o.function == KdeIcdf) {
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
            // Unnormalised on a bounded support, a p above the mass has no
            // quantile: NaN, and so for every larger p (checked below).
            const bool pastMass = bounded && !o.normalize && xi[k] > 0 && std::isnan(f[k]);
            const bool pastDoubles = !bounded && !o.otherKernel && f[k] == INFINITY && xi[k] > 0 &&
                                     cdfAtLargest(c) < xi[k];
            if (!(std::isfinite(f[k]) || reach || pastMass || pastDoubles) || f[k] < o.lb || f[k] > o.ub)
                violation(kName, c, r, "a quantile that is not finite or not inside the support: " + at(xi, f, k));
            pq.emplace_back(xi[k], f[k]);
        }
        std::sort(pq.begin(), pq.end());
        for (size_t k = 1; k < pq.size(); ++k) {
            const bool none = std::isnan(pq[k].second), noneBefore = std::isnan(pq[k - 1].second);
            if (noneBefore ? !none : (!none && pq[k].second < pq[k - 1].second))
                violation(kName, c, r, "quantiles that decrease in p, or a quantile above a p that has none");
            if (pq[k].first == pq[k - 1].first && !(pq[k].second == pq[k - 1].second || (none && noneBefore)))
                violation(kName, c, r, "quantiles that differ for the same p");
        }
        return;
    }
    if (bounded && !o.normalize) {
        // ravlo's values: a density >= 0, and 0 at a NaN point.
        for (size_t k = 0; k < f.size() && o.function == KdePdf; ++k)
            if (!(f[k] >= 0))
                violation(kName, c, r, "a density that is negative or NaN: " + at(xi, f, k));
        return;
    }
    const double top = o.function == KdeCdf || o.function == KdeSurvivor ? 1 : INFINITY;
    for (size_t k = 0; k < f.size(); ++k) {
        if (std::isnan(xi[k]) != std::isnan(f[k]))
            violation(kName, c, r,
                      "a NaN value at a point that is not NaN, or a number at a NaN point: " + at(xi, f, k));
        if (!std::isnan(f[k]) && !(f[k] >= 0 && f[k] <= top))
            violation(kName, c, r, "a value outside the function's range: " + at(xi, f, k));
    }
}

// A sample of two variables: n > 1 rows and two columns.
// (Trailing dimensions of 1 are no dimensions: a 3x2x1 array is 3x2.)
bool ofTwo(const Call& c)
{
    const std::vector<size_t>& d = c.in[0]->dims;
    size_t beyond = 1;
    for (size_t k = 2; k < d.size(); ++k)
        beyond *= d[k];
    return d.size() >= 2 && d[0] > 1 && d[1] == 2 && beyond == 1;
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
    const bool bounded = o.lb > -INFINITY || o.ub < INFINITY;
    const bool bisected = o.function == KdeIcdf && (o.otherKernel || (bounded && o.boundaryMethod));
    if (c.nlhs == 0 || bisected || (bounded && o.logTransform))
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
    if (pointsGiven(c) && o.function != KdeIcdf && (s.in[1] = scaled(c.in[1], true)) == nullptr)
        return;
    for (size_t i = pointsGiven(c) ? 2 : 1; i + 1 < c.in.size(); i += 2) {
        const KdeOption k = optionOf(c.in[i]);
        if ((k == KdeOptBandwidth || k == KdeOptSupport) && c.in[i + 1]->cls != Cls::Char &&
            (s.in[i + 1] = scaled(c.in[i + 1], k == KdeOptSupport)) == nullptr)
            return;
    }
    host::interruptAfter(-1);
    const host::Result rs = host::callEntry(mexFunction, s.nlhs, s.in);
    if (rs.errored)
        violation(kName, s, rs, "the call scaled by 2^-7 refused where the call was not");
    const std::vector<double> f = host::doubles(r.out), fs = host::doubles(rs.outs[0]);
    // (Two variables: the density of a point of the plane, times 2^14.)
    const double by = o.function == KdePdf ? (ofTwo(c) ? 0x1p14 : 0x1p7) : o.function == KdeIcdf ? 0x1p-7 : 1;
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
        const double xiBy = o.function == KdeIcdf ? 1 : 0x1p-7;
        for (size_t k = 0; k < xi.size(); ++k)
            if (!sameBits(xs[k], xi[k] * xiBy))
                violation(kName, s, rs, "the call scaled by 2^-7 does not give the grid scaled");
    }
}

// Two variables: the picture drawn by one of its functions on newplot's
// axes; or f a column of one value per point (the given rows, or k x k),
// xi those points in two columns (empty points of any shape none), h two positive finite bandwidths; a
// density >= 0 and a distribution function in [0, 1], NaN where a
// coordinate of its point is (unbounded, or normalised).
void checkTwo(const Call& c, const host::Result& r, const Options& o)
{
    if (c.nlhs == 0) {
        bool drawn = false;
        for (const host::HostCall& hc : r.hostCalls)
            drawn = drawn || hc.name == "surf" || hc.name == "contour" || hc.name == "plot3" || hc.name == "surfc";
        if (r.out != nullptr || r.hostCalls.empty() || r.hostCalls[0].name != "newplot" || !drawn)
            violation(kName, c, r, "two variables drawn by none of their functions");
        return;
    }
    if (!r.hostCalls.empty())
        violation(kName, c, r, "a call of the host's functions where no plot was asked for");
    const size_t k = o.numPointsGiven ? o.numPoints : 30;
    const size_t m = pointsGiven(c) ? (c.in[1]->re.empty() ? 0 : c.in[1]->dims[0]) : k * k;
    if (!isRealDouble(r.outs[0], {m, 1}) || (c.nlhs > 1 && !isRealDouble(r.outs[1], {m, 2})) ||
        (c.nlhs > 2 && !isRealDouble(r.outs[2], {1, 2})) || (c.nlhs > 3 && !isRealDouble(r.outs[3], {m, 1})))
        violation(kName, c, r, "results of two variables not of the promised shapes");
    const std::vector<double> f = host::doubles(r.outs[0]);
    const std::vector<double> xi = c.nlhs > 1 ? host::doubles(r.outs[1]) : std::vector<double>();
    for (size_t j = 0; c.nlhs > 2 && j < 2; ++j) {
        const double h = host::doubles(r.outs[2])[j];
        if (!(h > 0 && h < INFINITY))
            violation(kName, c, r, "a bandwidth of two variables that is not positive and finite");
    }
    const double top = o.function == KdeCdf && o.normalize ? 1 : INFINITY;
    for (size_t i = 0; i < f.size(); ++i) {
        const bool nanPoint = !xi.empty() && (std::isnan(xi[i]) || std::isnan(xi[m + i]));
        if (!std::isnan(f[i]) && !(f[i] >= 0 && f[i] <= top))
            violation(kName, c, r, "a value of two variables outside the function's range");
        if (std::isnan(f[i]) && !nanPoint && !xi.empty())
            violation(kName, c, r, "a NaN value of two variables at a point that is not NaN");
    }
}

void checkCall(const Call& c, const host::Result& r)
{
    const char* countError = c.nlhs > 4 ? "Too many output arguments (at most four: [f, xi, h, err])!" : nullptr;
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
    if (o.summary) {
        if (c.nlhs > 1 || r.out == nullptr || r.out->cls != Cls::Struct || !r.hostCalls.empty())
            violation(kName, c, r, "a summary that is not one struct");
        return;
    }
    if (ofTwo(c)) {
        checkTwo(c, r, o);
        checkUnitWeights(c, r, o);
        checkScaling(c, r, o);
        return;
    }
    const std::vector<size_t> dims = pointsGiven(c) ? shapeOf(c.in[1]) : std::vector<size_t>{1, o.numPoints};
    std::vector<double> xi, f;
    if (c.nlhs == 0) {
        // The plot: the estimate drawn as plot(ax, xi, f), each a row.
        if (r.out != nullptr)
            violation(kName, c, r, "a result stored where none was asked for");
        // (First, perhaps, the question whether the first input is an axes.)
        const host::HostCall* drawn = nullptr;
        for (const host::HostCall& hc : r.hostCalls)
            if (drawn == nullptr && hc.name == "plot")
                drawn = &hc;
        const size_t first = !r.hostCalls.empty() && r.hostCalls[0].name == "isgraphics" ? 1 : 0;
        if (r.hostCalls.size() <= first || r.hostCalls[first].name != "newplot" || drawn == nullptr ||
            drawn->args.size() != 3 || drawn->args[1].values.size() != countOf(dims) ||
            drawn->args[2].values.size() != countOf(dims))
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
