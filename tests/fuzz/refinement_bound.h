// How far the two rules of quadrature/adapt.h can refine, as call bounds the
// fuzz targets hold them to.
//
// Depth. adaptlob splits [a, b] six ways at the 7-point nodes, at
// m +- hh*alpha and m +- hh*beta; the widest piece, [m, m + hh*beta], is
// beta/2 = 0.2236 of the parent (alpha = sqrt(2/3), beta = 1/sqrt(5);
// quadrature/lobatto_tables.h). The nodes are rounded, which widens a piece
// by at most 2 ulps of the ends; while the interval spans at least 128 ulps
// that keeps every piece within 0.2236 + 2/128 < 1/4 of its parent. A branch
// ends once its half-width is at most eps (2.2e-16), so it is split at most
// log4(w / (2 eps)) times above 128 ulps. Below that every piece lies on
// one side of the rounded midpoint, which holds at most n/2 + 1 of the n
// doubles of its parent: from 129 doubles down to 2 that is at most 8
// splits, and with 2 the midpoint test (m == a or m == b) ends the branch.
// adaptsim halves at the rounded midpoint, which is within half an ulp of
// the true one, so each half is below 0.51 of its parent above 128 ulps and
// a branch is split at most log(w / eps) / log(1 / 0.51) + 8 times.
//
// Breadth. On an interval without a breakpoint a piecewise constant or
// linear integrand is a polynomial of degree at most 1, which each rule
// integrates exactly: both estimates agree to rounding. The intervals of one
// level share no inner point, so at most two of them hold a given
// breakpoint. Away from the breakpoints only rounding can fail the test:
// each estimate is a sum of at most 7 terms (L*w)*y, and the nodes are
// rounded, so for values bounded by S (|c0| + |c1|*|x| for c0 + c1*x) the
// two estimates differ by at most 20 eps L S; the test accepts any
// difference up to tol (Simpson: tol itself; Lobatto: effTol >= tol, and
// refValue + effTol >= diff + refValue holds whenever diff <= effTol, as
// rounding is monotonic). So an interval without a breakpoint is split only
// while wider than L* = tol / (20 eps S): at most w / L* of them in a level,
// in the levels whose intervals can still be that wide. A split costs 6
// subintervals of 5 new values each (Lobatto) or 2 subintervals of 2
// (Simpson).
#pragma once

#include <cfloat>
#include <cmath>

#include "quadrature/adapt.h"

// Levels a branch of adaptlob or adaptsim can pass through on an interval of
// width w, counted as above; a width that overflowed (or is NaN) counts as
// DBL_MAX and one more level.
inline double refinementLevels(double w, double shrink, double eps)
{
    const bool finite = std::isfinite(w);
    const double width = finite ? std::fabs(w) : DBL_MAX;
    const double wide = width > eps ? std::log(width / eps) / std::log(1 / shrink) : 0;
    return std::ceil(wide) + 8 + 1 + (finite ? 0 : 1);
}

inline double lobattoLevels(double w) { return refinementLevels(w, 0.25, 2 * kAdaptEps); }
inline double simpsonLevels(double w) { return refinementLevels(w, 0.51, kAdaptEps); }

// Splits that rounding alone can cause on an interval of width w with
// values bounded by scale, at tolerance tol: levels(w / L*) levels of at
// most w / L* splits each; none when the whole interval is narrower than L*.
inline double roundingSplits(double w, double scale, double tol, double (*levels)(double))
{
    const double width = std::isfinite(w) ? std::fabs(w) : DBL_MAX;
    const double widest = width * (20 * kAdaptEps * scale / tol); // w / L*
    if (!(widest > 1))
        return 0;
    return std::ceil(widest) * levels(widest * 2 * kAdaptEps);
}

// Splits of one integral whose integrand has at most `features` non-smooth
// points, each met by at most perLevel intervals of a level, and values
// bounded by scale.
inline double lobattoSplits(double features, double perLevel, double w, double scale, double tol)
{
    return features * perLevel * lobattoLevels(w) + roundingSplits(w, scale, tol, lobattoLevels);
}

// Calls of such an integral: the first estimate (13 values, or 3), one step
// on the whole interval (5, or 2), and per split the subintervals' new values.
inline double lobattoCallBound(double features, double perLevel, double w, double scale, double tol)
{
    return 13 + 5 + 6 * 5 * lobattoSplits(features, perLevel, w, scale, tol);
}

inline double simpsonCallBound(double features, double perLevel, double w, double scale, double tol)
{
    const double splits = features * perLevel * simpsonLevels(w) + roundingSplits(w, scale, tol, simpsonLevels);
    return 3 + 2 + 2 * 2 * splits;
}
