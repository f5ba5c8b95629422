/*
 * Checks the options of a call and stores them in a KdeOptions, driven by a table with one row per
 * option that joins its name, reader, help, accepted names and error id. matchOption turns a given
 * name into the index of a row; the row's reader then takes the value as a KdeValue, with the
 * facts of the call in KdeCall, and writes its fields over those set by kdeDefaults. Those facts
 * (the sample's size, two variables or one, points given or not) must therefore be known before a
 * reader runs. A reader writes only after its checks have passed; otherwise it fills a KdeError
 * through kdeFail and returns false.
 */
#include "mex/kde_options.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace {

// The position of a name is its value: readFunction casts the index found here straight to
// KdeFunction. The order must stay that of the enumerators, and a new name needs its enumerator at
// the same place. The same holds for the rules, kernels, boundary corrections and plot functions
// below.
const char* const kFunctionNames[] = {"pdf", "cdf", "icdf", "survivor", "cumhazard"};
const char* const kMethodNames[] = {"normal", "silverman", "sj", "ucv", "mad"};
// No enum stands behind these two: readSupport itself takes index 0 as unbounded and the other as
// a lower end at 0, so a third name would need a case there.
const char* const kSupportNames[] = {"unbounded", "positive"};
const char* const kKernelNames[] = {"normal", "box", "triangle", "epanechnikov"};
const char* const kBoundaryNames[] = {"linear", "reflection", "log"};
// 'surf' is also the beginning of 'surfc'. It can still be given, because matchName lets a
// complete name win over longer ones, while 'sur' fits both and is refused as ambiguous.
const char* const kPlotFcnNames[] = {"surf", "contour", "plot3", "surfc"};

// Folds the letters A to Z alone and leaves other characters as they are, so that matching does
// not depend on the locale as tolower would.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// A text value among the option's values, or its error naming the option.
bool readChoice(const KdeValue& v, KdeOption option, int* choice, KdeError* err)
{
    // The list is dereferenced without a test, so only an option whose table row has a list of
    // names may be read through here; rows such as 'Weights' hold null.
    const KdeNames& names = *kKdeOptions[option].values;
    const char* name = kKdeOptions[option].name;
    const char* id = kKdeOptions[option].id;
    char list[256];
    listNames(names.names, names.count, list, sizeof list);
    if (!v.textOk)
        return kdeFail(err, id, "Option '%s' must be one row of characters: %s!", name, list);
    *choice = v.cut ? -1 : matchName(v.text, names.names, names.count);
    // This test must come before the one for negative values, which -2 would also meet: 's' for
    // 'Bandwidth' fits both 'silverman' and 'sj' and should be called ambiguous, not unknown. A
    // text that was cut short never reaches the matching; it counts as unknown and is shown with
    // dots after it.
    if (*choice == -2)
        return kdeFail(err, id, "Option '%s': '%s' is ambiguous: use %s!", name, v.text, list);
    if (*choice < 0)
        return kdeFail(err, id, "Option '%s': '%s%s' is unknown: use %s!", name, v.text, v.cut ? "..." : "", list);
    return true;
}

// Tests kind and count only, so NaN and infinities pass and the range is the caller's to check. On
// false, out is left unset, which is why callers test the result first and look at the number only
// behind a short-circuiting || or &&.
bool realScalar(const KdeValue& v, double* out)
{
    if (!v.real || v.count != 1)
        return false;
    *out = v.v[0];
    return true;
}

bool readFunction(const KdeValue& v, const KdeCall& call, KdeOptions* o, KdeError* err)
{
    int k;
    if (!readChoice(v, KdeOptFunction, &k, err))
        return false;
    // Comes after the name is recognised, so a misspelt name gets the list of choices, and a known
    // one such as 'icdf' gets the reason it cannot be used. The message prints the full name from
    // the list even if a prefix was given.
    if (call.twoVariables && k != KdePdf && k != KdeCdf)
        return kdeFail(err, kKdeOptions[KdeOptFunction].id,
                       "Option 'Function' '%s' needs a sample of one variable: for two (x of two columns) use 'pdf' "
                       "or 'cdf'!",
                       kFunctionNames[k]);
    o->function = static_cast<KdeFunction>(k);
    return true;
}

