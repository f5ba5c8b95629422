// Adaptive Simpson quadrature with one Richardson extrapolation step per
// subinterval, after Gander and Gautschi (BIT 40(1), 2000, 84-101),
// algorithm adaptsim, with an absolute tolerance.
#include <cmath>
#include <limits>

#include "quadrature/adapt.h"

double Adapt::integrate_simpson(Integrand f, double a, double b, void* data)
{
    userData = data;
    // A NaN end or tolerance defeats every test and the bisection would not
    // end: refuse it before any integrand call.
    if (std::isnan(a) || std::isnan(b) || std::isnan(tol)) {
        giveUp();
        return std::numeric_limits<double>::quiet_NaN();
    }
    const double fa = f(a, userData);
    const double fm = f((a + b) * 0.5, userData);
    const double fb = f(b, userData);
    const double v = adaptsim(f, a, b, fa, fm, fb);
    // A result that is not finite is never within tolerance.
    if (!std::isfinite(v))
        giveUp();
    return v;
}

double Adapt::adaptsim(Integrand f, double a, double b, double fa, double fm, double fb)
{
    long steps = kAdaptMaxSteps;
    return simpsonStep(f, a, b, fa, fm, fb, &steps);
}

double Adapt::simpsonStep(Integrand f, double a, double b, double fa, double fm, double fb, long* steps)
{
    const double fml = f((3 * a + b) * 0.25, userData);
    const double fmr = f((3 * b + a) * 0.25, userData);
    const double L = b - a;

    // Five-point Simpson, accumulated as written.
    double t = (fml + fmr) * 4 + fa;
    t = t + (fm + fm);
    t = t + fb;
    const double i2 = (L / 12) * t;
    // Three-point Simpson.
    const double i1 = (((4 * fm + fa) + fb) * L) / 6;
    // Richardson extrapolation.
    const double q = (16 * i2 - i1) / 15;
    // A NaN difference (a NaN estimate, or an infinite value, which makes q
    // inf - inf or the difference inf - inf, and which every half under this
    // one that holds it shares) defeats the test below on every branch it
    // reaches, and the result would end non-finite with the flags set anyway:
    // give up at once.
    const double diff = std::fabs(q - i2);
    if (std::isnan(diff)) {
        giveUp();
        return q;
    }

    // Absolute test against tol, not the Lobatto rule's effTol.
    if (tol >= diff)
        return q;
    // Estimates so large that their rounding alone is far beyond tol: give
    // up, or every branch would be bisected towards a rounding it cannot reach.
    if (diff <= kAdaptRoundingUlps * kAdaptEps * std::fabs(i2) && diff > kAdaptMaxNoiseRatio * tol) {
        giveUp();
        return q;
    }
    const double m = (a + b) * 0.5;
    // Also catches a reversed interval (L < 0), which is never split; and
    // an integration out of steps.
    if (kAdaptEps >= L || a == m || b == m || --*steps < 0) {
        giveUp();
        return q;
    }
    const double left = simpsonStep(f, a, m, fa, fml, fm, steps);
    return left + simpsonStep(f, m, b, fm, fmr, fb, steps);
}
