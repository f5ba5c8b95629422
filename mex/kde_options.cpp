#include "mex/kde_options.h"

#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mex/host_values.h"

const char* const kKdeFunctionNames[5] = {"pdf", "cdf", "icdf", "survivor", "cumhazard"};
const char* const kKdeMethodNames[4] = {"normal", "silverman", "sj", "ucv"};

namespace {

enum Option { Bandwidth, Function, Normalize, NumPoints, Support, Weights, OptionCount };
const char* const kOptionNames[OptionCount] = {"Bandwidth", "Function", "Normalize", "NumPoints", "Support", "Weights"};
const char* const kSupportNames[2] = {"unbounded", "positive"};

// Longer than every name and text value, so that a longer text is cut to
// one that matches nothing.
const int kTextRoom = 32;

bool fail(KdeError* err, const char* id, const char* format, ...) __attribute__((format(printf, 3, 4)));
bool fail(KdeError* err, const char* id, const char* format, ...)
{
    err->id = id;
    va_list args;
    va_start(args, format);
    std::vsnprintf(err->text, sizeof err->text, format, args);
    va_end(args);
    return false;
}

uint64_t countOf(const mxArray* a) { return static_cast<uint64_t>(mxGetM(a)) * static_cast<uint64_t>(mxGetN(a)); }

// A text argument: one row of characters (or the empty text) without NUL,
// copied into text (cut, with *cut set, when longer than the room).
bool readText(const mxArray* a, char (&text)[kTextRoom], bool* cut)
{
    if (!mxIsChar(a) || mxIsComplex(a))
        return false;
    const uint64_t count = countOf(a);
    if (count > 0 && mxGetM(a) != 1)
        return false;
    hostGetString(a, text, kTextRoom);
    *cut = count >= static_cast<uint64_t>(kTextRoom);
    return std::strlen(text) == (*cut ? static_cast<size_t>(kTextRoom - 1) : count);
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// The name text matches: one equal to it without regard to case, else the
// only one it begins; -1 for none (the empty text matches none), -2 for
// more than one.
int match(const char* text, const char* const* names, int count)
{
    const size_t len = std::strlen(text);
    if (len == 0)
        return -1;
    int found = -1;
    for (int k = 0; k < count; ++k) {
        size_t i = 0;
        while (i < len && names[k][i] != '\0' && lower(text[i]) == lower(names[k][i]))
            ++i;
        if (i < len)
            continue;
        if (names[k][len] == '\0')
            return k;
        found = found == -1 ? k : -2;
    }
    return found;
}

// "'a', 'b' or 'c'", for messages.
void listNames(const char* const* names, int count, char* out, size_t size)
{
    out[0] = '\0';
    for (int k = 0; k < count; ++k) {
        const size_t used = std::strlen(out);
        std::snprintf(out + used, size - used, "%s'%s'", k == 0 ? "" : (k + 1 == count ? " or " : ", "), names[k]);
    }
}

// A text value among names, or its error naming the option.
bool readChoice(const mxArray* a, Option option, const char* const* names, int count, const char* id, int* choice,
                KdeError* err)
{
    char list[120];
    listNames(names, count, list, sizeof list);
    char text[kTextRoom];
    bool cut = false;
    if (!readText(a, text, &cut))
        return fail(err, id, "Option '%s' must be one row of characters: %s!", kOptionNames[option], list);
    *choice = cut ? -1 : match(text, names, count);
    if (*choice == -2)
        return fail(err, id, "Option '%s': '%s' is ambiguous: use %s!", kOptionNames[option], text, list);
    if (*choice < 0)
        return fail(err, id, "Option '%s': '%s%s' is unknown: use %s!", kOptionNames[option], text, cut ? "..." : "",
                    list);
    return true;
}

// A real, full, numeric or logical array: its values can be read as doubles.
bool isReal(const mxArray* a) { return hostHasValues(a) && !mxIsComplex(a); }

bool realScalar(const mxArray* a, double* v)
{
    if (!isReal(a) || countOf(a) != 1)
        return false;
    hostReadValues(a, 1, v);
    return true;
}

bool readFunction(const mxArray* a, KdeOptions* o, KdeError* err)
{
    int k;
    if (!readChoice(a, Function, kKdeFunctionNames, 5, "ravlo:badFunction", &k, err))
        return false;
    o->function = static_cast<KdeFunction>(k);
    return true;
}

bool readSupport(const mxArray* a, KdeOptions* o, KdeError* err)
{
    if (mxIsChar(a)) {
        int k;
        if (!readChoice(a, Support, kSupportNames, 2, "ravlo:badSupport", &k, err))
            return false;
        o->lb = k == 0 ? -INFINITY : 0;
        return true;
    }
    if (!isReal(a) || countOf(a) != 2)
        return fail(err, "ravlo:badSupport",
                    "Option 'Support' must be 'unbounded', 'positive' or a real pair [lb ub] (-Inf or Inf for an open "
                    "side)!");
    double v[2];
    hostReadValues(a, 2, v);
    if (!(v[0] < v[1]))
        return fail(err, "ravlo:badSupport", "Option 'Support' [%g %g] must have lb < ub (neither NaN)!", v[0], v[1]);
    o->lb = v[0];
    o->ub = v[1];
    return true;
}

bool readBandwidth(const mxArray* a, KdeOptions* o, KdeError* err)
{
    if (mxIsChar(a)) {
        int k;
        if (!readChoice(a, Bandwidth, kKdeMethodNames, 4, "ravlo:badBandwidth", &k, err))
            return false;
        o->method = static_cast<KdeMethod>(k);
        return true;
    }
    double h;
    if (!realScalar(a, &h))
        return fail(err, "ravlo:badBandwidth",
                    "Option 'Bandwidth' must be a real positive number or a rule: 'normal', 'silverman', 'sj' or "
                    "'ucv'!");
    if (!(h > 0 && h < INFINITY))
        return fail(err, "ravlo:badBandwidth", "Option 'Bandwidth' must be positive and finite (not %g)!", h);
    o->hGiven = true;
    o->h = h;
    return true;
}

bool readWeights(const mxArray* a, uint64_t n, KdeOptions* o, KdeError* err)
{
    if (!isReal(a))
        return fail(err, "ravlo:badWeights", "Option 'Weights' must be a real, full numeric or logical array!");
    if (countOf(a) != n)
        return fail(err, "ravlo:badWeights",
                    "Option 'Weights' must hold one weight per sample value: %llu weights for %llu values!",
                    static_cast<unsigned long long>(countOf(a)), static_cast<unsigned long long>(n));
    o->weights = a;
    return true;
}

bool readNormalize(const mxArray* a, KdeOptions* o, KdeError* err)
{
    double v;
    if (!realScalar(a, &v) || !(v == 0 || v == 1))
        return fail(err, "ravlo:badNormalize", "Option 'Normalize' must be true or false (a logical or 0 or 1)!");
    o->normalize = v == 1;
    return true;
}

bool readNumPoints(const mxArray* a, bool pointsGiven, KdeOptions* o, KdeError* err)
{
    if (pointsGiven)
        return fail(err, "ravlo:badNumPoints", "Option 'NumPoints' cannot be used with the points xi given!");
    double v;
    if (!realScalar(a, &v) || !(v >= 2 && v <= INT_MAX && v == std::floor(v)))
        return fail(err, "ravlo:badNumPoints", "Option 'NumPoints' must be a whole number from 2 to 2^31-1!");
    o->numPoints = static_cast<uint32_t>(v);
    o->numPointsGiven = true;
    return true;
}

} // namespace

bool readKdeOptions(int nrhs, const mxArray* prhs[], int first, uint64_t n, bool pointsGiven, KdeOptions* o,
                    KdeError* err)
{
    *o = KdeOptions{KdePdf, -INFINITY, INFINITY, false, 0, KdeNormal, nullptr, true, 100, false};
    bool seen[OptionCount] = {};
    char list[120];
    listNames(kOptionNames, OptionCount, list, sizeof list);
    for (int i = first; i < nrhs; i += 2) {
        char text[kTextRoom];
        bool cut = false;
        if (!readText(prhs[i], text, &cut))
            return fail(err, "ravlo:badOptionName",
                        "Input %d must be an option name (one row of characters): %s, each followed by its value!",
                        i + 1, list);
        const int k = cut ? -1 : match(text, kOptionNames, OptionCount);
        if (k == -2)
            return fail(err, "ravlo:ambiguousOption", "Option name '%s' (input %d) is ambiguous: use %s!", text, i + 1,
                        list);
        if (k < 0)
            return fail(err, "ravlo:unknownOption", "Option name '%s%s' (input %d) is unknown: use %s!", text,
                        cut ? "..." : "", i + 1, list);
        if (i + 1 == nrhs)
            return fail(err, "ravlo:missingValue", "Option '%s' (input %d) has no value!", kOptionNames[k], i + 1);
        if (seen[k])
            return fail(err, "ravlo:repeatedOption", "Option '%s' is given twice (again as input %d)!", kOptionNames[k],
                        i + 1);
        seen[k] = true;
        const mxArray* v = prhs[i + 1];
        bool ok = true;
        switch (static_cast<Option>(k)) {
        case Bandwidth: ok = readBandwidth(v, o, err); break;
        case Function: ok = readFunction(v, o, err); break;
        case Normalize: ok = readNormalize(v, o, err); break;
        case NumPoints: ok = readNumPoints(v, pointsGiven, o, err); break;
        case Support: ok = readSupport(v, o, err); break;
        default: ok = readWeights(v, n, o, err); break;
        }
        if (!ok)
            return false;
    }
    return true;
}
