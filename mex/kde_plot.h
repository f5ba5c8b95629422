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
};

// Draws as plot does (newplot's axes: cleared unless held), adds the rug
// with the axes held, and leaves the hold state as it found it.
void plotKde(const KdePlot& p);
