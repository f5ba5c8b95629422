// The parts of one accepted subinterval (leaf) of a tail's integral below
// and above a point inside it, read off the polynomial that interpolates
// the integrand at the nodes its rule took, each with an estimate of its
// error of the kind the rule itself makes: the same part read off the
// interpolants of the lower-order rules' nodes, against it.
#pragma once

// Where the nodes of a leaf of count values (13, 7 or 2, as adapt.h tells
// them) do not support a readout: a leaf given up (2 values), or one where
// the density is 0 at some nodes and not at others (clipped or at the edge
// of its support inside the leaf: a kink, which no polynomial follows).
bool tailLeafReadable(const double* y, int count);

// The rule's own estimate of the error of the leaf's value over [ta, tb]:
// |i7 - i13| for a leaf of the first estimate (13 values, whose value is
// the 13-point rule's), |i4 - i7| for a refinement step's (7 values, whose
// value is the 7-point rule's); the differences the rule accepted the leaf
// on. Infinite for a leaf of two values.
double tailLeafError(double ta, double tb, const double* y, int count);

// For a readable leaf over [ta, tb] and t in it: *low and *up the integrals
// over [ta, t] and [t, tb] of the interpolant through all the leaf's
// values, and *lowErr and *upErr estimates of their errors from the same
// integrals of the interpolants through the lower-order rules' nodes (the
// 7 Kronrod and the 4 Lobatto ones of 13; the 4 Lobatto ones and the ends
// of 7): the distance d1 to the next order, times d1 / d2 where d2, the
// distance between the two lower orders, is larger (see the source).
void tailLeafParts(double ta, double tb, const double* y, int count, double t, double* low, double* up, double* lowErr,
                   double* upErr);
