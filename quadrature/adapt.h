// Adaptive quadrature to an absolute tolerance, with two rules: the
// Gauss-Lobatto rule with Kronrod extensions of Gander and Gautschi
// (Adaptive quadrature - revisited, BIT 40(1), 2000, 84-101), and recursive
// Simpson bisection with one Richardson step per subinterval (ibid.).
#pragma once

// An integrand: a plain function of x and an untyped pointer to its data,
// which is passed through unchanged.
typedef double (*Integrand)(double x, void* data);

// The same integrand for several points at once: y[k] = f(x[k]) for k = 0 to
// count - 1. The Lobatto rule hands over all the nodes of one step together
// (13 at first, 5 per refinement step), in the order it would evaluate them
// one by one, so that an integrand can make one pass over its data for them.
typedef void (*BatchIntegrand)(const double* x, double* y, int count, void* data);

// Told of every subinterval whose value enters the result, left to right:
// its ends, the integrand values the rule judged it by (count 13 at the
// nodes of the whole interval's first estimate, 7 at the nodes of a
// refinement step, or 2 at its ends only, for a subinterval given up before
// it was evaluated) and the value it contributes. The values interpolated
// by a polynomial through those nodes integrate, over the subinterval, to
// that value (the 7- and 13-point rules are the interpolatory rules of their
// nodes), which lets a caller read the integral up to any point inside it.
typedef void (*LeafFn)(double a, double b, const double* y, int count, double value, void* data);

// The decimal literal the rules were designed with, twelve ulps below the
// machine epsilon 2^-52; it is this value, not DBL_EPSILON, wherever eps is used.
constexpr double kAdaptEps = 2.22044604925031e-16;
// The smallest tolerance an object accepts: ten times eps, formed in double.
constexpr double kAdaptMinTol = 10 * kAdaptEps;

// Two estimates that differ by no more than this many eps of their size
// agree to rounding: splitting further only splits the rounding.
constexpr double kAdaptRoundingUlps = 64;
// A difference of rounding alone larger than this many times what the
// acceptance test lets through would take about as many subintervals to
// bring under it (each split shrinks the rounding with the estimates), or,
// past the width limit, could never be brought under it: the subinterval is
// given up instead of split towards that.
constexpr double kAdaptMaxNoiseRatio = 0x1p20;
// The most refinement steps one integration takes before it gives up: a
// bound on the work for every integrand, as none of the tests above can
// vouch that an adversarial one (noise from the rounding of the nodes near a
// pole, say) ends sooner. 2^18 steps are about 1.3 million integrand calls
// (Lobatto) or half a million (Simpson); the corrected densities the module
// integrates take tens to hundreds per piece.
constexpr long kAdaptMaxSteps = 1L << 18;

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
    // The Lobatto rule on a batch integrand: the same steps, results and flags.
    double integrate_lobatto_batch(BatchIntegrand f, double a, double b, void* data);
    // The same again, telling leaf of each subinterval that makes up the result.
    double integrate_lobatto_leaves(BatchIntegrand f, double a, double b, void* data, LeafFn leaf, void* leafData);

    double integrate_simpson(Integrand f, double a, double b, void* data);
    double adaptsim(Integrand f, double a, double b, double fa, double fm, double fb);

private:
    struct Leaves {
        LeafFn f;
        void* data;
    };
    double lobatto(BatchIntegrand f, void* fdata, double a, double b, const Leaves* leaves);
    double firstEstimate(BatchIntegrand f, void* fdata, double a, double b, const Leaves* leaves);
    double lobattoStep(BatchIntegrand f, void* fdata, double a, double b, double fa, double fb, double refValue,
                       long* steps, const Leaves* leaves);
    double simpsonStep(Integrand f, double a, double b, double fa, double fm, double fb, long* steps);
    void giveUp();
};
