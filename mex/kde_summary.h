// ravlo_kde's summaries as host structs (estimation/fast_summary.h): S =
// ravlo_kde(x, 'Summary', h, ...) builds one, S = ravlo_kde(S1, S2, ...)
// merges them, [f, xi, h, err] = ravlo_kde(S, xi, ...) estimates from one.
// The layout of the struct is docs/summaries.md's; every struct given back
// is checked field by field before anything is read from its arrays.
#pragma once

#include <cstdint>

#include "mex/entry.h"
#include "mex/host.h"
#include "mex/kde_options.h"

// Whether a call is on summaries: its first input a struct.
bool isSummaryCall(int nrhs, const mxArray* prhs[]);

// S = ravlo_kde(x, 'Summary', ...): the summary of the checked sample data
// (NaN left out) with weights w (null: none) into plhs[0].
void summaryOfSample(int nlhs, mxArray* plhs[], const double* data, const double* w, uint32_t n, const KdeOptions& o,
                     Scratch* s);

// A call whose first input is a struct: the merge of structs, or the
// estimate from one at given points.
void summaryCall(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], Scratch* s);
