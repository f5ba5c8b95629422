// Adaptive quadrature to an absolute tolerance, with two rules: the
// Gauss-Lobatto rule with Kronrod extensions of Gander and Gautschi
// (Adaptive quadrature - revisited, BIT 40(1), 2000, 84-101), and recursive
// Simpson bisection with one Richardson step per subinterval (ibid.).
#pragma once

// An integrand: a plain function of x and an untyped pointer to its data,
// which is passed through unchanged.
typedef double (*Integrand)(double x, void* data);

// The decimal literal the rules were designed with, twelve ulps below the
// machine epsilon 2^-52; it is this value, not DBL_EPSILON, wherever eps is used.
constexpr double kAdaptEps = 2.22044604925031e-16;
// The smallest tolerance an object accepts: ten times eps, formed in double.
constexpr double kAdaptMinTol = 10 * kAdaptEps;

class Adapt {
public:
    double tol;           // requested absolute tolerance
    double effTol;        // tolerance of the Lobatto refinement, set per integral
    bool withinTolerance; // cleared when a subinterval is given up
    bool toleranceMissed; // set when a subinterval is given up; never reset
    void* userData;       // the integrand's data for the current integral

    Adapt();
    explicit Adapt(double t);

    double integrate_lobatto(Integrand f, double a, double b, void* data);
    double adaptlob(Integrand f, double a, double b, double fa, double fb, double refValue);

    double integrate_simpson(Integrand f, double a, double b, void* data);
    double adaptsim(Integrand f, double a, double b, double fa, double fm, double fb);

private:
    double firstEstimate(Integrand f, double a, double b);
    void giveUp();
};
