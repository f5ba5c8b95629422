// Adaptive Gauss-Lobatto quadrature after Gander and Gautschi (BIT 40(1),
// 2000, 84-101), algorithm adaptlob: one 13-point Kronrod estimate for the
// whole interval, then 4-point Lobatto against 7-point Kronrod per
// subinterval, split six ways at the 7-point nodes.
#include <cmath>
#include <limits>

#include "quadrature/adapt.h"
#include "quadrature/lobatto_tables.h"

namespace {

// Rules are summed from 0 in index order with each term formed as (L*w)*y;
// the order decides the last bits and the acceptance tests depend on them.
double rule(double L, const double* w, const double* y, const int* idx, int n)
{
    double s = 0;
    for (int k = 0; k < n; ++k)
        s = s + (L * w[k]) * y[idx[k]];
    return s;
}

// A one-value integrand seen as a batch one: called point by point, in order.
struct OneByOne {
    Integrand f;
    void* data;
};

void oneByOne(const double* x, double* y, int count, void* fdata)
{
    const OneByOne* o = static_cast<const OneByOne*>(fdata);
    for (int k = 0; k < count; ++k)
        y[k] = o->f(x[k], o->data);
}

} // namespace

double Adapt::integrate_lobatto(Integrand f, double a, double b, void* data)
{
    userData = data;
    OneByOne o = {f, userData};
    return lobatto(oneByOne, &o, a, b, nullptr);
}

double Adapt::integrate_lobatto_batch(BatchIntegrand f, double a, double b, void* data)
{
    userData = data;
    return lobatto(f, userData, a, b, nullptr);
}

double Adapt::integrate_lobatto_leaves(BatchIntegrand f, double a, double b, void* data, LeafFn leaf, void* leafData)
{
    userData = data;
    const Leaves leaves = {leaf, leafData};
    return lobatto(f, userData, a, b, &leaves);
}

double Adapt::adaptlob(Integrand f, double a, double b, double fa, double fb, double refValue)
{
    OneByOne o = {f, userData};
    long steps = kAdaptMaxSteps;
    return lobattoStep(oneByOne, &o, a, b, fa, fb, refValue, &steps, nullptr);
}

