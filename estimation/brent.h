// Brent's root finder and minimiser (R. P. Brent, Algorithms for
// Minimization without Derivatives, 1973), in the form R's uniroot and
// optimize run them (its zeroin and fmin), for the bandwidth selectors.
// Each evaluates f through a plain function pointer with its parameters
// behind an untyped pointer, asks stop (with ctx) before every evaluation, and ends
// within its step limit whatever its input (an infinite or NaN end makes
// every step NaN, which passes no test: without the limit either would
// search for ever).
#pragma once

#include "estimation/stop.h"

// A function of one double; its parameters behind data.
typedef double (*ScalarFn)(double x, const void* data);

enum BrentOutcome {
    BrentDone,      // within the tolerance
    BrentStepLimit, // maxSteps evaluations without getting there
    BrentStopped    // stop answered true
};

// A root of f on [a, b] (Brent 1973, ch. 4, procedure zero), given f(a) = fa
// and f(b) = fb of opposite signs (or one of them 0): inverse quadratic or
// linear interpolation where it stays inside the bracket and shrinks it fast
// enough, bisection otherwise, until the bracket is within
// 2 eps |x| + tol / 2 of the estimate x, stored in *root. At most
// maxSteps + 1 evaluations (R's maxiter counted as R counts it); on the step
// limit *root is the last estimate, as R returns it.
BrentOutcome brentRoot(ScalarFn f, const void* data, double a, double b, double fa, double fb, double tol, int maxSteps,
                       StopFn stop, void* ctx, double* root);

// A local minimum of f on [a, b] (Brent 1973, ch. 5, procedure localmin):
// golden-section steps and parabolic interpolation, no evaluation closer
// than sqrt(eps) |x| + tol / 3 to another, until x is that close to the
// bracket's middle; stored in *minimum. At most 1 + maxSteps evaluations
// (R's has no limit); on the step limit *minimum is the best point so far.
BrentOutcome brentMinimum(ScalarFn f, const void* data, double a, double b, double tol, int maxSteps, StopFn stop,
                          void* ctx, double* minimum);
