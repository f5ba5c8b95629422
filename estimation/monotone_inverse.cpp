#include "estimation/monotone_inverse.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace {

// The doubles in order as unsigned integers: the positive ones' bits with
// the top bit set, the negative ones' bits inverted (so -0 lies just below
// +0), and back.
const uint64_t kTop = uint64_t(1) << 63;

uint64_t ordinal(double v)
{
    uint64_t b;
    std::memcpy(&b, &v, sizeof b);
    return (b & kTop) != 0 ? ~b : b | kTop;
}

double fromOrdinal(uint64_t k)
{
    const uint64_t b = (k & kTop) != 0 ? k & ~kTop : ~k;
    double v;
    std::memcpy(&v, &b, sizeof v);
    return v;
}

// Steps of false position without the bracket's halving before one step
// halves its count of doubles: so at most kStalls + 1 steps per halving, and
// at most 64 halvings.
const int kStalls = 3;

} // namespace

double leastReaching(ValueFn F, const void* ctx, double lo, double hi, double target)
{
    if (std::isnan(target) || !(F(hi, ctx) >= target))
        return NAN;
    if (F(lo, ctx) >= target)
        return lo;
    // F(lo) < target <= F(hi): close in on the first double that reaches it.
    uint64_t a = ordinal(lo), b = ordinal(hi);
    while (b - a > 1) {
        const uint64_t mid = a + (b - a) / 2;
        if (F(fromOrdinal(mid), ctx) >= target)
            b = mid;
        else
            a = mid;
    }
    return fromOrdinal(b);
}

namespace {

// The search from the bracket lo < hi, F(lo) = fa < target <= F(hi) = fb.
double closeIn(ValueFn F, const void* ctx, double lo, double hi, double fa, double fb, double target);

} // namespace

double leastReachingFast(ValueFn F, const void* ctx, double lo, double hi, double target)
{
    return leastReachingNear(F, ctx, lo, hi, target, NAN, NAN);
}

double leastReachingNear(ValueFn F, const void* ctx, double lo, double hi, double target, double nearLo, double nearHi)
{
    if (std::isnan(target))
        return NAN;
    // The guess's ends first: each inside the bracket narrows it on the side
    // F puts it. An end found reaching the target shows that F(hi) does too,
    // and one found short of it that F(lo) is, F being non-decreasing, so
    // those two need not be formed.
    bool hiKnown = false, loKnown = false;
    double fa = NAN, fb = NAN;
    const double near[2] = {nearLo, nearHi};
    for (double x : near) {
        if (!(x > lo && x < hi))
            continue;
        const double f = F(x, ctx);
        if (f >= target) {
            hi = x;
            fb = f;
            hiKnown = true;
        } else {
            lo = x;
            fa = f;
            loKnown = true;
        }
    }
    if (!hiKnown) {
        fb = F(hi, ctx);
        if (!(fb >= target))
            return NAN;
    }
    if (!loKnown) {
        fa = F(lo, ctx);
        if (fa >= target)
            return lo;
    }
    return closeIn(F, ctx, lo, hi, fa, fb, target);
}

namespace {

double closeIn(ValueFn F, const void* ctx, double lo, double hi, double fa, double fb, double target)
{
    // F(a) < target <= F(b); ga < 0 <= gb their distances to the target as
    // the false position weighs them (Illinois halves one of them).
    uint64_t a = ordinal(lo), b = ordinal(hi);
    double xa = lo, xb = hi, ga = fa - target, gb = fb - target;
    int kept = 0;   // +1: b was moved last step, -1: a
    int stalls = 0; // steps of false position in a row that kept more than half
    while (b - a > 1) {
        const uint64_t count = b - a;
        const double width = xb - xa;
        uint64_t mid = a + count / 2; // the middle of the doubles
        if (stalls < kStalls) {
            const double s = -ga / (gb - ga);
            const double x = xa + width * s;
            if (std::isfinite(width) && std::isfinite(x) && s >= 0 && s <= 1) {
                const uint64_t k = ordinal(x);
                mid = k <= a ? a + 1 : (k >= b ? b - 1 : k);
            }
        }
        const double xm = fromOrdinal(mid);
        const double fm = F(xm, ctx);
        if (fm >= target) {
            b = mid;
            xb = xm;
            gb = fm - target;
            if (kept == 1)
                ga *= 0.5;
            kept = 1;
        } else {
            a = mid;
            xa = xm;
            ga = fm - target;
            if (kept == -1)
                gb *= 0.5;
            kept = -1;
        }
        // Progress: the width halved (the count of doubles, where the width
        // overflows). After kStalls steps without it, one halving step.
        const bool halved = std::isfinite(width) ? xb - xa <= width * 0.5 : b - a <= count / 2;
        stalls = stalls >= kStalls || halved ? 0 : stalls + 1;
    }
    return fromOrdinal(b);
}

} // namespace
