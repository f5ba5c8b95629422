#include "estimation/bandwidth_select.h"

#include <algorithm>
#include <cfloat>
#include <cmath>

#include "estimation/bandwidth.h"
#include "estimation/brent.h"
#include "estimation/gauss.h"

BandwidthStatus bandwidthRange(double h)
{
    if (std::isinf(h))
        return BandwidthOverflow;
    if (!(h >= DBL_MIN))
        return BandwidthUnderflow;
    return BandwidthOk;
}

namespace {

// sqrt(pi), to the digits of a double (Abramowitz and Stegun, table 1.1).
// The functionals divide by sqrt(2 pi) as the double nearest it
// (kNearestSqrt2Pi, estimation/gauss.h), the constant R's binned
// functionals use.
const double kSqrtPi = 1.772453850905516027298167483341;

// Pairs further apart than sqrt(1000) bandwidths add nothing a double can
// hold beside the nearer ones (exp(-500) is below 1e-217): the sums stop there.
const double kFarthest = 1000;

// Values between two questions to stop in a pass over the sample.
const uint32_t kPollBlock = 1u << 16;

// Asks stop once every kPollBlock ticks.
struct Poll {
    StopFn stop;
    void* ctx;
    uint32_t count;
    bool tick()
    {
        if (++count < kPollBlock)
            return false;
        count = 0;
        return stop != nullptr && stop(ctx);
    }
};

bool stopped(StopFn stop, void* ctx) { return stop != nullptr && stop(ctx); }

// ------------------------------------------------------------- scaling

// 2^-e times each value into scaled, e the exponent that brings the largest
// magnitude into [0.5, 1) (frexp); e itself in *e. The product by a power of
// two is exact where the result is a normal double; 2^-e, which needs no
// more than 2^1074, is applied as two factors each within the double range.
bool scaleToUnit(const double* data, uint32_t n, double* scaled, StopFn stop, void* ctx, int* e)
{
    Poll poll{stop, ctx, 0};
    double largest = 0;
    for (uint32_t i = 0; i < n; ++i) {
        if (poll.tick())
            return false;
        const double a = std::fabs(data[i]);
        largest = a > largest ? a : largest;
    }
    std::frexp(largest, e);
    const double first = std::ldexp(1.0, -*e / 2), second = std::ldexp(1.0, -*e - -*e / 2);
    for (uint32_t i = 0; i < n; ++i) {
        if (poll.tick())
            return false;
        scaled[i] = data[i] * first * second;
    }
    return true;
}

// The bandwidth found on the scaled sample, scaled back.
BandwidthStatus scaleBack(double scaledH, int e, double* h)
{
    *h = std::ldexp(scaledH, e);
    return bandwidthRange(*h);
}

// ----------------------------------------------------------- selection

// The middle one of three values.
double median3(double a, double b, double c)
{
    if (a > b)
        std::swap(a, b);
    if (b > c)
        b = c;
    return a > b ? a : b;
}

// Moves the k-th smallest (0-based) of v[0, n) to v[k], with no larger value
// before it and no smaller one after: three-way partitions (Dijkstra's
// Dutch national flag) around the median of the first, middle and last
// value, each round keeping the side that holds k; the values equal to the
// pivot are never kept, so every round shrinks the range, ties and NaN
// included. After 100 rounds (about 2 log2 n are expected) what is left goes
// to the library's selection, whose worst case is O(n log n).
bool selectSmallest(double* v, uint32_t n, uint32_t k, StopFn stop, void* ctx)
{
    Poll poll{stop, ctx, 0};
    uint32_t lo = 0, hi = n - 1; // the range [lo, hi] holds the k-th smallest
    for (int round = 0; lo < hi; ++round) {
        if (round == 100) {
            std::nth_element(v + lo, v + k, v + hi + 1);
            return true;
        }
        const double pivot = median3(v[lo], v[lo + (hi - lo) / 2], v[hi]);
        uint32_t lt = lo, i = lo, gt = hi + 1; // [lo, lt) below, [lt, i) equal, [gt, hi] above
        while (i < gt) {
            if (poll.tick())
                return false;
            const double x = v[i];
            if (x < pivot) {
                v[i++] = v[lt];
                v[lt++] = x;
            } else if (x > pivot) {
                v[i] = v[--gt];
                v[gt] = x;
            } else {
                ++i;
            }
        }
        if (k < lt)
            hi = lt - 1;
        else if (k >= gt)
            lo = gt;
        else
            return true;
    }
    return true;
}

// The smallest of v[0, n), n >= 1.
bool smallest(const double* v, uint32_t n, StopFn stop, void* ctx, double* least)
{
    Poll poll{stop, ctx, 0};
    double m = v[0];
    for (uint32_t i = 1; i < n; ++i) {
        if (poll.tick())
            return false;
        m = std::fmin(m, v[i]);
    }
    *least = m;
    return true;
}

// Where the quantile of type 7 at p lies among n values: x(j) and x(j + 1)
// weighted 1 - g and g.
void type7Index(uint32_t n, double p, uint32_t* j, double* g)
{
    const double index = static_cast<double>(n - 1) * p;
    const double lower = std::floor(index);
    *j = static_cast<uint32_t>(lower);
    *g = index - lower;
}

// The quantile (1 - g) x(j) + g x(j + 1) of v[0, m), the values from m on
// being no smaller than any of these; beyond, the smallest of those, stands
// for x(m). x(j + 1) in *next.
bool quantileAt(double* v, uint32_t m, uint32_t j, double g, double beyond, StopFn stop, void* ctx, double* q,
                double* next)
{
    if (!selectSmallest(v, m, j, stop, ctx))
        return false;
    *next = beyond;
    if (j + 1 < m && !smallest(v + j + 1, m - j - 1, stop, ctx, next))
        return false;
    *q = (g == 0 || *next == v[j]) ? v[j] : (1 - g) * v[j] + g * *next;
    return true;
}

// ------------------------------------------------------------ criteria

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
    return (2 * pairs + nd * 3) / (nd * (nd - 1) * std::pow(h, 5.0) * kNearestSqrt2Pi);
}

