// Polynomial interpolation of a leaf's values in the second barycentric
// form (Berrut and Trefethen, Barycentric Lagrange interpolation, SIAM
// Review 46, 2004), stable for nodes clustered towards the ends as the
// Lobatto ones are, and the 7-point Gauss-Legendre rule that integrates
// such an interpolant: what the readouts of a leaf's part share
// (cdf_readout.h, tail_readout.h).
#pragma once

// 7-point Gauss-Legendre rule on [-1, 1] (nodes and weights computed in
// 40-digit arithmetic from the roots of P7, rounded to double; they agree
// with Abramowitz and Stegun, table 25.4). Exact for polynomials up to
// degree 13, so for the integral of an interpolant of 13 values or fewer.
// clang-format off
inline const double kLegendre7Nodes[7] = {
    -0.9491079123427585, -0.7415311855993945, -0.4058451513773972, 0.0,
    0.4058451513773972, 0.7415311855993945, 0.9491079123427585};
inline const double kLegendre7Weights[7] = {
    0.1294849661688697, 0.27970539148927664, 0.3818300505051189, 0.4179591836734694,
    0.3818300505051189, 0.27970539148927664, 0.1294849661688697};
// clang-format on

// The barycentric weights of count distinct nodes z: lambda[k] = 1 / prod
// over j != k of (z[k] - z[j]), the product formed in index order.
inline void barycentricWeights(const double* z, int count, double* lambda)
{
    for (int k = 0; k < count; ++k) {
        double prod = 1;
        for (int j = 0; j < count; ++j)
            if (j != k)
                prod = prod * (z[k] - z[j]);
        lambda[k] = 1 / prod;
    }
}

// The interpolating polynomial through (z, y) at s, with the weights
// lambda: y[k] itself at a node.
inline double barycentricAt(const double* z, const double* y, const double* lambda, int count, double s)
{
    double num = 0, den = 0;
    for (int k = 0; k < count; ++k) {
        if (s == z[k])
            return y[k];
        const double c = lambda[k] / (s - z[k]);
        num = num + c * y[k];
        den = den + c;
    }
    return num / den;
}
