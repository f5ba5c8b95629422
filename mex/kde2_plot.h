// The picture of an estimate of two variables when no output is asked for:
// on the default grid a surface, contours over the sample's points, the
// grid's points in 3-D, or a surface with contours beneath ('PlotFcn'); at
// given points those points in 3-D. Titled and labelled, through the host's
// own graphics functions.
#pragma once

#include <cstdint>

#include "mex/kde_options.h"

struct Kde2Plot {
    const double* x1; // the points, m of them
    const double* x2;
    const double* f; // the estimate there
    uint32_t m;
    uint32_t k;          // the default grid's k (m = k * k), or 0 for given points
    const double* data1; // the sample's variables
    const double* data2;
    uint32_t n;
    KdeFunction function;
    KdePlotFcn plotFcn;
    double h1, h2;
    mxArray* axes; // the axes to draw on; null: newplot's
};

// Draws as the host's functions do (newplot's axes: cleared unless held);
// contours over the sample's points, drawn first, with the axes held, the
// hold state left as it was found.
void plotKde2(const Kde2Plot& p);