// The sixth-derivative functional psi6 at bandwidth h (Scott 1992, eq. 6.69
// corrected), its diagonal phi^(6)(0) = -15 phi(0).
double psi6(const PairBins& bins, uint32_t n, double h)
{
    const double pairs = binnedPairSum(bins, h, [](double delta) {
        return std::exp(-delta / 2) * (delta * delta * delta - 15 * delta * delta + 45 * delta - 15);
    });
    const double nd = static_cast<double>(n);
    return (2 * pairs - 15 * nd) / (nd * (nd - 1) * std::pow(h, 7.0) * kNearestSqrt2Pi);
}

// The binned pairs of a sample, and the constants of a criterion on them.
struct Criterion {
    const PairBins* bins;
    uint32_t n;
    double c1;    // 'sj': R(K) / n = 1 / (2 sqrt(pi) n)
    double alph2; // 'sj': g(h) = alph2 h^(5/7)
};

// The equation of the solve-the-equation rule, h(g(h)) - h.
double sheatherJonesEquation(double h, const void* data)
{
    const Criterion& c = *static_cast<const Criterion*>(data);
    return std::pow(c.c1 / psi4(*c.bins, c.n, c.alph2 * std::pow(h, 5.0 / 7.0)), 1.0 / 5.0) - h;
}

// The cross-validation score at h (Bowman 1984; Scott 1992, ch. 6, for the
// Gaussian kernel): the integrated squared estimate less twice the mean leave-one-out
// estimate, up to the constant the minimiser does not see.
double ucvScore(double h, const void* data)
{
    const Criterion& c = *static_cast<const Criterion*>(data);
    const double root8 = std::sqrt(8.0);
    const double pairs = binnedPairSum(
        *c.bins, h, [root8](double delta) { return std::exp(-delta / 4) - root8 * std::exp(-delta / 2); });
    const double nd = static_cast<double>(c.n);
    return (0.5 + pairs / nd) / (nd * h * kSqrtPi);
}

BandwidthStatus searchStatus(BrentOutcome outcome)
{
    return outcome == BrentDone ? BandwidthOk : outcome == BrentStopped ? BandwidthStopped : BandwidthStepLimit;
}

} // namespace

