// The name-value options of ravlo_kde in one table: each option's name, its
// reader and its rows of the manual. The parser (readKdeOptions), the error
// texts that list the names, the manual (kde_help.cpp), the tests and the
// fuzz target take them from here. Names match in any case and by a unique
// prefix; each reader checks the class, size and range of its option's value.
// Nothing here raises: a wrong option is described in a KdeError for the
// entry to raise. An option more is one row in kKdeOptions (and its value
// in KdeOption, KdeOptions), its reader, and its tests.
#pragma once

#include <cstddef>
#include <cstdint>

#include "estimation/kde_job.h"
#include "mex/host.h"

// The pictures of an estimate of two variables.
enum KdePlotFcn { KdePlotSurf, KdePlotContour, KdePlotPlot3, KdePlotSurfc };

struct KdeOptions {
    KdeFunction function;
    // The support's ends, lb < ub, either possibly infinite; (-inf, inf)
    // when no bounds are in force.
    double lb, ub;
    bool hGiven; // a positive finite h; else the rule `method`
    double h;
    KdeMethod method;
    KernelKind kernel;
    BoundaryMethod boundary;
    const mxArray* weights;   // checked for class and count only; null: none
    const mxArray* censoring; // the same
    bool normalize;
    uint32_t numPoints; // of the default grid
    bool numPointsGiven;
    // A sample of two variables (x of two columns): the support's ends and
    // the given bandwidths of each variable (hGiven as above), the picture.
    double lb2[2], ub2[2];
    double h2[2];
    KdePlotFcn plotFcn;
    double tolerance; // of the fast engine; 0: the exact sums
    // 'Summary': the sample's summary asked for (fast_summary.h), on the
    // lattice of summaryH (0: the statistics alone); its weight scale
    // given (weightScaleGiven) or the weights' own.
    bool summary;
    double summaryH;
    bool weightScaleGiven;
    int weightScale;
    uint32_t given; // bit k: option k of the table was given
};

// The identifier and text of an error to raise.
struct KdeError {
    const char* id;
    char text[400];
};

// The text values a choice takes, in the order the messages list them and
// the enum of its choice numbers them.
struct KdeNames {
    const char* const* names;
    int count;
};
extern const KdeNames kKdeFunctions;  // KdeFunction
extern const KdeNames kKdeMethods;    // KdeMethod
extern const KdeNames kKdeSupports;   // 'unbounded', 'positive'
extern const KdeNames kKdeKernels;    // KernelKind
extern const KdeNames kKdeBoundaries; // BoundaryMethod
extern const KdeNames kKdePlotFcns;   // KdePlotFcn

// Longer than every name and text value, so that a longer text is cut to
// one that matches nothing.
const int kKdeTextRoom = 32;

// An option's value as the readers see it, read once from the host's array.
struct KdeValue {
    const mxArray* array;
    bool isText;             // a char array
    bool textOk;             // one row of characters (or the empty text) without NUL, in text
    char text[kKdeTextRoom]; // cut when longer than the room
    bool cut;
    bool real; // a real, full, numeric or logical array
    uint64_t count;
    uint64_t rows;
    double v[4]; // its first count values, when real and count <= 4
};

// What a reader needs to know of the call beyond the value.
struct KdeCall {
    uint64_t n; // the sample's count (of pairs, for two variables)
    bool pointsGiven;
    bool twoVariables; // x has two columns, one pair per row
};

typedef bool (*KdeReader)(const KdeValue& v, const KdeCall& call, KdeOptions* o, KdeError* err);

// The options, in the manual's order.
enum KdeOption {
    KdeOptFunction,
    KdeOptSupport,
    KdeOptBandwidth,
    KdeOptKernel,
    KdeOptBoundaryCorrection,
    KdeOptWeights,
    KdeOptCensoring,
    KdeOptNormalize,
    KdeOptNumPoints,
    KdeOptPlotFcn,
    KdeOptTolerance,
    KdeOptSummary,
    KdeOptScale,
    KdeOptionCount
};

struct KdeOptionRow {
    KdeOption option; // its place in the table
    const char* name;
    KdeReader read;
    const char* const* help; // its rows of the manual, up to a null
    const KdeNames* values;  // the text values it takes; null: none
    const char* id;          // the identifier of the errors of its value
};
extern const KdeOptionRow kKdeOptions[KdeOptionCount];

// Fills err with the identifier and the formatted text; false.
bool kdeFail(KdeError* err, const char* id, const char* format, ...) __attribute__((format(printf, 3, 4)));

// Every option's default.
KdeOptions kdeDefaults();

// The name text matches: one equal to it without regard to case, else the
// only one it begins; -1 for none (the empty text matches none), -2 for
// more than one.
int matchName(const char* text, const char* const* names, int count);

// The option named by text, as matchName.
int matchOption(const char* text);

// "'a', 'b' or 'c'", for messages.
void listNames(const char* const* names, int count, char* out, size_t size);

// The options' names so, in the order of the alphabet.
void listOptionNames(char* out, size_t size);

// The options in prhs[first, nrhs) for a sample of n values (n pairs with
// twoVariables), the points given or not: defaults for every option not
// given. false, with err filled, for the first thing wrong.
bool readKdeOptions(int nrhs, const mxArray* prhs[], int first, uint64_t n, bool pointsGiven, KdeOptions* o,
                    KdeError* err, bool twoVariables = false);
