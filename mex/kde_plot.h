// The picture ravlo_kde draws when no output is asked for: the estimate on
// the current axes, the sample as a rug, a title and axis labels naming the
// function, all through the host's own graphics functions.
#pragma once

#include <cstdint>

#include "mex/kde_options.h"

struct KdePlot {
    const double* x; // where the estimate was taken (for 'icdf', the probabilities)
    const double* y; // the estimate there
    uint32_t m;
    const double* data; // the sample
    uint32_t n;
    KdeFunction function;
    double h;
    mxArray* axes; // the axes to draw on; null: newplot's
};

// Draws the curve as plot does (newplot's axes: cleared unless held, the
// next colour of the axes' order), and the rug beneath it as a line of the
// curve's colour, lightened, kept out of legends; the hold state is left as
// it was. On held axes the labels the caller set stay, and a title of the
// same function names every curve's bandwidth.
void plotKde(const KdePlot& p);
