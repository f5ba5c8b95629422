#include "mex/kde_plot.h"

#include <climits>
#include <cmath>
#include <cstdio>

#include "mex/host_values.h"

namespace {

// The rug's ticks, as a fraction of the axis they stand on: short enough to
// leave the estimate readable, long enough to be seen at any size.
const double kTick = 0.04;

mxArray* row(const double* v, size_t m)
{
    mxArray* a = mxCreateDoubleMatrix(1, static_cast<int>(m), mxREAL);
    double* out = mxGetPr(a);
    for (size_t i = 0; i < m; ++i)
        out[i] = v[i];
    return a;
}

void call(const char* name, mxArray* a0, mxArray* a1 = nullptr, mxArray* a2 = nullptr, mxArray* a3 = nullptr)
{
    mxArray* in[4] = {a0, a1, a2, a3};
    int count = 0;
    while (count < 4 && in[count] != nullptr)
        ++count;
    mexCallMATLAB(0, nullptr, count, in, name);
}

// The first value of a (a logical or a number), as a truth.
bool truth(const mxArray* a)
{
    if (!hostHasValues(a) || mxGetM(a) * mxGetN(a) == 0)
        return false;
    double v;
    hostReadValues(a, 1, &v);
    return v != 0;
}

// The sample as one line of separate ticks: (v, from)-(v, to) for each
// value v on the axis `along` ("x": vertical ticks along the bottom),
// horizontal ticks at the values on the y axis otherwise; NaN between ticks.
void rug(mxArray* ax, const double* data, uint32_t n, bool alongX, double from, double to)
{
    const size_t count = 3 * static_cast<size_t>(n);
    if (count > static_cast<size_t>(INT_MAX))
        return; // more ticks than one array can hold: none drawn
    mxArray* at = mxCreateDoubleMatrix(1, static_cast<int>(count), mxREAL);
    mxArray* across = mxCreateDoubleMatrix(1, static_cast<int>(count), mxREAL);
    double* a = mxGetPr(at);
    double* b = mxGetPr(across);
    for (uint32_t i = 0; i < n; ++i) {
        a[3 * i] = a[3 * i + 1] = data[i];
        a[3 * i + 2] = b[3 * i + 2] = NAN;
        b[3 * i] = from;
        b[3 * i + 1] = to;
    }
    if (alongX)
        call("plot", ax, at, across, mxCreateString("k-"));
    else
        call("plot", ax, across, at, mxCreateString("k-"));
}

} // namespace

void plotKde(const KdePlot& p)
{
    static const char* const titles[5] = {"Density estimate", "Distribution function estimate",
                                          "Quantile function estimate", "Survivor function estimate",
                                          "Cumulative hazard estimate"};
    static const char* const yLabels[5] = {"Density f(x)", "Distribution function F(x)", "Quantile x(p)",
                                           "Survivor function S(x)", "Cumulative hazard H(x)"};
    const bool quantiles = p.function == KdeIcdf;

    mxArray* ax = nullptr;
    mexCallMATLAB(1, &ax, 0, nullptr, "newplot");
    mxArray* held = nullptr;
    mxArray* in[1] = {ax};
    mexCallMATLAB(1, &held, 1, in, "ishold");
    const bool wasHeld = truth(held);

    call("plot", ax, row(p.x, p.m), row(p.y, p.m));
    call("hold", ax, mxCreateString("on"));
    // The ticks stand on the axis of the sample's values (y for quantiles),
    // from the other axis's lower limit up.
    mxArray* limits = nullptr;
    mxArray* query[2] = {ax, mxCreateString(quantiles ? "XLim" : "YLim")};
    mexCallMATLAB(1, &limits, 2, query, "get");
    double lim[2] = {0, 1};
    if (hostHasValues(limits) && mxGetM(limits) * mxGetN(limits) == 2)
        hostReadValues(limits, 2, lim);
    rug(ax, p.data, p.n, !quantiles, lim[0], lim[0] + kTick * (lim[1] - lim[0]));
    if (!wasHeld)
        call("hold", ax, mxCreateString("off"));

    char title[120];
    std::snprintf(title, sizeof title, "%s (bandwidth %.4g)", titles[p.function], p.h);
    call("title", ax, mxCreateString(title));
    call("xlabel", ax, mxCreateString(quantiles ? "Probability p" : "x"));
    call("ylabel", ax, mxCreateString(yLabels[p.function]));
}
