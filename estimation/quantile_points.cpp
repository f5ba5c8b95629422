#include "estimation/quantile_points.h"

#include <cmath>
#include <cstring>

namespace {

// 2^53: below it every whole number is a double.
const int64_t kWholeIndex = int64_t{1} << 53;

int64_t keyOf(double v)
{
    int64_t k;
    std::memcpy(&k, &v, sizeof k);
    return k;
}

double ofKey(int64_t k)
{
    double v;
    std::memcpy(&v, &k, sizeof v);
    return v;
}

} // namespace

QuantilePoints quantilePoints(double H)
{
    int e;
    const double t = kQuantileTolerance * H;
    // t = m 2^e with m in [0.5, 1): the largest power of two at most t is
    // 2^(e - 1), exact from frexp for every positive t, subnormal included.
    std::frexp(t, &e);
    const int step = t > 0 ? e - 1 : -1074;
    QuantilePoints g;
    g.step = std::ldexp(1.0, step < -1074 ? -1074 : step);
    g.extent = std::ldexp(g.step, 53);
    g.keyT = std::isinf(g.extent) ? 0 : keyOf(g.extent);
    return g;
}

int64_t quantilePointIndex(const QuantilePoints* g, double x)
{
    const double a = std::fabs(x);
    // Below T, x / step is a whole number below 2^53: exact.
    const int64_t k = a < g->extent ? static_cast<int64_t>(a / g->step) : kWholeIndex + (keyOf(a) - g->keyT);
    return x < 0 ? -k : k;
}

double quantilePointAt(const QuantilePoints* g, int64_t k)
{
    const int64_t m = k < 0 ? -k : k;
    // A whole number below 2^53 times a power of two: exact.
    const double a = m < kWholeIndex ? static_cast<double>(m) * g->step : ofKey(g->keyT + (m - kWholeIndex));
    return k < 0 ? -a : a;
}

// x / step for step <= |x| < T is exact (x = m 2^q gives m 2^(q - e), at
// least 1, so not below the normal range); closer to 0 than a step it could
// round to a subnormal or to 0, and the neighbours are 0 and +-step. Only
// where T is infinite (a step beyond 2^970) can the point beyond x pass the
// largest double: the point on its other side is taken then.
double quantilePointDown(const QuantilePoints* g, double x)
{
    if (!(std::fabs(x) < g->extent))
        return x;
    if (std::fabs(x) < g->step)
        return x < 0 ? -g->step : 0;
    const double down = std::floor(x / g->step) * g->step;
    return std::isinf(down) ? std::ceil(x / g->step) * g->step : down;
}

double quantilePointUp(const QuantilePoints* g, double x)
{
    if (!(std::fabs(x) < g->extent))
        return x;
    if (std::fabs(x) < g->step)
        return x > 0 ? g->step : 0;
    const double up = std::ceil(x / g->step) * g->step;
    return std::isinf(up) ? std::floor(x / g->step) * g->step : up;
}