// Two variables: [L1 L2; U1 U2], each column a variable's ends.
bool readSupportOfTwo(const KdeValue& v, KdeOptions* o, KdeError* err)
{
    // The row count is tested as well as the total, because a row or column of four values has the
    // right count but would leave the pairing of the ends unclear.
    if (!v.real || v.count != 4 || v.rows != 2)
        return kdeFail(err, kKdeOptions[KdeOptSupport].id,
                       "Option 'Support' for two variables must be 'unbounded', 'positive' or a real 2-by-2 matrix "
                       "[L1 L2; U1 U2] (-Inf or Inf for an open side)!");
    // Matrices are stored column by column, so the ends of variable j lie at 2*j and 2*j + 1: [0
    // -Inf; Inf 5] arrives as 0, Inf, -Inf, 5 and gives [0, Inf] and [-Inf, 5]. The comparison is
    // negated so that a NaN, for which every ordering is false, is refused along with equal or
    // reversed ends.
    for (int j = 0; j < 2; ++j)
        if (!(v.v[2 * j] < v.v[2 * j + 1]))
            return kdeFail(err, kKdeOptions[KdeOptSupport].id,
                           "Option 'Support': column %d [%g; %g] must have L < U (neither NaN)!", j + 1, v.v[2 * j],
                           v.v[2 * j + 1]);
    // A loop of its own, so that nothing is stored until both columns have passed.
    for (int j = 0; j < 2; ++j) {
        o->lb2[j] = v.v[2 * j];
        o->ub2[j] = v.v[2 * j + 1];
    }
    return true;
}

// Text is dealt with first, since the names mean the same for one variable and for two; only
// numbers need the split by twoVariables, as their shape differs.
bool readSupport(const KdeValue& v, const KdeCall& call, KdeOptions* o, KdeError* err)
{
    if (v.isText) {
        int k;
        if (!readChoice(v, KdeOptSupport, &k, err))
            return false;
        o->lb = k == 0 ? -INFINITY : 0;
        // The lower ends for two variables are set with the one for a single variable, so this
        // branch need not ask which kind of call it serves.
        o->lb2[0] = o->lb2[1] = o->lb;
        return true;
    }
    if (call.twoVariables)
        return readSupportOfTwo(v, o, err);
    if (!v.real || v.count != 2) {
        // "'a', 'b' or a real pair".
        char list[256] = "";
        // Joined here and not by listNames, which would put "or" before the last name: the
        // sentence goes on with one more choice, giving "'unbounded', 'positive' or a real pair".
        // Each turn appends at the current end, with the room that is left as the limit.
        for (int k = 0; k < kKdeSupports.count; ++k) {
            const size_t used = std::strlen(list);
            std::snprintf(list + used, sizeof list - used, "%s'%s'", k == 0 ? "" : ", ", kKdeSupports.names[k]);
        }
        return kdeFail(err, kKdeOptions[KdeOptSupport].id,
                       "Option 'Support' must be %s or a real pair [lb ub] (-Inf or Inf for an open side)!", list);
    }
    // Written as a negation so that a NaN at either end fails too. Equal ends fail, as does [Inf
    // Inf], while [-Inf Inf] passes and sets the same ends as kdeDefaults.
    if (!(v.v[0] < v.v[1]))
        return kdeFail(err, kKdeOptions[KdeOptSupport].id, "Option 'Support' [%g %g] must have lb < ub (neither NaN)!",
                       v.v[0], v.v[1]);
    o->lb = v.v[0];
    o->ub = v.v[1];
    return true;
}

// Two variables: a number for both, or one for each.
bool readBandwidthOfTwo(const KdeValue& v, KdeOptions* o, KdeError* err)
{
    if (!v.real || (v.count != 1 && v.count != 2)) {
        char list[256];
        listNames(kKdeMethods.names, kKdeMethods.count, list, sizeof list);
        return kdeFail(err, kKdeOptions[KdeOptBandwidth].id,
                       "Option 'Bandwidth' for two variables must be a real positive number, a pair [h1 h2] or a "
                       "rule: %s!",
                       list);
    }
    // Runs over the one or two values given. A NaN fails the first comparison and Inf the second,
    // so what is stored below is positive and finite.
    for (uint64_t j = 0; j < v.count; ++j)
        if (!(v.v[j] > 0 && v.v[j] < INFINITY))
            return kdeFail(err, kKdeOptions[KdeOptBandwidth].id,
                           "Option 'Bandwidth' must be positive and finite (not %g)!", v.v[j]);
    o->hGiven = true;
    o->h2[0] = v.v[0];
    // The last value serves the second variable: a single 0.5 gives h2 = {0.5, 0.5}, a pair [0.5
    // 2] gives {0.5, 2}. The field h then takes the first of them, so it holds a valid bandwidth
    // for two variables as well.
    o->h2[1] = v.v[v.count - 1];
    o->h = o->h2[0];
    return true;
}

