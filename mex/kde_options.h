// The name-value options of ravlo_kde, read from the host's arrays and
// checked: each name in any case and by a unique prefix, each value of the
// class, size and range the option takes. Nothing here raises: a wrong
// option is described in a KdeError for the entry to raise.
#pragma once

#include <cstdint>

#include "mex/host.h"

enum KdeFunction { KdePdf, KdeCdf, KdeIcdf, KdeSurvivor, KdeCumhazard };
enum KdeMethod { KdeNormal, KdeSilverman, KdeSheatherJones, KdeCrossValidation };

struct KdeOptions {
    KdeFunction function;
    // The support's ends, lb < ub, either possibly infinite; (-inf, inf)
    // when no bounds are in force.
    double lb, ub;
    bool hGiven; // a positive finite h; else the rule `method`
    double h;
    KdeMethod method;
    const mxArray* weights; // checked for class and count only; null: none
    bool normalize;
    uint32_t numPoints; // of the default grid
    bool numPointsGiven;
};

// The identifier and text of an error to raise.
struct KdeError {
    const char* id;
    char text[320];
};

// The names of the functions and of the rules, for titles and messages.
extern const char* const kKdeFunctionNames[5];
extern const char* const kKdeMethodNames[4];

// The options in prhs[first, nrhs) for a sample of n values, the points
// given or not: defaults for every option not given. false, with err
// filled, for the first thing wrong.
bool readKdeOptions(int nrhs, const mxArray* prhs[], int first, uint64_t n, bool pointsGiven, KdeOptions* o,
                    KdeError* err);
