// The options of a call of ravlo_kde read from the host's arrays: each name
// matched against the option table (kde_options.h), each value read once
// into the form the table's readers take.
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "mex/entry.h"
#include "mex/host_values.h"
#include "mex/kde_options.h"

namespace {

// A text argument: one row of characters (or the empty text) without NUL,
// copied into text (cut, with *cut set, when longer than the room).
bool readText(const mxArray* a, char (&text)[kKdeTextRoom], bool* cut)
{
    text[0] = '\0';
    *cut = false;
    if (!mxIsChar(a) || mxIsComplex(a))
        return false;
    const uint64_t count = countOf(a);
    if (count > 0 && mxGetM(a) != 1)
        return false;
    hostGetString(a, text, kKdeTextRoom);
    *cut = count >= static_cast<uint64_t>(kKdeTextRoom);
    return std::strlen(text) == (*cut ? static_cast<size_t>(kKdeTextRoom - 1) : count);
}

KdeValue valueOf(const mxArray* a)
{
    KdeValue v = {};
    v.array = a;
    v.isText = mxIsChar(a);
    v.textOk = readText(a, v.text, &v.cut);
    v.real = isReal(a);
    v.count = countOf(a);
    v.rows = mxGetM(a);
    if (v.real && v.count <= 4)
        hostReadValues(a, v.count, v.v);
    return v;
}

} // namespace

bool readKdeOptions(int nrhs, const mxArray* prhs[], int first, uint64_t n, bool pointsGiven, KdeOptions* o,
                    KdeError* err, bool twoVariables)
{
    *o = kdeDefaults();
    const KdeCall call = {n, pointsGiven, twoVariables};
    bool seen[KdeOptionCount] = {};
    char list[256];
    listOptionNames(list, sizeof list);
    for (int i = first; i < nrhs; i += 2) {
        char text[kKdeTextRoom];
        bool cut = false;
        if (!readText(prhs[i], text, &cut))
            return kdeFail(err, "ravlo:badOptionName",
                           "Input %d must be an option name (one row of characters): %s, each followed by its value!",
                           i + 1, list);
        const int k = cut ? -1 : matchOption(text);
        if (k == -2)
            return kdeFail(err, "ravlo:ambiguousOption", "Option name '%s' (input %d) is ambiguous: use %s!", text,
                           i + 1, list);
        if (k < 0)
            return kdeFail(err, "ravlo:unknownOption", "Option name '%s%s' (input %d) is unknown: use %s!", text,
                           cut ? "..." : "", i + 1, list);
        const KdeOptionRow& row = kKdeOptions[k];
        if (i + 1 == nrhs)
            return kdeFail(err, "ravlo:missingValue", "Option '%s' (input %d) has no value!", row.name, i + 1);
        if (seen[k])
            return kdeFail(err, "ravlo:repeatedOption", "Option '%s' is given twice (again as input %d)!", row.name,
                           i + 1);
        seen[k] = true;
        o->given |= 1u << k;
        if (!row.read(valueOf(prhs[i + 1]), call, o, err))
            return false;
    }
    return true;
}