bool readBandwidth(const KdeValue& v, const KdeCall& call, KdeOptions* o, KdeError* err)
{
    if (v.isText) {
        int k;
        if (!readChoice(v, KdeOptBandwidth, &k, err))
            return false;
        // A rule is recorded by its name alone; no bandwidth is worked out here, and hGiven is set
        // only where a number is given.
        o->method = static_cast<KdeMethod>(k);
        return true;
    }
    if (call.twoVariables)
        return readBandwidthOfTwo(v, o, err);
    double h;
    if (!realScalar(v, &h)) {
        char list[256];
        listNames(kKdeMethods.names, kKdeMethods.count, list, sizeof list);
        return kdeFail(err, kKdeOptions[KdeOptBandwidth].id,
                       "Option 'Bandwidth' must be a real positive number or a rule: %s!", list);
    }
    // Zero, negative values, Inf and NaN all end here, the last because both comparisons are false
    // for it.
    if (!(h > 0 && h < INFINITY))
        return kdeFail(err, kKdeOptions[KdeOptBandwidth].id, "Option 'Bandwidth' must be positive and finite (not %g)!",
                       h);
    o->hGiven = true;
    o->h = h;
    return true;
}

// One of the four kernels by name; a kernel of the caller's own (a function
// handle, or the name of a function) is not supported.
bool readKernel(const KdeValue& v, const KdeCall&, KdeOptions* o, KdeError* err)
{
    char list[256];
    listNames(kKdeKernels.names, kKdeKernels.count, list, sizeof list);
    // Does not go through readChoice, because a value that is no text at all, such as a function
    // handle, should get the refusal of a caller's own kernel and not a complaint about
    // characters. Such a value, a cut text and an unknown name all become -1 and share that
    // message; only an ambiguous prefix has its own.
    const int k = v.textOk && !v.cut ? matchName(v.text, kKdeKernels.names, kKdeKernels.count) : -1;
    if (k == -2)
        return kdeFail(err, kKdeOptions[KdeOptKernel].id, "Option 'Kernel': '%s' is ambiguous: use %s!", v.text, list);
    if (k < 0)
        return kdeFail(err, kKdeOptions[KdeOptKernel].id,
                       "Option 'Kernel': a kernel of your own (a function handle or a function's name) is not "
                       "supported: use %s!",
                       list);
    o->kernel = static_cast<KernelKind>(k);
    return true;
}

bool readBoundaryCorrection(const KdeValue& v, const KdeCall&, KdeOptions* o, KdeError* err)
{
    int k;
    if (!readChoice(v, KdeOptBoundaryCorrection, &k, err))
        return false;
    // Only the choice is stored; whether it fits the support or the kernel is not looked at here.
    o->boundary = static_cast<BoundaryMethod>(k);
    return true;
}

// One flag per sample value; its values (0 or 1) are checked by the entry.
bool readCensoring(const KdeValue& v, const KdeCall& call, KdeOptions* o, KdeError* err)
{
    if (call.twoVariables)
        return kdeFail(err, kKdeOptions[KdeOptCensoring].id,
                       "Option 'Censoring' needs a sample of one variable: x of two columns is two!");
    if (!v.real)
        return kdeFail(err, kKdeOptions[KdeOptCensoring].id,
                       "Option 'Censoring' must be a logical or numeric array of 0 and 1!");
    // The total count is compared, not the shape, so a row of flags may go with a column of
    // values.
    if (v.count != call.n)
        return kdeFail(err, kKdeOptions[KdeOptCensoring].id,
                       "Option 'Censoring' must hold one flag per sample value: %llu flags for %llu values!",
                       static_cast<unsigned long long>(v.count), static_cast<unsigned long long>(call.n));
    // Keeps the array itself and copies nothing, so it must stay alive for as long as the options
    // are used.
    o->censoring = v.array;
    return true;
}

