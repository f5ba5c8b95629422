// ravlo_kde on a sample of two variables (x of n rows and two columns, n >
// 1): the points, options and sample of such a call read and checked, the
// core's two-variable job (estimation/kde2_job.h) run, and its values
// written or plotted. What it shares with the one-variable entry
// (mex/ravlo_kde.cpp) is declared here and defined there.
#pragma once

#include "mex/entry.h"
#include "mex/host.h"

// Whether x is a sample of two variables.
bool isSampleOfTwo(const mxArray* x);

// The whole call, its arrays' kinds checked (by the one-variable entry),
// the axes of the axes-first form (null: none) taken off prhs: outputs set,
// or an error raised with s's memory freed.
void kde2Call(int nlhs, mxArray* plhs[], int nrhs, const mxArray* prhs[], mxArray* axes, Scratch* s);

// Of the one-variable entry: the rules' refusals in the option's terms, and
// the weights' check (null: none), raising its error.
extern const BandwidthTexts kKdeBandwidthTexts;
bool checkSampleWeights(const double* w, uint32_t n, Scratch* s);
