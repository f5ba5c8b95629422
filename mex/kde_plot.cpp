#include "mex/kde_plot.h"

#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "mex/host_values.h"

namespace {

// The rug's ticks, as a fraction of the axis they stand on: short enough to
// leave the estimate readable, long enough to be seen at any size.
const double kTick = 0.04;
// The rug's colour, the curve's taken this far towards white: the same hue,
// so that each group's rug is told by its colour, and light enough that the
// curve drawn over a dense rug (tens of thousands of ticks make a band)
// stands out from it.
const double kRugTint = 0.55;

mxArray* row(const double* v, size_t m)
{
    mxArray* a = mxCreateDoubleMatrix(1, static_cast<int>(m), mxREAL);
    double* out = mxGetPr(a);
    for (size_t i = 0; i < m; ++i)
        out[i] = v[i];
    return a;
}

// name(args...) with nargout results (0 or 1): the one result, or null.
mxArray* call(const char* name, int nargout, mxArray* a0, mxArray* a1 = nullptr, mxArray* a2 = nullptr,
              mxArray* a3 = nullptr, mxArray* a4 = nullptr, mxArray* a5 = nullptr, mxArray* a6 = nullptr,
              mxArray* a7 = nullptr)
{
    mxArray* in[8] = {a0, a1, a2, a3, a4, a5, a6, a7};
    int count = 0;
    while (count < 8 && in[count] != nullptr)
        ++count;
    mxArray* out = nullptr;
    mexCallMATLAB(nargout, nargout > 0 ? &out : nullptr, count, in, name);
    return out;
}

mxArray* text(const char* s) { return mxCreateString(s); }

mxArray* get(mxArray* h, const char* property) { return call("get", 1, h, text(property)); }

// The first value of a (a logical or a number), as a truth.
bool truth(const mxArray* a)
{
    if (a == nullptr || !hostHasValues(a) || mxGetM(a) * mxGetN(a) == 0)
        return false;
    double v;
    hostReadValues(a, 1, &v);
    return v != 0;
}

// The text of a char row (a title's or a label's string), cut to len - 1
// characters; empty for anything else (a cell of lines, say).
void textOf(const mxArray* a, char* buf, int len)
{
    buf[0] = '\0';
    if (a != nullptr && mxIsChar(a) && mxGetM(a) <= 1)
        hostGetString(a, buf, len);
}

// The string of the axes' title, x label or y label.
void labelOf(mxArray* ax, const char* which, char* buf, int len) { textOf(get(get(ax, which), "String"), buf, len); }

// The sample as one line of separate ticks: (v, from)-(v, to) for each
// value v on the axis of the sample's values (x; y for quantiles), NaN
// between ticks; a line, so that it takes no colour of the axes' order,
// hidden from the axes' children, so that legends leave it out.
mxArray* rug(mxArray* ax, const double* data, uint32_t n, bool alongX, double from, double to, mxArray* colour)
{
    const size_t count = 3 * static_cast<size_t>(n);
    if (count > static_cast<size_t>(INT_MAX))
        return nullptr; // more ticks than one array can hold: none drawn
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
    return call("line", 1, ax, alongX ? at : across, alongX ? across : at, text("Color"), colour,
                text("HandleVisibility"), text("off"));
}

// The curve's colour (an RGB triple) tinted towards white; grey where the
// host gives no triple.
mxArray* rugColour(mxArray* curve)
{
    double c[3] = {0, 0, 0};
    const mxArray* got = get(curve, "Color");
    if (got != nullptr && hostHasValues(got) && mxGetM(got) * mxGetN(got) == 3)
        hostReadValues(got, 3, c);
    mxArray* tint = mxCreateDoubleMatrix(1, 3, mxREAL);
    for (int k = 0; k < 3; ++k)
        mxGetPr(tint)[k] = c[k] + (1 - c[k]) * kRugTint;
    return tint;
}

// The rug put beneath every other object of the axes (last among the
// children, hidden ones shown for the reordering): the curves are drawn over
// it. Where the host's handles are not numbers, its uistack does it.
void beneath(mxArray* ax, mxArray* line)
{
    mxArray* root = mxCreateDoubleMatrix(1, 1, mxREAL);
    mxArray* shown = get(root, "ShowHiddenHandles");
    if (line == nullptr || !hostHasValues(line) || !mxIsChar(shown)) {
        if (line != nullptr)
            call("uistack", 0, line, text("bottom"));
        return;
    }
    call("set", 0, root, text("ShowHiddenHandles"), text("on"));
    mxArray* kids = get(ax, "Children");
    if (kids != nullptr && hostHasValues(kids)) {
        const size_t count = mxGetM(kids) * mxGetN(kids);
        double self;
        hostReadValues(line, 1, &self);
        mxArray* order = mxCreateDoubleMatrix(static_cast<int>(count), 1, mxREAL);
        double* o = mxGetPr(order);
        const double* k = mxGetPr(kids);
        size_t j = 0;
        for (size_t i = 0; i < count; ++i)
            if (k[i] != self)
                o[j++] = k[i];
        if (j + 1 == count) {
            o[j] = self;
            call("set", 0, ax, text("Children"), order);
        }
    }
    call("set", 0, root, text("ShowHiddenHandles"), shown);
}

// The title for bandwidth h over what the axes show: on axes held with a
// title of this function's own (its name and the bandwidths so far), the
// name with every bandwidth; on other held axes with a title, that title
// (false: left as it is).
bool titleFor(const char* name, double h, bool held, const char* old, char* out, size_t len)
{
    if (!held || old[0] == '\0') {
        std::snprintf(out, len, "%s (bandwidth %.4g)", name, h);
        return true;
    }
    char one[128], many[128];
    std::snprintf(one, sizeof one, "%s (bandwidth ", name);
    std::snprintf(many, sizeof many, "%s (bandwidths ", name);
    const size_t n = std::strlen(old);
    const char* list = nullptr;
    if (std::strncmp(old, one, std::strlen(one)) == 0)
        list = old + std::strlen(one);
    else if (std::strncmp(old, many, std::strlen(many)) == 0)
        list = old + std::strlen(many);
    if (list == nullptr || old[n - 1] != ')')
        return false;
    const int written = std::snprintf(out, len, "%s%.*s, %.4g)", many, static_cast<int>(old + n - 1 - list), list, h);
    return written > 0 && static_cast<size_t>(written) < len;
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

    mxArray* ax = call("newplot", 1, p.axes);
    const bool held = truth(call("ishold", 1, ax));
    char oldTitle[512], oldX[256], oldY[256];
    labelOf(ax, "Title", oldTitle, sizeof oldTitle);
    labelOf(ax, "XLabel", oldX, sizeof oldX);
    labelOf(ax, "YLabel", oldY, sizeof oldY);

    // The curve as plot draws it (the axes' next colour when held); the
    // ticks then stand on the axis of the sample's values, from the other
    // axis's lower limit up.
    mxArray* curve = call("plot", 1, ax, row(p.x, p.m), row(p.y, p.m));
    mxArray* limits = get(ax, quantiles ? "XLim" : "YLim");
    double lim[2] = {0, 1};
    if (limits != nullptr && hostHasValues(limits) && mxGetM(limits) * mxGetN(limits) == 2)
        hostReadValues(limits, 2, lim);
    beneath(ax, rug(ax, p.data, p.n, !quantiles, lim[0], lim[0] + kTick * (lim[1] - lim[0]), rugColour(curve)));

    // Held axes keep what the caller or an earlier curve gave them.
    char title[512];
    if (titleFor(titles[p.function], p.h, held, oldTitle, title, sizeof title))
        call("title", 0, ax, text(title));
    if (!held || oldX[0] == '\0')
        call("xlabel", 0, ax, text(quantiles ? "Probability p" : "x"));
    if (!held || oldY[0] == '\0')
        call("ylabel", 0, ax, text(yLabels[p.function]));
}