bool readWeights(const KdeValue& v, const KdeCall& call, KdeOptions* o, KdeError* err)
{
    if (!v.real)
        return kdeFail(err, kKdeOptions[KdeOptWeights].id,
                       "Option 'Weights' must be a real, full numeric or logical array!");
    if (v.count != call.n)
        return kdeFail(err, kKdeOptions[KdeOptWeights].id,
                       "Option 'Weights' must hold one weight per sample value: %llu weights for %llu values!",
                       static_cast<unsigned long long>(v.count), static_cast<unsigned long long>(call.n));
    // As with the flags of 'Censoring', the array is kept by reference. Its values are not looked
    // at: a negative or NaN weight passes this reader, which vouches only for the kind and the
    // count.
    o->weights = v.array;
    return true;
}

bool readNormalize(const KdeValue& v, const KdeCall&, KdeOptions* o, KdeError* err)
{
    double x;
    // x is read only if realScalar succeeded, since it is unset otherwise. Numbers such as 0.5 or
    // 2 are refused and not taken as true.
    if (!realScalar(v, &x) || !(x == 0 || x == 1))
        return kdeFail(err, kKdeOptions[KdeOptNormalize].id,
                       "Option 'Normalize' must be true or false (a logical or 0 or 1)!");
    o->normalize = x == 1;
    return true;
}

bool readNumPoints(const KdeValue& v, const KdeCall& call, KdeOptions* o, KdeError* err)
{
    // Refused whatever the value, since given points leave no default grid to size.
    if (call.pointsGiven)
        return kdeFail(err, kKdeOptions[KdeOptNumPoints].id,
                       "Option 'NumPoints' cannot be used with the points xi given!");
    // The limit for two variables comes from k*k having to fit a signed 32-bit integer: 46340^2 =
    // 2147395600 does, while 46341^2 = 2147488281 is above 2147483647. The first test catches just
    // the whole numbers that would be fine for one variable but not for two, to give them their
    // own message.
    double x;
    // Two variables take k x k points, at most 2^31-1 of them.
    if (call.twoVariables && realScalar(v, &x) && x > 46340 && x <= INT_MAX && x == std::floor(x))
        return kdeFail(err, kKdeOptions[KdeOptNumPoints].id,
                       "Option 'NumPoints' for two variables must be a whole number from 2 to 46340 (k-by-k points)!");
    // Takes what the test above lets through, also for two variables: 1, 2.5, NaN or a value
    // beyond INT_MAX. The range is checked before the conversion to uint32_t, which is undefined
    // in C++ for a double that does not fit.
    if (!realScalar(v, &x) || !(x >= 2 && x <= INT_MAX && x == std::floor(x)))
        return kdeFail(err, kKdeOptions[KdeOptNumPoints].id,
                       "Option 'NumPoints' must be a whole number from 2 to 2^31-1!");
    o->numPoints = static_cast<uint32_t>(x);
    // Tells a given 100 from the default 100, which the number alone cannot; the manual promises
    // another default for two variables.
    o->numPointsGiven = true;
    return true;
}

bool readPlotFcn(const KdeValue& v, const KdeCall& call, KdeOptions* o, KdeError* err)
{
    int k;
    if (!readChoice(v, KdeOptPlotFcn, &k, err))
        return false;
    // Tested after the name, so a wrong name is reported as such even for a sample of one
    // variable.
    if (!call.twoVariables)
        return kdeFail(err, kKdeOptions[KdeOptPlotFcn].id,
                       "Option 'PlotFcn' is for a sample of two variables (x of two columns)!");
    o->plotFcn = static_cast<KdePlotFcn>(k);
    return true;
}

// The engine's tolerances: from kTolLow (where its rounding leaves room to
// certify) to 0.1, or 0.
constexpr double kTolLow = 1e-14;

bool readTolerance(const KdeValue& v, const KdeCall&, KdeOptions* o, KdeError* err)
{
    double x;
    // Zero is let in on its own because it lies outside the range: 1e-15, a negative number and
    // NaN are refused. The message and the manual spell out the limits as text, so a change of
    // kTolLow must be made there too.
    if (!realScalar(v, &x) || !(x == 0 || (x >= kTolLow && x <= 0.1)))
        return kdeFail(err, kKdeOptions[KdeOptTolerance].id,
                       "Option 'Tolerance' must be 0 (the exact sums) or a relative error from 1e-14 to 0.1!");
    o->tolerance = x;
    return true;
}

