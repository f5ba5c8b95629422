/*
 * Finds a root or a minimum of a function of one variable by narrowing a bracket, with one
 * evaluation a step. Both loops try interpolation and fall back on a surer step, bisection for the
 * root and a golden section for the minimum, where the interpolated one would leave the bracket or
 * shrink too slowly. The current estimate is stored as the loop runs, so a stopped or limited run
 * still leaves one.
 */
#include "estimation/brent.h"

#include <cfloat>
#include <cmath>

namespace {

bool stopped(StopFn stop, void* ctx) { return stop != nullptr && stop(ctx); }

} // namespace

BrentOutcome brentRoot(ScalarFn f, const void* data, double a, double b, double fa, double fb, double tol, int maxSteps,
                       StopFn stop, void* ctx, double* root)
{
    *root = a;
    if (fa == 0)
        return BrentDone;
    *root = b;
    if (fb == 0)
        return BrentDone;
    // c is the end across the root from b, and a the previous estimate; a == c leaves two distinct
    // points, enough only for a line.
    double c = a, fc = fa;
    // maxSteps + 1 rounds, as R's zeroin counts them.
    for (int step = 0; step <= maxSteps; ++step) {
        const double prevStep = b - a;
        // Keeps the smaller |f| at b, the point that is returned and stepped from.
        if (std::fabs(fc) < std::fabs(fb)) {
            a = b;
            b = c;
            c = a;
            fa = fb;
            fb = fc;
            fc = fa;
        }
        const double tolAct = 2 * DBL_EPSILON * std::fabs(b) + tol / 2;
        double newStep = (c - b) / 2;
        if (std::fabs(newStep) <= tolAct || fb == 0) {
            *root = b;
            return BrentDone;
        }
        if (std::fabs(prevStep) >= tolAct && std::fabs(fa) > std::fabs(fb)) {
            double p, q;
            const double cb = c - b;
            if (a == c) { // linear interpolation
                const double t1 = fb / fa;
                p = cb * t1;
                q = 1.0 - t1;
            } else { // inverse quadratic interpolation
                const double qa = fa / fc, t1 = fb / fc, t2 = fb / fa;
                p = t2 * (cb * qa * (qa - t1) - (b - a) * (t1 - 1.0));
                q = (qa - 1.0) * (t1 - 1.0) * (t2 - 1.0);
            }
            // The sign moves into q so that p >= 0 for the tests below. With a = c = 0, b = 1, fa
            // = -1, fb = 0.5: p = 0.5, q = -1.5, and the step -1/3 leads to 2/3.
            if (p > 0)
                q = -q;
            else
                p = -p;
            // Accepted only within about three quarters of the way to c and under half the
            // previous step; otherwise the bisection step stands.
            if (p < (0.75 * cb * q - std::fabs(tolAct * q) / 2) && p < std::fabs(prevStep * q / 2))
                newStep = p / q;
        }
        if (std::fabs(newStep) < tolAct)
            newStep = newStep > 0 ? tolAct : -tolAct;
        a = b;
        fa = fb;
        b += newStep;
        if (stopped(stop, ctx))
            return BrentStopped;
        fb = f(b, data);
        *root = b;
        // The new b fell on c's side of the root, so the previous estimate, now in a, becomes the
        // opposite end.
        if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
            c = a;
            fc = fa;
        }
    }
    return BrentStepLimit;
}

BrentOutcome brentMinimum(ScalarFn f, const void* data, double a, double b, double tol, int maxSteps, StopFn stop,
                          void* ctx, double* minimum)
{
    const double golden = (3.0 - std::sqrt(5.0)) * 0.5; // the squared inverse of the golden ratio
    const double eps = std::sqrt(DBL_EPSILON);
    double v = a + golden * (b - a);
    double w = v, x = v;
    double d = 0, e = 0;
    *minimum = x;
    if (stopped(stop, ctx))
        return BrentStopped;
    double fx = f(x, data);
    double fv = fx, fw = fx;
    const double tol3 = tol / 3;
    for (int step = 0;; ++step) {
        const double xm = (a + b) * 0.5;
        const double tol1 = eps * std::fabs(x) + tol3;
        const double t2 = tol1 * 2;
        *minimum = x;
        // Equivalent to the farther bracket end lying within t2 of x.
        if (std::fabs(x - xm) <= t2 - (b - a) * 0.5)
            return BrentDone;
        if (step == maxSteps)
            return BrentStepLimit;
        double p = 0, q = 0, r = 0;
        if (std::fabs(e) > tol1) { // a parabola through x, v and w
            r = (x - w) * (fx - fv);
            q = (x - v) * (fx - fw);
            p = (x - v) * q - (x - w) * r;
            q = (q - r) * 2;
            if (q > 0)
                p = -p;
            else
                q = -q;
            r = e;
            e = d;
        }
        double u;
        // Without a parabola p, q and r are all 0, so the first test holds and a golden section
        // follows. Otherwise the step must be under half the step before last and land inside (a,
        // b).
        if (std::fabs(p) >= std::fabs(q * 0.5 * r) || p <= q * (a - x) || p >= q * (b - x)) {
            e = x < xm ? b - x : a - x; // a golden-section step
            d = golden * e;
        } else { // the parabola's minimum, not too near an end
            d = p / q;
            u = x + d;
            if (u - a < t2 || b - u < t2)
                d = x >= xm ? -tol1 : tol1;
        }
        // Moves at least tol1 from x, as closer values of f would differ mostly by rounding.
        if (std::fabs(d) >= tol1)
            u = x + d;
        else if (d > 0)
            u = x + tol1;
        else
            u = x - tol1;
        if (stopped(stop, ctx))
            return BrentStopped;
        const double fu = f(u, data);
        // x is the best point, w the second and v an earlier one; the loser of x and u becomes a
        // bracket end.
        if (fu <= fx) {
            if (u < x)
                b = x;
            else
                a = x;
            v = w;
            w = x;
            x = u;
            fv = fw;
            fw = fx;
            fx = fu;
        } else {
            if (u < x)
                a = u;
            else
                b = u;
            if (fu <= fw || w == x) {
                v = w;
                fv = fw;
                w = u;
                fw = fu;
            } else if (fu <= fv || v == x || v == w) {
                v = u;
                fv = fu;
            }
        }
    }
}
