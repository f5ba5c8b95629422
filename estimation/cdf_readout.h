// The integral of one accepted subinterval of the bounded distribution
// function's plan up to a point inside it, read off the polynomial that
// interpolates the integrand at the nodes its rule took.
#pragma once

#include "estimation/bound_cdf.h"

// The integral of the leaf's interpolating polynomial from leaf->ta to t
// (t is clamped to the leaf). The rules the integrator accepts with 13 or 7
// nodes are the interpolatory rules of those nodes, so at t = tb this is
// the leaf's value, up to rounding; a leaf of two values (given up) is read
// as the straight line between them.
double cdfLeafPart(const CdfLeaf* leaf, double t);