// A positive finite bandwidth, the lattice of the summary; [] for the
// statistics alone.
bool readSummary(const KdeValue& v, const KdeCall& call, KdeOptions* o, KdeError* err)
{
    // Stays 0 when [] is given, because the condition below then stops before realScalar is
    // called. As a given bandwidth must be above 0, a summaryH of 0 can only mean the statistics
    // alone.
    double h = 0;
    if (call.twoVariables)
        return kdeFail(err, kKdeOptions[KdeOptSummary].id,
                       "Option 'Summary' needs a sample of one variable: x of two columns is two!");
    if (!(v.real && v.count == 0) && !(realScalar(v, &h) && h > 0 && h < INFINITY))
        return kdeFail(err, kKdeOptions[KdeOptSummary].id,
                       "Option 'Summary' must be the bandwidth of the summary's lattice (positive and finite) or [] "
                       "for the statistics alone!");
    o->summary = true;
    o->summaryH = h;
    return true;
}

bool readScale(const KdeValue& v, const KdeCall&, KdeOptions* o, KdeError* err)
{
    double e;
    // The limits are the summary's constants, but the message names them as -900 and 900 and has
    // to follow them. A whole number within them converts to int exactly.
    if (!realScalar(v, &e) || !(e >= kSummaryMinScale && e <= kSummaryMaxScale && e == std::floor(e)))
        return kdeFail(err, kKdeOptions[KdeOptScale].id,
                       "Option 'Scale' must be a whole number E from -900 to 900 (every weight at most 2^E)!");
    // Separates a given E of 0 from the 0 that kdeDefaults puts there, since without 'Scale' the
    // manual promises a scale chosen from the weights.
    o->weightScaleGiven = true;
    o->weightScale = static_cast<int>(e);
    return true;
}

