// The log transform of a bounded support (the log-transformation method,
// Silverman, Density Estimation for Statistics and Data Analysis, 1986,
// sec. 2.10): the sample mapped to the line by
//   y = log(x - lb)              with lb finite, ub = inf,
//   y = log(ub - x)              with ub finite, lb = -inf,
//   y = log((x - lb) / (ub - x)) with both finite,
// estimated there, and mapped back: a density times dy/dx, a distribution
// function at y(x) (1 - G(y) for the decreasing map of an upper bound), a
// quantile through the inverse map.
#pragma once

struct LogTransform {
    double lb, ub;
};

// y(x); -inf at lb, +inf at ub (the upper bound alone: -inf at ub); NaN
// outside [lb, ub].
double logForward(const LogTransform* t, double x);
// x(y), the inverse: lb + e^y, ub - e^y, and lb + (ub - lb) / (1 + e^-y)
// (ub - (ub - lb) / (1 + e^y) for y > 0), each side formed from the end it
// is near, so that it keeps its accuracy there and stays in [lb, ub].
double logInverse(const LogTransform* t, double y);
// |dy/dx|: 1 / (x - lb), 1 / (ub - x), (ub - lb) / ((x - lb) (ub - x)).
double logJacobian(const LogTransform* t, double x);
// Whether y increases with x (false for the upper bound alone).
bool logIncreasing(const LogTransform* t);