bool binPairDistances(const double* data, uint32_t n, PairBins* bins, StopFn stop, void* ctx)
{
    Poll poll{stop, ctx, 0};
    double lo = data[0], hi = data[0];
    for (uint32_t i = 1; i < n; ++i) {
        if (poll.tick())
            return false;
        lo = std::fmin(lo, data[i]);
        hi = std::fmax(hi, data[i]);
    }
    bins->width = (hi - lo) * 1.01 / kPairBins;
    // Each value's bin, trunc(x / width) toward zero; the lowest value's bin
    // is the lowest bin, since trunc is monotone.
    const double first = std::trunc(lo / bins->width);
    double tally[kPairBins] = {};
    for (uint32_t i = 0; i < n; ++i) {
        if (poll.tick())
            return false;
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
    return true;
}

bool quantileType7(double* values, uint32_t n, double p, StopFn stop, void* ctx, double* q)
{
    uint32_t j;
    double g, next;
    type7Index(n, p, &j, &g);
    return quantileAt(values, n, j, g, 0, stop, ctx, q, &next);
}

bool interquartileRange(double* values, uint32_t n, StopFn stop, void* ctx, double* iqr)
{
    uint32_t j75, j25;
    double g75, g25, q75, q25, next75, next25;
    type7Index(n, 0.75, &j75, &g75);
    type7Index(n, 0.25, &j25, &g25);
    // The upper quartile first; the lower one is then among the j75 + 1
    // smallest, which the selection has put in front, x(j75 + 1) just beyond.
    if (!quantileAt(values, n, j75, g75, 0, stop, ctx, &q75, &next75) ||
        !quantileAt(values, j75 + 1, j25, g25, next75, stop, ctx, &q25, &next25))
        return false;
    *iqr = q75 - q25;
    return true;
}

BandwidthStatus normalBandwidth(const double* data, uint32_t n, double* h)
{
    *h = defaultBandwidth(data, n);
    return bandwidthRange(*h);
}

BandwidthStatus silvermanBandwidth(const double* data, uint32_t n, double* scratch, StopFn stop, void* ctx, double* h)
{
    int e;
    if (!scaleToUnit(data, n, scratch, stop, ctx, &e))
        return BandwidthStopped;
    const double s = stdev(scratch, n);
    if (!(s > 0))
        return BandwidthNoSpread;
    double iqr;
    if (!interquartileRange(scratch, n, stop, ctx, &iqr))
        return BandwidthStopped;
    // 1.34: the interquartile range of the standard normal, 1.34898, to the
    // digits Silverman gives.
    double scale = std::fmin(s, iqr / 1.34);
    if (scale == 0)
        scale = s;
    return scaleBack(0.9 * scale * std::pow(static_cast<double>(n), -0.2), e, h);
}

BandwidthStatus sheatherJonesBandwidth(const double* data, uint32_t n, double* scratch, StopFn stop, void* ctx,
                                       double* h)
{
    int e;
    if (!scaleToUnit(data, n, scratch, stop, ctx, &e))
        return BandwidthStopped;
    // The pairs are binned before the selection reorders the values (the
    // bins do not depend on the order; the deviation's sums do).
    const double s = stdev(scratch, n);
    PairBins bins;
    double iqr;
    if (!binPairDistances(scratch, n, &bins, stop, ctx) || !interquartileRange(scratch, n, stop, ctx, &iqr))
        return BandwidthStopped;
    // The scale of the pilot estimates (Sheather and Jones 1991, sec. 5): the
    // smaller of s and the interquartile range over 1.349.
    const double scale = std::fmin(s, iqr / 1.349);
    if (!(scale > 0))
        return BandwidthNoSpread;
    const double nd = static_cast<double>(n);
    // Normal-reference pilot bandwidths for psi4 and psi6 (Sheather and
    // Jones 1991, sec. 3): 1.24 scale n^(-1/7) and 1.23 scale n^(-1/9).
    const double a = 1.24 * scale * std::pow(nd, -1.0 / 7.0);
    const double b = 1.23 * scale * std::pow(nd, -1.0 / 9.0);
    const double td = -psi6(bins, n, b);
    if (!std::isfinite(td) || td <= 0)
        return BandwidthTooSparse;
    // g(h) = 1.357 (psi4(a) / -psi6(b))^(1/7) h^(5/7) (sec. 3).
    const Criterion f{&bins, n, 1 / (2 * std::sqrt(M_PI) * nd), 1.357 * std::pow(psi4(bins, n, a) / td, 1.0 / 7.0)};
    if (!std::isfinite(f.alph2))
        return BandwidthTooSparse;
    // The search starts on [0.1 hmax, hmax] with hmax = 1.144 scale n^(-1/5),
    // the oversmoothed bound of Terrell (1990) with the robust scale, and
    // widens by turns (upper times 1.2, lower over 1.2) until the
    // equation changes sign, at most 99 times.
    const double hmax = 1.144 * scale * std::pow(nd, -0.2);
    double lower = 0.1 * hmax, upper = hmax;
    if (stopped(stop, ctx))
        return BandwidthStopped;
    double fLower = sheatherJonesEquation(lower, &f);
    if (stopped(stop, ctx))
        return BandwidthStopped;
    double fUpper = sheatherJonesEquation(upper, &f);
    for (int attempt = 1; fLower * fUpper > 0; ++attempt) {
        if (attempt > 99)
            return BandwidthNoRoot;
        if (stopped(stop, ctx))
            return BandwidthStopped;
        if (attempt % 2 != 0) {
            upper = upper * 1.2;
            fUpper = sheatherJonesEquation(upper, &f);
        } else {
            lower = lower / 1.2;
            fLower = sheatherJonesEquation(lower, &f);
        }
    }
    if (std::isnan(fLower * fUpper))
        return BandwidthTooSparse;
    // R's bw.SJ takes tol = 0.1 * lower as a default argument, which R
    // evaluates when the root finder first needs it: after the widening,
    // with the lower end as widened.
    const double tol = 0.1 * lower;
    double root;
    const BandwidthStatus found = searchStatus(brentRoot(sheatherJonesEquation, &f, lower, upper, fLower, fUpper, tol,
                                                         kBandwidthSearchSteps, stop, ctx, &root));
    return found == BandwidthOk ? scaleBack(root, e, h) : found;
}

BandwidthStatus ucvBandwidth(const double* data, uint32_t n, double* scratch, StopFn stop, void* ctx, double* h)
{
    int e;
    if (!scaleToUnit(data, n, scratch, stop, ctx, &e))
        return BandwidthStopped;
    const double s = stdev(scratch, n);
    if (!(s > 0))
        return BandwidthNoSpread;
    PairBins bins;
    if (!binPairDistances(scratch, n, &bins, stop, ctx))
        return BandwidthStopped;
    // Terrell's (1990) oversmoothed bandwidth bounds the search from above.
    const double hmax = 1.144 * s * std::pow(static_cast<double>(n), -0.2);
    const double lower = 0.1 * hmax;
    const Criterion c{&bins, n, 0, 0};
    double minimum;
    const BandwidthStatus found = searchStatus(
        brentMinimum(ucvScore, &c, lower, hmax, 0.1 * lower, kBandwidthSearchSteps, stop, ctx, &minimum));
    return found == BandwidthOk ? scaleBack(minimum, e, h) : found;
}

namespace {

// The weights' case for the rules without a weighted form: Unweighted where
// they are null; Equal where every positive weight is the same (the values
// of zero weight are then dropped into scratch, and *kept is the count
// left); Unequal otherwise.
enum WeightsCase { Unweighted, Equal, Unequal };

WeightsCase weightsCase(const double* data, const double* w, uint32_t n, double* scratch, uint32_t* kept,
                        const double** values)
{
    *kept = n;
    *values = data;
    if (w == nullptr)
        return Unweighted;
    double first = 0;
    bool zeros = false;
    for (uint32_t i = 0; i < n; ++i) {
        if (w[i] == 0)
            zeros = true;
        else if (first == 0)
            first = w[i];
        else if (w[i] != first)
            return Unequal;
    }
    if (zeros) {
        uint32_t k = 0;
        for (uint32_t i = 0; i < n; ++i)
            if (w[i] != 0)
                scratch[k++] = data[i];
        *kept = k;
        *values = scratch;
    }
    return Equal;
}

typedef BandwidthStatus (*Selector)(const double* data, uint32_t n, double* scratch, StopFn stop, void* ctx, double* h);

BandwidthStatus selectWeighted(Selector rule, const double* data, const double* w, uint32_t n, double* scratch,
                               StopFn stop, void* ctx, double* h)
{
    uint32_t kept;
    const double* values;
    if (weightsCase(data, w, n, scratch, &kept, &values) == Unequal)
        return BandwidthNoWeightedForm;
    if (kept < 2)
        return BandwidthNoSpread;
    return rule(values, kept, scratch, stop, ctx, h);
}

} // namespace

BandwidthStatus normalBandwidthWeighted(const double* data, const double* w, uint32_t n, double* h)
{
    if (w == nullptr)
        return normalBandwidth(data, n, h);
    if (!(stdevWeighted(data, w, n) > 0)) {
        *h = 0;
        return BandwidthNoSpread;
    }
    *h = defaultBandwidthWeighted(data, w, n);
    return bandwidthRange(*h);
}

BandwidthStatus silvermanBandwidthWeighted(const double* data, const double* w, uint32_t n, double* scratch,
                                           StopFn stop, void* ctx, double* h)
{
    return selectWeighted(silvermanBandwidth, data, w, n, scratch, stop, ctx, h);
}

BandwidthStatus sheatherJonesBandwidthWeighted(const double* data, const double* w, uint32_t n, double* scratch,
                                               StopFn stop, void* ctx, double* h)
{
    return selectWeighted(sheatherJonesBandwidth, data, w, n, scratch, stop, ctx, h);
}

BandwidthStatus ucvBandwidthWeighted(const double* data, const double* w, uint32_t n, double* scratch, StopFn stop,
                                     void* ctx, double* h)
{
    return selectWeighted(ucvBandwidth, data, w, n, scratch, stop, ctx, h);
}