// The options' rows of the manual, each printed as it is (no row holds a
// percent sign).
const char* const kFunctionHelp[] = {
    "   'Function'  'pdf' (default) the density; 'cdf' the distribution\n",
    "               function F; 'icdf' the quantiles: the least x with\n",
    "               F(x) >= p, to within 1e-10*h (or a spacing of the\n",
    "               doubles, where coarser) over a sample of any spread, for\n",
    "               the probabilities in xi (0 and 1 give the support's ends,\n",
    "               on an open side the data's reach, where F stops\n",
    "               changing); 'survivor' S = 1 - F; 'cumhazard' H = -log(S).\n",
    "               Two variables: 'pdf' or 'cdf', F(x1, x2) =\n",
    "               P(X1 <= x1, X2 <= x2).\n",
    nullptr,
};
const char* const kSupportHelp[] = {
    "   'Support'   'unbounded' (default), 'positive' ([0 Inf]) or [lb ub],\n",
    "               lb < ub, -Inf or Inf for an open side (open at any scale\n",
    "               of the data; every finite end is an end). Every sample\n",
    "               value must lie in it. Two variables: 'unbounded',\n",
    "               'positive' (both) or [L1 L2; U1 U2], a column per variable.\n",
    nullptr,
};
// The factors follow from the normal reference rule, (4/((d+2)*n))^(1/(d+4)) for d variables: d =
// 1 gives (4/(3n))^(1/5), and d = 2 gives (4/(4n))^(1/6) = n^(-1/6), which is why no constant
// stands there. The division by 0.6745 turns the MAD of normal data into its standard deviation.
const char* const kBandwidthHelp[] = {
    "   'Bandwidth' a positive number, or the rule of ravlo_bandwidth that\n",
    "               chooses it: 'normal' (default), 'silverman', 'sj', 'ucv';\n",
    "               or 'mad': MAD/0.6745 * (4/(3n))^(1/5), the normal rule on\n",
    "               the median absolute deviation (weighted: weighted\n",
    "               medians, and Kish's size for n). With 'log', the number\n",
    "               or the rule is on the log scale, of the transformed values.\n",
    "               Two variables: a number for both, [h1 h2], or a rule for\n",
    "               each variable ('normal': its standard deviation times\n",
    "               n^(-1/6), the normal reference of two variables).\n",
    nullptr,
};
// The half-widths are those of unit variance: on |u| <= a the variance is a^2/3 for the box, a^2/6
// for the triangle and a^2/5 for the Epanechnikov kernel, hence the roots in that order.
const char* const kKernelHelp[] = {
    "   'Kernel'    'normal' (default), 'box', 'triangle', 'epanechnikov',\n",
    "               each of unit variance (on |u| <= sqrt(3), sqrt(6),\n",
    "               sqrt(5)), so that h means the same spread for all.\n",
    nullptr,
};
const char* const kBoundaryHelp[] = {
    "   'BoundaryCorrection'\n",
    "               on a bounded support: 'linear' (default), the local-\n",
    "               linear correction; 'reflection', the sample's mirror\n",
    "               images at each finite end added; 'log', the estimate of\n",
    "               log(x-lb), log(ub-x) or log((x-lb)/(ub-x)) mapped back\n",
    "               (no sample value may lie on a bound).\n",
    nullptr,
};
const char* const kCensoringHelp[] = {
    "   'Censoring' one flag per sample value, true where it is right-\n",
    "               censored: the estimate's F follows the Kaplan-Meier\n",
    "               estimate (its jumps are the weights, 'Weights' counting as\n",
    "               frequencies). Mass left above a censored largest value is\n",
    "               put on it, as if uncensored.\n",
    nullptr,
};
// As an example of the effective size, the weights [2 1 1] give 4^2/(4 + 1 + 1) = 16/6, or about
// 2.67 values instead of 3.
const char* const kWeightsHelp[] = {
    "   'Weights'   one non-negative weight per sample value, not all zero:\n",
    "               each kernel counts with its weight, and the estimate is\n",
    "               divided by the sum of the weights. 'normal' takes the\n",
    "               weighted standard deviation and Kish's effective sample\n",
    "               size (sum w)^2/sum(w.^2); the other rules have no weighted\n",
    "               form and refuse weights that differ.\n",
    nullptr,
};
const char* const kNormalizeHelp[] = {
    "   'Normalize' true (default) or false. On a bounded support the\n",
    "               corrected density does not integrate to exactly 1; with\n",
    "               true it is divided by its integral over the support, so\n",
    "               that F runs from 0 at lb to 1 at ub, S from 1 to 0, and\n",
    "               every p in [0, 1] has a quantile. With false the values\n",
    "               are ravlo's own, bit for bit, and a p above the integral\n",
    "               M has no quantile (NaN). Unbounded, the integral is 1 and\n",
    "               both give ravlo's values.\n",
    nullptr,
};
const char* const kNumPointsHelp[] = {
    "   'NumPoints' the number of points of the default grid (100), at\n",
    "               least 2; not with xi given. Two variables: k gives k-by-k\n",
    "               points (30 by 30 by default).\n",
    nullptr,
};
const char* const kPlotFcnHelp[] = {
    "   'PlotFcn'   two variables, with no output: 'surf' (default) the\n",
    "               estimate as a surface, 'contour' its contours over the\n",
    "               sample's points, 'plot3' the points of the grid in 3-D,\n",
    "               'surfc' the surface with contours beneath.\n",
    nullptr,
};
const char* const kToleranceHelp[] = {
    "   'Tolerance' 1e-12 (default), from 1e-14 to 0.1, or 0. Unbounded, with\n",
    "               the 'normal' kernel and a sample of 65536 values or\n",
    "               more, the 'pdf', 'cdf', 'survivor' and\n",
    "               'cumhazard' (of two variables, 65536 pairs or more,\n",
    "               the 'pdf') come from a fast engine (moments of the\n",
    "               sample on a lattice of cells, a Taylor polynomial per\n",
    "               cell of points), each value certified to lie within\n",
    "               Tolerance times the exact sum (absolutely below the\n",
    "               smallest normal double; H within twice it); 'icdf'\n",
    "               searches the engine's F. On a bounded support with the\n",
    "               'linear' correction, every function takes the corrected\n",
    "               density from the engine, each value within Tolerance,\n",
    "               its integral to its own tolerance as before. 0 gives the\n",
    "               exact sums, ravlo's values bit for bit; so do the other\n",
    "               cases.\n",
    nullptr,
};
const char* const kSummaryHelp[] = {
    "   'Summary'   h, a positive bandwidth: instead of an estimate, S, the\n",
    "               summary of the sample on the lattice fixed by h (see\n",
    "               below); [] gives its statistics alone (count, mean,\n",
    "               spread, range and the 'normal' rule's bandwidth), to\n",
    "               choose h from merged parts in a first pass. With\n",
    "               'Weights', 'Tolerance' and 'Scale' only.\n",
    nullptr,
};
const char* const kScaleHelp[] = {
    "   'Scale'     E, a whole number: the summary's fixed point holds\n",
    "               weights up to 2^E (default: the least E for the part's\n",
    "               own largest weight, 0 unweighted). Parts merge only on\n",
    "               one scale: give every part the same E.\n",
    nullptr,
};

} // namespace

