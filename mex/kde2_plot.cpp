#include "mex/kde2_plot.h"

#include <climits>
#include <cstdio>

#include "mex/host_values.h"

namespace {

// The sample's dots under contours: light enough to leave the lines
// readable, large enough to be seen at any size; and the contours' levels.
const double kGrey = 0.6;
const double kDotSize = 3;
const double kContourLevels = 12;

mxArray* matrix(const double* v, int rows, int cols)
{
    mxArray* a = mxCreateDoubleMatrix(rows, cols, mxREAL);
    double* out = mxGetPr(a);
    for (size_t i = 0; i < static_cast<size_t>(rows) * static_cast<size_t>(cols); ++i)
        out[i] = v[i];
    return a;
}

// count values of v, step apart, as one row: an axis of the grid.
mxArray* strided(const double* v, uint32_t count, uint32_t step)
{
    mxArray* a = mxCreateDoubleMatrix(1, static_cast<int>(count), mxREAL);
    double* out = mxGetPr(a);
    for (uint32_t i = 0; i < count; ++i)
        out[i] = v[static_cast<size_t>(i) * step];
    return a;
}

void call(const char* name, int count, mxArray* a0, mxArray* a1 = nullptr, mxArray* a2 = nullptr, mxArray* a3 = nullptr,
          mxArray* a4 = nullptr)
{
    mxArray* in[5] = {a0, a1, a2, a3, a4};
    mexCallMATLAB(0, nullptr, count, in, name);
}

bool truth(const mxArray* a)
{
    if (!hostHasValues(a) || mxGetM(a) * mxGetN(a) == 0)
        return false;
    double v;
    hostReadValues(a, 1, &v);
    return v != 0;
}

// The sample as small grey dots, under the contours that are drawn over
// them: more than 2^31-1 are not drawn.
void samplePoints(mxArray* ax, const Kde2Plot& p)
{
    if (p.n > static_cast<uint32_t>(INT_MAX))
        return;
    const int n = static_cast<int>(p.n);
    mxArray* grey = mxCreateDoubleMatrix(1, 3, mxREAL);
    for (int c = 0; c < 3; ++c)
        mxGetPr(grey)[c] = kGrey;
    mxArray* size = mxCreateDoubleMatrix(1, 1, mxREAL);
    *mxGetPr(size) = kDotSize;
    mxArray* in[8] = {ax,
                      matrix(p.data1, 1, n),
                      matrix(p.data2, 1, n),
                      mxCreateString("."),
                      mxCreateString("Color"),
                      grey,
                      mxCreateString("MarkerSize"),
                      size};
    mexCallMATLAB(0, nullptr, 8, in, "plot");
}

} // namespace

void plotKde2(const Kde2Plot& p)
{
    mxArray* ax = nullptr;
    mxArray* given[1] = {p.axes};
    mexCallMATLAB(1, &ax, p.axes != nullptr ? 1 : 0, given, "newplot");
    mxArray* held = nullptr;
    mxArray* in[1] = {ax};
    mexCallMATLAB(1, &held, 1, in, "ishold");
    const bool wasHeld = truth(held);

    const int m = static_cast<int>(p.m);
    const bool grid = p.k > 0;
    const KdePlotFcn fcn = grid ? p.plotFcn : KdePlotPlot3;
    if (fcn == KdePlotPlot3) {
        call("plot3", 5, ax, matrix(p.x1, 1, m), matrix(p.x2, 1, m), matrix(p.f, 1, m), mxCreateString("."));
    } else {
        // f on the grid as k x k: the second variable down the rows, the
        // first along the columns.
        const int k = static_cast<int>(p.k);
        mxArray* g1 = strided(p.x1, p.k, p.k);
        mxArray* g2 = strided(p.x2, p.k, 1);
        if (fcn == KdePlotContour) {
            samplePoints(ax, p);
            call("hold", 2, ax, mxCreateString("on"));
            mxArray* levels = mxCreateDoubleMatrix(1, 1, mxREAL);
            *mxGetPr(levels) = kContourLevels;
            call("contour", 5, ax, g1, g2, matrix(p.f, k, k), levels);
            if (!wasHeld)
                call("hold", 2, ax, mxCreateString("off"));
        } else {
            call(fcn == KdePlotSurf ? "surf" : "surfc", 4, ax, g1, g2, matrix(p.f, k, k));
        }
    }

    const bool distribution = p.function == KdeCdf;
    char title[160];
    std::snprintf(title, sizeof title, "%s (bandwidths %.4g, %.4g)",
                  distribution ? "Distribution function estimate" : "Density estimate", p.h1, p.h2);
    call("title", 2, ax, mxCreateString(title));
    call("xlabel", 2, ax, mxCreateString("x1"));
    call("ylabel", 2, ax, mxCreateString("x2"));
    if (fcn != KdePlotContour)
        call("zlabel", 2, ax, mxCreateString(distribution ? "Distribution function F(x1, x2)" : "Density f(x1, x2)"));
}
