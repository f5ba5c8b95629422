#include "estimation/bandwidth_select.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "estimation/bandwidth.h"

namespace {

// sqrt(pi) and sqrt(2 pi), to the digits of a double (Abramowitz and Stegun,
// table 1.1).
const double kSqrtPi = 1.772453850905516027298167483341;
const double kSqrt2Pi = 2.506628274631000502415765284811;

// Pairs further apart than sqrt(1000) bandwidths add nothing a double can
// hold beside the nearer ones (exp(-500) is below 1e-217): the sums stop there.
const double kFarthest = 1000;

// The sum over the binned pairs of term(delta) times their count, delta the
// squared distance of a bin in bandwidths, in bin order, to the farthest bin
// that can add anything.
template <typename Term>
double binnedPairSum(const PairBins& bins, double h, Term term)
{
    double sum = 0;
    for (int k = 0; k < kPairBins; ++k) {
        const double u = k * bins.width / h;
        const double delta = u * u;
        if (delta >= kFarthest)
            break;
        sum = sum + term(delta) * bins.counts[k];
    }
    return sum;
}

// The fourth-derivative functional psi4 at bandwidth h (Scott 1992, eq. 6.67;
// Sheather and Jones 1991, sec. 2): the n diagonal terms phi''''(0) = 3 phi(0)
// added to twice the pairs.
double psi4(const PairBins& bins, uint32_t n, double h)
{
    const double pairs = binnedPairSum(
        bins, h, [](double delta) { return std::exp(-delta / 2) * (delta * delta - 6 * delta + 3); });
    const double nd = static_cast<double>(n);
    return (2 * pairs + nd * 3) / (nd * (nd - 1) * std::pow(h, 5.0) * kSqrt2Pi);
}

// The sixth-derivative functional psi6 at bandwidth h (Scott 1992, eq. 6.69
// corrected), its diagonal phi^(6)(0) = -15 phi(0).
double psi6(const PairBins& bins, uint32_t n, double h)
{
    const double pairs = binnedPairSum(bins, h, [](double delta) {
        return std::exp(-delta / 2) * (delta * delta * delta - 15 * delta * delta + 45 * delta - 15);
    });
    const double nd = static_cast<double>(n);
    return (2 * pairs - 15 * nd) / (nd * (nd - 1) * std::pow(h, 7.0) * kSqrt2Pi);
}

// The cross-validation score at h (Bowman 1984; Scott 1992, ch. 6, for the
// Gaussian kernel): the integrated squared estimate less twice the mean leave-one-out
// estimate, up to the constant the minimiser does not see.
double ucvScore(const PairBins& bins, uint32_t n, double h)
{
    const double root8 = std::sqrt(8.0);
    const double pairs = binnedPairSum(
        bins, h, [root8](double delta) { return std::exp(-delta / 4) - root8 * std::exp(-delta / 2); });
    const double nd = static_cast<double>(n);
    return (0.5 + pairs / nd) / (nd * h * kSqrtPi);
}

// The equation of the solve-the-equation rule, h(g(h)) - h, with its constants.
struct SheatherJonesEquation {
    const PairBins* bins;
    uint32_t n;
    double c1;    // R(K) / n = 1 / (2 sqrt(pi) n)
    double alph2; // g(h) = alph2 h^(5/7)
    double operator()(double h) const
    {
        return std::pow(c1 / psi4(*bins, n, alph2 * std::pow(h, 5.0 / 7.0)), 1.0 / 5.0) - h;
    }
};

// Brent's root finder (Algorithms for Minimization without Derivatives, 1973,
// ch. 4, procedure zero): on [a, b] with f(a) and f(b) of opposite signs,
// inverse quadratic or linear interpolation where it stays inside the
// bracket and shrinks it fast enough, bisection otherwise, until the bracket
// is within 2 eps |b| + tol / 2. At most maxSteps evaluations.
template <typename F>
double brentRoot(const F& f, double a, double b, double fa, double fb, double tol, int maxSteps)
{
    if (fa == 0)
        return a;
    if (fb == 0)
        return b;
    double c = a, fc = fa;
    for (int step = 0; step <= maxSteps; ++step) {
        const double prevStep = b - a;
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
        if (std::fabs(newStep) <= tolAct || fb == 0)
            return b;
        if (std::fabs(prevStep) >= tolAct && std::fabs(fa) > std::fabs(fb)) {
            double p, q;
            const double cb = c - b;
            if (a == c) {
                const double t1 = fb / fa;
                p = cb * t1;
                q = 1.0 - t1;
            } else {
                const double qa = fa / fc, t1 = fb / fc, t2 = fb / fa;
                p = t2 * (cb * qa * (qa - t1) - (b - a) * (t1 - 1.0));
                q = (qa - 1.0) * (t1 - 1.0) * (t2 - 1.0);
            }
            if (p > 0)
                q = -q;
            else
                p = -p;
            if (p < (0.75 * cb * q - std::fabs(tolAct * q) / 2) && p < std::fabs(prevStep * q / 2))
                newStep = p / q;
        }
        if (std::fabs(newStep) < tolAct)
            newStep = newStep > 0 ? tolAct : -tolAct;
        a = b;
        fa = fb;
        b += newStep;
        fb = f(b);
        if ((fb > 0 && fc > 0) || (fb < 0 && fc < 0)) {
            c = a;
            fc = fa;
        }
    }
    return b;
}

// Brent's minimiser (1973, ch. 5, procedure localmin): golden-section steps
// and parabolic interpolation on [a, b], no evaluation closer than
// sqrt(eps) |x| + tol / 3 to another, until x is that close to the bracket's
// middle. A local minimum.
template <typename F>
double brentMinimum(const F& f, double a, double b, double tol)
{
    const double golden = (3.0 - std::sqrt(5.0)) * 0.5; // the squared inverse of the golden ratio
    const double eps = std::sqrt(DBL_EPSILON);
    double v = a + golden * (b - a);
    double w = v, x = v;
    double d = 0, e = 0;
    double fx = f(x);
    double fv = fx, fw = fx;
    const double tol3 = tol / 3;
    for (;;) {
        const double xm = (a + b) * 0.5;
        const double tol1 = eps * std::fabs(x) + tol3;
        const double t2 = tol1 * 2;
        if (std::fabs(x - xm) <= t2 - (b - a) * 0.5)
            break;
        double p = 0, q = 0, r = 0;
        if (std::fabs(e) > tol1) {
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
        if (std::fabs(p) >= std::fabs(q * 0.5 * r) || p <= q * (a - x) || p >= q * (b - x)) {
            e = x < xm ? b - x : a - x;
            d = golden * e;
        } else {
            d = p / q;
            u = x + d;
            if (u - a < t2 || b - u < t2)
                d = x >= xm ? -tol1 : tol1;
        }
        if (std::fabs(d) >= tol1)
            u = x + d;
        else if (d > 0)
            u = x + tol1;
        else
            u = x - tol1;
        const double fu = f(u);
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
    return x;
}

} // namespace

void binPairDistances(const double* data, uint32_t n, PairBins* bins)
{
    double lo = data[0], hi = data[0];
    for (uint32_t i = 1; i < n; ++i) {
        lo = std::fmin(lo, data[i]);
        hi = std::fmax(hi, data[i]);
    }
    bins->width = (hi - lo) * 1.01 / kPairBins;
    // Each value's bin, trunc(x / width) toward zero; the lowest value's bin
    // is the lowest bin, since trunc is monotone.
    const double first = std::trunc(lo / bins->width);
    double tally[kPairBins] = {};
    for (uint32_t i = 0; i < n; ++i) {
        const double k = std::trunc(data[i] / bins->width) - first;
        // At most (hi - lo) / width + 1 < kPairBins; the test keeps a value
        // whose quotient lost its last bits in the bins all the same.
        if (k >= 0 && k < kPairBins)
            tally[static_cast<int>(k)] += 1;
    }
    for (int k = 0; k < kPairBins; ++k)
        bins->counts[k] = 0;
    for (int i = 0; i < kPairBins; ++i) {
        const double w = tally[i];
        if (w == 0)
            continue;
        bins->counts[0] += w * (w - 1) / 2;
        for (int j = 0; j < i; ++j)
            bins->counts[i - j] += w * tally[j];
    }
}

double quantileType7(const double* sorted, uint32_t n, double p)
{
    const double index = static_cast<double>(n - 1) * p;
    const double lower = std::floor(index);
    const uint32_t j = static_cast<uint32_t>(lower);
    const double g = index - lower;
    if (g == 0 || sorted[j + 1] == sorted[j])
        return sorted[j];
    return (1 - g) * sorted[j] + g * sorted[j + 1];
}

double interquartileRange(const double* data, uint32_t n, double* scratch)
{
    std::copy(data, data + n, scratch);
    std::sort(scratch, scratch + n);
    return quantileType7(scratch, n, 0.75) - quantileType7(scratch, n, 0.25);
}

BandwidthStatus silvermanBandwidth(const double* data, uint32_t n, double* scratch, double* h)
{
    const double s = stdev(data, n);
    if (!(s > 0))
        return BandwidthNoSpread;
    // 1.34: the interquartile range of the standard normal, 1.34898, to the
    // digits Silverman gives.
    double scale = std::fmin(s, interquartileRange(data, n, scratch) / 1.34);
    if (scale == 0)
        scale = s;
    *h = 0.9 * scale * std::pow(static_cast<double>(n), -0.2);
    return BandwidthOk;
}

BandwidthStatus sheatherJonesBandwidth(const double* data, uint32_t n, double* scratch, double* h)
{
    // The scale of the pilot estimates (Sheather and Jones 1991, sec. 5): the
    // smaller of s and the interquartile range over 1.349.
    const double scale = std::fmin(stdev(data, n), interquartileRange(data, n, scratch) / 1.349);
    if (!(scale > 0))
        return BandwidthNoSpread;
    PairBins bins;
    binPairDistances(data, n, &bins);
    const double nd = static_cast<double>(n);
    // Normal-reference pilot bandwidths for psi4 and psi6 (Sheather and
    // Jones 1991, sec. 3): 1.24 scale n^(-1/7) and 1.23 scale n^(-1/9).
    const double a = 1.24 * scale * std::pow(nd, -1.0 / 7.0);
    const double b = 1.23 * scale * std::pow(nd, -1.0 / 9.0);
    const double td = -psi6(bins, n, b);
    if (!std::isfinite(td) || td <= 0)
        return BandwidthTooSparse;
    // g(h) = 1.357 (psi4(a) / -psi6(b))^(1/7) h^(5/7) (sec. 3).
    const SheatherJonesEquation f{&bins, n, 1 / (2 * std::sqrt(M_PI) * nd),
                                  1.357 * std::pow(psi4(bins, n, a) / td, 1.0 / 7.0)};
    if (!std::isfinite(f.alph2))
        return BandwidthTooSparse;
    // The search starts on [0.1 hmax, hmax] with hmax = 1.144 scale n^(-1/5),
    // the oversmoothed bound of Terrell (1990) with the robust scale, and
    // widens by turns (upper times 1.2, lower over 1.2) until the
    // equation changes sign, at most 99 times.
    const double hmax = 1.144 * scale * std::pow(nd, -0.2);
    double lower = 0.1 * hmax, upper = hmax;
    const double tol = 0.1 * lower;
    double fLower = f(lower), fUpper = f(upper);
    for (int attempt = 1; fLower * fUpper > 0; ++attempt) {
        if (attempt > 99)
            return BandwidthNoRoot;
        if (attempt % 2 != 0) {
            upper = upper * 1.2;
            fUpper = f(upper);
        } else {
            lower = lower / 1.2;
            fLower = f(lower);
        }
    }
    if (std::isnan(fLower * fUpper))
        return BandwidthTooSparse;
    *h = brentRoot(f, lower, upper, fLower, fUpper, tol, 1000);
    return BandwidthOk;
}

BandwidthStatus ucvBandwidth(const double* data, uint32_t n, double* h)
{
    const double s = stdev(data, n);
    if (!(s > 0))
        return BandwidthNoSpread;
    PairBins bins;
    binPairDistances(data, n, &bins);
    // Terrell's (1990) oversmoothed bandwidth bounds the search from above.
    const double hmax = 1.144 * s * std::pow(static_cast<double>(n), -0.2);
    const double lower = 0.1 * hmax;
    *h = brentMinimum([&](double t) { return ucvScore(bins, n, t); }, lower, hmax, 0.1 * lower);
    return BandwidthOk;
}