double Adapt::lobatto(BatchIntegrand f, void* fdata, double a, double b, const Leaves* leaves)
{
    // A NaN end or tolerance defeats every test of the refinement, which then
    // never ends: refuse it before any integrand call.
    if (std::isnan(a) || std::isnan(b) || std::isnan(tol)) {
        giveUp();
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double v = firstEstimate(f, fdata, a, b, leaves);
    // A result that is not finite is never within tolerance, whichever test
    // let it through (an infinite value outside every 4-point node, say).
    if (!std::isfinite(v))
        giveUp();
    return v;
}

double Adapt::firstEstimate(BatchIntegrand f, void* fdata, double a, double b, const Leaves* leaves)
{
    const double m = (b + a) * 0.5;
    const double L = b - a;
    const double hh = 0.5 * L;
    double x[13];
    double y[13];
    // The ends too are hh * (-1 or 1) + m, not a and b.
    for (int k = 0; k < 13; ++k)
        x[k] = hh * kLobattoNodes[k] + m;
    f(x, y, 13, fdata);

    const double i2 = rule(L, kLobatto4, y, kWhole4Index, 4);
    const double i1 = rule(L, kKronrod7, y, kWhole7Index, 7);
    const double is = rule(L, kKronrod13, y, kWhole13Index, 13);

    // Gander and Gautschi's error ratio: where the 4-point estimate is
    // closer to the 13-point one than the 7-point estimate is, the tolerance
    // may be relaxed by that ratio. A NaN e1 counts as non-zero.
    const double e1 = std::fabs(i1 - is);
    effTol = tol;
    if (e1 != 0) {
        const double R = std::fabs(i2 - is) / e1;
        if (R > 0 && R < 1)
            effTol = tol / R;
    }
    if (effTol >= e1) {
        if (leaves != nullptr)
            leaves->f(a, b, y, 13, is, leaves->data);
        return is;
    }
    // A NaN estimate (a NaN value, or +inf and -inf together) makes refValue
    // NaN and no acceptance test could ever hold: give up at once.
    const double refValue = is != 0 ? is * effTol / kAdaptEps : L;
    if (std::isnan(is) || std::isnan(refValue)) {
        giveUp();
        if (leaves != nullptr)
            leaves->f(a, b, y, 13, is, leaves->data);
        return is;
    }
    long steps = kAdaptMaxSteps;
    return lobattoStep(f, fdata, a, b, y[0], y[12], refValue, &steps, leaves);
}

double Adapt::lobattoStep(BatchIntegrand f, void* fdata, double a, double b, double fa, double fb, double refValue,
                          long* steps, const Leaves* leaves)
{
    const double L = b - a;
    const double hh = L * 0.5;
    // Given up before evaluating (out of steps, too narrow to split): the
    // trapezoid of the end values.
    const double m = (b + a) * 0.5;
    if (--*steps < 0 || std::fabs(hh) <= kAdaptEps || a == m || b == m) {
        giveUp();
        const double v = (fa + fb) * hh;
        if (leaves != nullptr) {
            const double ends[2] = {fa, fb};
            leaves->f(a, b, ends, 2, v, leaves->data);
        }
        return v;
    }

    const double mll = hh * -kLobattoAlpha + m;
    const double ml = hh * -kLobattoBeta + m;
    const double mr = hh * kLobattoBeta + m;
    const double mrr = hh * kLobattoAlpha + m;
    const double x[5] = {mll, ml, m, mr, mrr};
    double y[7];
    y[0] = fa;
    f(x, y + 1, 5, fdata);
    y[6] = fb;

    const double i2 = rule(L, kLobatto4, y, kStep4Index, 4);
    const double i1 = rule(L, kKronrod7, y, kStep7Index, 7);
    const double diff = std::fabs(i2 - i1);
    // refValue on both sides, literally: differences below its rounding unit
    // count as zero. Not the same as comparing |i2 - i1| with effTol.
    const bool accepted = !std::isnan(diff) && refValue + effTol >= diff + refValue;
    // Given up: a NaN difference (a NaN estimate, or an infinite value in
    // both, which every subinterval under this one shares as an end value)
    // can never pass the test, and refining would run every branch it
    // reaches to the width limit and still end non-finite; estimates of
    // integrands so large (or so cancelling, with refValue = L) that their
    // rounding alone is far beyond the test would split every branch to the
    // width limit; and a reversed interval (only that gets past the equality
    // tests above with a >= m or m >= b) cannot be split.
    const bool hopeless = std::isnan(diff) ||
                          (diff <= kAdaptRoundingUlps * kAdaptEps * std::fabs(i1) &&
                           diff > kAdaptMaxNoiseRatio * (effTol + kAdaptEps * std::fabs(refValue))) ||
                          a >= m || m >= b;
    if (accepted || hopeless) {
        if (!accepted)
            giveUp();
        if (leaves != nullptr)
            leaves->f(a, b, y, 7, i1, leaves->data);
        return i1;
    }
    // Left to right, each subinterval after the one before it.
    double s = lobattoStep(f, fdata, a, mll, fa, y[1], refValue, steps, leaves);
    s = s + lobattoStep(f, fdata, mll, ml, y[1], y[2], refValue, steps, leaves);
    s = s + lobattoStep(f, fdata, ml, m, y[2], y[3], refValue, steps, leaves);
    s = s + lobattoStep(f, fdata, m, mr, y[3], y[4], refValue, steps, leaves);
    s = s + lobattoStep(f, fdata, mr, mrr, y[4], y[5], refValue, steps, leaves);
    s = s + lobattoStep(f, fdata, mrr, b, y[5], y[6], refValue, steps, leaves);
    return s;
}