// The counts come from the arrays, so a name added there is matched and listed in the errors at
// once; the help rows name the choices separately and need the same change.
const KdeNames kKdeFunctions = {kFunctionNames, sizeof kFunctionNames / sizeof kFunctionNames[0]};
const KdeNames kKdeMethods = {kMethodNames, sizeof kMethodNames / sizeof kMethodNames[0]};
const KdeNames kKdeSupports = {kSupportNames, sizeof kSupportNames / sizeof kSupportNames[0]};
const KdeNames kKdeKernels = {kKernelNames, sizeof kKernelNames / sizeof kKernelNames[0]};
const KdeNames kKdeBoundaries = {kBoundaryNames, sizeof kBoundaryNames / sizeof kBoundaryNames[0]};
const KdeNames kKdePlotFcns = {kPlotFcnNames, sizeof kPlotFcnNames / sizeof kPlotFcnNames[0]};

// Indexed by KdeOption throughout, so a row must stand at its enumerator's place. The column of
// names is null for an option that takes no fixed choice. It is constexpr so that the order can be
// checked while compiling.
constexpr KdeOptionRow kKdeOptions[KdeOptionCount] = {
    {KdeOptFunction, "Function", readFunction, kFunctionHelp, &kKdeFunctions, "ravlo:badFunction"},
    {KdeOptSupport, "Support", readSupport, kSupportHelp, &kKdeSupports, "ravlo:badSupport"},
    {KdeOptBandwidth, "Bandwidth", readBandwidth, kBandwidthHelp, &kKdeMethods, "ravlo:badBandwidth"},
    {KdeOptKernel, "Kernel", readKernel, kKernelHelp, &kKdeKernels, "ravlo:badKernel"},
    {KdeOptBoundaryCorrection, "BoundaryCorrection", readBoundaryCorrection, kBoundaryHelp, &kKdeBoundaries,
     "ravlo:badBoundaryCorrection"},
    {KdeOptWeights, "Weights", readWeights, kWeightsHelp, nullptr, "ravlo:badWeights"},
    {KdeOptCensoring, "Censoring", readCensoring, kCensoringHelp, nullptr, "ravlo:badCensoring"},
    {KdeOptNormalize, "Normalize", readNormalize, kNormalizeHelp, nullptr, "ravlo:badNormalize"},
    {KdeOptNumPoints, "NumPoints", readNumPoints, kNumPointsHelp, nullptr, "ravlo:badNumPoints"},
    {KdeOptPlotFcn, "PlotFcn", readPlotFcn, kPlotFcnHelp, &kKdePlotFcns, "ravlo:badPlotFcn"},
    {KdeOptTolerance, "Tolerance", readTolerance, kToleranceHelp, nullptr, "ravlo:badTolerance"},
    {KdeOptSummary, "Summary", readSummary, kSummaryHelp, nullptr, "ravlo:badSummary"},
    {KdeOptScale, "Scale", readScale, kScaleHelp, nullptr, "ravlo:badScale"},
};

namespace {

// Each row in its place, so that kKdeOptions[k].option == k.
constexpr bool rowsInPlace(const KdeOptionRow* rows, int count)
{
    // Also catches an enumerator added without a row: the array then ends in zeroed rows, whose
    // option is 0 and differs from their index.
    for (int k = 0; k < count; ++k)
        if (rows[k].option != k)
            return false;
    return true;
}
// A misplaced row would otherwise go unnoticed and give an option the reader, the error id or the
// list of names of another.
static_assert(rowsInPlace(kKdeOptions, KdeOptionCount), "the option table's rows are out of place");

} // namespace

// Returns false in every case, so a reader can report and leave in one statement. Only the pointer
// id is kept, so it must outlive the error, as the literals of the table do. The text is formatted
// into the fixed array of err, cut if too long and still terminated.
bool kdeFail(KdeError* err, const char* id, const char* format, ...)
{
    err->id = id;
    va_list args;
    va_start(args, format);
    std::vsnprintf(err->text, sizeof err->text, format, args);
    va_end(args);
    return false;
}

KdeOptions kdeDefaults()
{
    // Values are matched to fields by position alone, so they must follow the order of declaration
    // in KdeOptions. A field added in the middle needs its value at the same place here;
    // neighbours of like type would otherwise take each other's values without an error.
    return KdeOptions{KdePdf,
                      -INFINITY,
                      INFINITY,
                      false,
                      0,
                      KdeNormal,
                      KernelNormal,
                      BoundaryLinear,
                      nullptr,
                      nullptr,
                      true,
                      100,
                      false,
                      {-INFINITY, -INFINITY},
                      {INFINITY, INFINITY},
                      {0, 0},
                      KdePlotSurf,
                      1e-12,
                      false,
                      0,
                      false,
                      0,
                      0};
}

// Returns the index of the name meant, -1 for none and -2 for more than one. Among the rules, 'm'
// gives 4 ('mad'), 'x' gives -1 and 's' gives -2.
int matchName(const char* text, const char* const* names, int count)
{
    const size_t len = std::strlen(text);
    // An empty text would count as a prefix of each name, and so be called ambiguous; it is
    // treated as unknown.
    if (len == 0)
        return -1;
    int found = -1;
    for (int k = 0; k < count; ++k) {
        size_t i = 0;
        // Stops at the end of the name too, so a text longer than the name, such as 'normals',
        // leaves i short of len and is passed over.
        while (i < len && names[k][i] != '\0' && lower(text[i]) == lower(names[k][i]))
            ++i;
        if (i < len)
            continue;
        // The whole name was given, which settles it at once, whatever prefixes were found before
        // or might follow.
        if (names[k][len] == '\0')
            return k;
        // The first fit is remembered, a second turns it into -2, and further ones leave it there.
        // The loop goes on all the same, since a complete match may still come.
        found = found == -1 ? k : -2;
    }
    return found;
}

// The index returned can be used as a KdeOption, because the rows are in place; -1 and -2 pass
// through from matchName and must be tested before the table is indexed. 'Su' fits both 'Support'
// and 'Summary' and gives -2, 'Sup' is enough for the first.
int matchOption(const char* text)
{
    const char* names[KdeOptionCount];
    for (int k = 0; k < KdeOptionCount; ++k)
        names[k] = kKdeOptions[k].name;
    return matchName(text, names, KdeOptionCount);
}

void listNames(const char* const* names, int count, char* out, size_t size)
{
    // Makes the buffer an empty string, on which the strlen below relies, also when there are no
    // names. The size must be at least 1.
    out[0] = '\0';
    for (int k = 0; k < count; ++k) {
        const size_t used = std::strlen(out);
        // Three names come out as 'a', 'b' or 'c'. If the buffer fills up, the text is cut but
        // stays terminated, and later names find room for the terminator alone and add nothing.
        std::snprintf(out + used, size - used, "%s'%s'", k == 0 ? "" : (k + 1 == count ? " or " : ", "), names[k]);
    }
}

void listOptionNames(char* out, size_t size)
{
    // Insertion sort of the few names by strcmp (they all begin with a
    // capital and hold letters only).
    const char* names[KdeOptionCount];
    // Sorts a local list of pointers and leaves the table alone, whose order is fixed by the enum.
    // The first three rows, Function, Support, Bandwidth, become Bandwidth, Function, Support: at
    // k = 2 both earlier names move up one place and the new one goes to the front.
    for (int k = 0; k < KdeOptionCount; ++k) {
        int j = k;
        for (; j > 0 && std::strcmp(names[j - 1], kKdeOptions[k].name) > 0; --j)
            names[j] = names[j - 1];
        names[j] = kKdeOptions[k].name;
    }
    // With the thirteen names of the table the list takes 162 characters: 110 letters, 26 quotes
    // and 26 for the separators. A buffer of 163 bytes holds it whole with its terminator; a
    // smaller one gets it cut.
    listNames(names, KdeOptionCount, out, size);
}
