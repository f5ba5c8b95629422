#include "estimation/fast_summary.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>

namespace {

typedef __int128 Int128;

Int128 wordsToInt(const int64_t* m)
{
    const unsigned __int128 hi = static_cast<unsigned __int128>(static_cast<uint64_t>(m[1])) << 64;
    return static_cast<Int128>(hi | static_cast<uint64_t>(m[0]));
}

void intToWords(Int128 v, int64_t* m)
{
    const unsigned __int128 u = static_cast<unsigned __int128>(v);
    m[0] = static_cast<int64_t>(static_cast<uint64_t>(u));
    m[1] = static_cast<int64_t>(static_cast<uint64_t>(u >> 64));
}

// v 2^-F as a double: the integer rounded once to a double (to nearest),
// then scaled (rounded again only where the result is subnormal).
double intToDouble(Int128 v, int F) { return std::ldexp(static_cast<double>(v), -F); }

// x 2^F, as ldexp gives it wherever the result rounds to a non-zero
// integer: one product by 2^F where that power is a normal double, else
// by 2^(F/2) and then by 2^(F - F/2). A product by a power of two is exact
// unless its result is subnormal (|x 2^F| < 2^86 rules out overflow). For
// F > 1023 both products only grow; for F < -1022 an intermediate below
// 2^-1022 means a result below 2^-1022 times 2^(F/2), whose integer is 0
// however it rounds.
struct Scaling {
    double a, b;
};

Scaling scalingOf(int F)
{
    if (F >= -1022 && F <= 1023)
        return {std::ldexp(1.0, F), 1};
    return {std::ldexp(1.0, F / 2), std::ldexp(1.0, F - F / 2)};
}

// round(x 2^F) as an integer, ties to even (nearbyint in the default
// rounding mode), without a branch. v = x 2^F is below 2^86 in magnitude
// (fast_summary.h). Its part of 2^32 and more: q = trunc(v 2^-32), below
// 2^54 (exact as an int64; where it is 2^53 or more, v 2^-32 is an integer
// already, so q converts back to a double exactly). The rest, L = v - q
// 2^32, is exact (v with its high bits cleared) and below 2^32, and
// rounds to an integer by adding and taking away 1.5 * 2^52, which leaves
// the sum in (2^52, 2^53), where the doubles are the integers: it rounds
// once, to the nearest, ties to even; q 2^32 is even, so that the parity
// of the whole is L's. The result is q 2^32 + round(L), exact.
Int128 roundedTerm(double x, const Scaling& s)
{
    const double v = (x * s.a) * s.b;
    const int64_t q = static_cast<int64_t>(v * 0x1p-32);
    const double L = v - static_cast<double>(q) * 0x1p32;
    const double Lr = (L + 0x1.8p52) - 0x1.8p52;
    return static_cast<Int128>(q) * (Int128(1) << 32) + static_cast<int64_t>(Lr);
}

size_t rounded(size_t b) { return (b + 15) & ~static_cast<size_t>(15); }

// The fine cell of x, floor(x / fd), and the offset of x from its centre
// as the engine forms them (fast_gauss.cpp, fastGaussPlace and
// fineMoments): x * (kFastFine / delta) is exact for |x| / delta < 2^48.
int64_t fineCell(double x, double scale) { return static_cast<int64_t>(std::floor(x * scale)); }

double fineCentre(int64_t k, double fd) { return (static_cast<double>(k) + 0.5) * fd; }

} // namespace

int summaryUnit(uint32_t n, int scale)
{
    double f = 1;
    for (uint32_t k = 2; k <= n; ++k)
        f = f * k;
    int e;
    std::frexp(f, &e);
    return 84 + 3 * static_cast<int>(n) + e - scale;
}

int summaryScaleOf(const double* w, uint32_t n)
{
    if (w == nullptr)
        return 0;
    double top = 0;
    for (uint32_t i = 0; i < n; ++i)
        top = w[i] > top ? w[i] : top;
    for (int e = kSummaryMinScale; e <= kSummaryMaxScale; ++e)
        if (top <= std::ldexp(1.0, e))
            return e;
    return kSummaryMaxScale + 1;
}

bool summaryLattice(FastSummary* s, double h, double eps, int scale)
{
    std::memset(s, 0, sizeof *s);
    if (!(h > 0) || !(h < DBL_MAX) || !(eps >= 0x1p-47 && eps <= 0.1) || scale < kSummaryMinScale ||
        scale > kSummaryMaxScale)
        return false;
    int e;
    std::frexp(h * 0.5, &e);
    if (!(std::ldexp(1.0, e - 1) >= 0x1p-1018))
        return false;
    s->h = h;
    s->eps = eps;
    s->P = fastGaussMoments(eps);
    s->scale = scale;
    s->exactWeights = true;
    return true;
}

SummaryStats summaryStatsOf(const double* x, const double* w, uint32_t n)
{
    SummaryStats st = {static_cast<double>(n), 0, 0, 0, 0, INFINITY, -INFINITY};
    if (n == 0)
        return st;
    // Two passes in index order, as stdevWeighted (bandwidth.h) takes them.
    double sw = 0, sw2 = 0, swx = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double wi = w != nullptr ? w[i] : 1;
        sw = sw + wi;
        sw2 = sw2 + wi * wi;
        swx = swx + wi * x[i];
        st.lo = x[i] < st.lo ? x[i] : st.lo;
        st.hi = x[i] > st.hi ? x[i] : st.hi;
    }
    st.sumW = sw;
    st.sumW2 = sw2;
    st.mean = sw > 0 ? swx / sw : 0;
    double ss = 0;
    for (uint32_t i = 0; i < n; ++i) {
        const double d = x[i] - st.mean;
        ss = ss + (w != nullptr ? w[i] : 1) * (d * d);
    }
    st.m2 = ss;
    return st;
}

SummaryStats summaryStatsMerged(const SummaryStats& a, const SummaryStats& b)
{
    if (a.count == 0)
        return b;
    if (b.count == 0)
        return a;
    SummaryStats st;
    st.count = a.count + b.count;
    st.sumW = a.sumW + b.sumW;
    st.sumW2 = a.sumW2 + b.sumW2;
    st.lo = a.lo < b.lo ? a.lo : b.lo;
    st.hi = a.hi > b.hi ? a.hi : b.hi;
    // Chan, Golub and LeVeque's update with weights: the mean moves by
    // delta W_b / W, the squares gain delta^2 W_a W_b / W.
    if (!(st.sumW > 0)) {
        st.mean = 0;
        st.m2 = 0;
        return st;
    }
    const double delta = b.mean - a.mean;
    st.mean = a.mean + delta * (b.sumW / st.sumW);
    st.m2 = a.m2 + b.m2 + delta * delta * (a.sumW * (b.sumW / st.sumW));
    return st;
}

double summaryNormalRule(const SummaryStats& st)
{
    if (!(st.sumW > 0))
        return 0;
    const double r = st.sumW2 / st.sumW;
    const double div = st.sumW - r;
    if (!(div > 0))
        return 0;
    const double s = std::sqrt(st.m2 / div);
    return (s * 1.06) * std::pow(st.sumW / r, -0.2);
}

size_t summaryBytes(uint64_t cells, uint32_t P)
{
    const size_t c = static_cast<size_t>(cells);
    return rounded(c * 8) * 3 + rounded(c * 2 * P * 8);
}

SummaryArrays summaryCarve(void* block, uint64_t cells, uint32_t)
{
    char* b = static_cast<char*>(block);
    const size_t c = static_cast<size_t>(cells);
    SummaryArrays a;
    a.index = reinterpret_cast<int64_t*>(b);
    b += rounded(c * 8);
    a.count = reinterpret_cast<uint64_t*>(b);
    b += rounded(c * 8);
    a.radius = reinterpret_cast<double*>(b);
    b += rounded(c * 8);
    a.mom = reinterpret_cast<int64_t*>(b);
    return a;
}

namespace {

// The summary's cells: the first `cells` of the arrays a.
void adopt(FastSummary* s, uint64_t cells, const SummaryArrays& a)
{
    s->cells = cells;
    s->index = a.index;
    s->count = a.count;
    s->radius = a.radius;
    s->mom = a.mom;
}

struct ByCell {
    const int64_t* key;
    bool operator()(uint32_t a, uint32_t b) const { return key[a] < key[b] || (key[a] == key[b] && a < b); }
};

} // namespace

// Values whose terms are formed side by side.
constexpr uint32_t kGroup = 8;

SummaryStatus summaryBuild(FastSummary* s, const double* x, const double* w, uint32_t n, AllocFn alloc, void* ctx,
                           StopFn stop, void* stopCtx)
{
    s->stats = summaryStatsOf(x, w, n);
    s->cells = 0;
    if (s->h == 0 || n == 0)
        return SummaryOk;
    const uint32_t P = s->P;
    int e;
    std::frexp(s->h * 0.5, &e);
    const double delta = std::ldexp(1.0, e - 1), fd = delta / kFastFine, scale = kFastFine / delta;
    const double heavy = std::ldexp(1.0, s->scale);
    for (uint32_t i = 0; i < n; ++i) {
        if (!std::isfinite(x[i]) || !(std::fabs(x[i]) < 0x1p48 * delta))
            return SummaryFarValue;
        if (w != nullptr && !(w[i] >= 0 && w[i] <= heavy))
            return SummaryHeavyWeight;
    }
    int64_t* key = static_cast<int64_t*>(alloc(sizeof(int64_t) * n, ctx));
    uint32_t* order = static_cast<uint32_t*>(alloc(sizeof(uint32_t) * n, ctx));
    if (key == nullptr || order == nullptr)
        return SummaryOutOfMemory;
    int64_t klo = INT64_MAX, khi = INT64_MIN;
    for (uint32_t i = 0; i < n; ++i) {
        key[i] = fineCell(x[i], scale);
        klo = key[i] < klo ? key[i] : klo;
        khi = key[i] > khi ? key[i] : khi;
    }
    // Grouped by cell: a counting sort where the cells' range is not much
    // more than the values, else a sort. Either order serves: a cell's
    // integer sums and its largest |t| do not depend on the order of its
    // values.
    const uint64_t range = static_cast<uint64_t>(khi - klo) + 1;
    uint32_t* start = range <= 4 * static_cast<uint64_t>(n) + 4096
                          ? static_cast<uint32_t*>(alloc(sizeof(uint32_t) * (range + 1), ctx))
                          : nullptr;
    if (start != nullptr) {
        std::memset(start, 0, sizeof(uint32_t) * (range + 1));
        for (uint32_t i = 0; i < n; ++i)
            ++start[key[i] - klo + 1];
        for (uint64_t k = 0; k < range; ++k)
            start[k + 1] += start[k];
        for (uint32_t i = 0; i < n; ++i)
            order[start[key[i] - klo]++] = i;
    } else {
        for (uint32_t i = 0; i < n; ++i)
            order[i] = i;
        std::sort(order, order + n, ByCell{key});
    }
    uint64_t cells = 0;
    for (uint32_t i = 0; i < n; ++i)
        cells += i == 0 || key[order[i]] != key[order[i - 1]];
    void* block = alloc(summaryBytes(cells, P), ctx);
    if (block == nullptr)
        return SummaryOutOfMemory;
    const SummaryArrays a = summaryCarve(block, cells, P);
    Scaling up[kFastMaxMoments];
    double inv[kFastMaxMoments];
    for (uint32_t k = 0; k < P; ++k) {
        up[k] = scalingOf(summaryUnit(k, s->scale));
        inv[k] = k == 0 ? 0 : 1.0 / k;
    }
    uint64_t c = 0;
    bool exact = true;
    for (uint32_t i = 0; w != nullptr && i < n; ++i) {
        const double v = (w[i] * up[0].a) * up[0].b;
        exact = exact && v == std::nearbyint(v);
    }
    s->exactWeights = exact;
    uint32_t asked = 0;
    for (uint32_t i = 0; i < n;) {
        // Ctrl-C asked between cells, every 2^16 values or so.
        if (stop != nullptr && i - asked >= (1u << 16)) {
            asked = i;
            if (stop(stopCtx))
                return SummaryStopped;
        }
        const int64_t k = key[order[i]];
        const double centre = fineCentre(k, fd);
        Int128 sum[kFastMaxMoments] = {};
        double r = 0;
        uint64_t count = 0;
        uint32_t end = i;
        while (end < n && key[order[end]] == k)
            ++end;
        count = end - i;
        // Eight values at a time, so that their power recurrences run side
        // by side (a zero weight pads the last group: its terms are 0).
        // The integer sums do not depend on the grouping.
        for (; i<end; i = end - i> kGroup ? i + kGroup : end) {
            double t[kGroup], pw[kGroup];
            for (uint32_t g = 0; g < kGroup; ++g) {
                const bool in = i + g < end;
                const uint32_t j = in ? order[i + g] : order[i];
                t[g] = (x[j] - centre) / s->h;
                pw[g] = !in ? 0 : w != nullptr ? w[j] : 1;
                r = in && std::fabs(t[g]) > r ? std::fabs(t[g]) : r;
            }
            for (uint32_t m = 0; m < P; ++m) {
                Int128 add = 0;
                for (uint32_t g = 0; g < kGroup; ++g) {
                    if (m > 0)
                        pw[g] = (pw[g] * t[g]) * inv[m];
                    add += roundedTerm(pw[g], up[m]);
                }
                sum[m] += add;
            }
        }
        a.index[c] = k;
        a.count[c] = count;
        a.radius[c] = r;
        for (uint32_t m = 0; m < P; ++m)
            intToWords(sum[m], a.mom + 2 * (c * P + m));
        ++c;
    }
    adopt(s, cells, a);
    return SummaryOk;
}

SummaryStatus summaryCheck(const FastSummary* s)
{
    if (s->h == 0)
        return s->cells == 0 ? SummaryOk : SummaryMalformed;
    FastSummary lattice;
    if (!summaryLattice(&lattice, s->h, s->eps, s->scale))
        return SummaryBadLattice;
    if (lattice.P != s->P)
        return SummaryMalformed;
    uint64_t total = 0;
    int F[kFastMaxMoments];
    double ulp[kFastMaxMoments];
    for (uint32_t m = 0; m < s->P; ++m) {
        F[m] = summaryUnit(m, s->scale);
        ulp[m] = std::ldexp(1.0, -F[m] - 1);
    }
    for (uint64_t c = 0; c < s->cells; ++c) {
        if (!(s->index[c] > -(int64_t(1) << 50) && s->index[c] < (int64_t(1) << 50)))
            return SummaryMalformed;
        if (c > 0 && !(s->index[c] > s->index[c - 1]))
            return SummaryMalformed;
        if (s->count[c] == 0 || s->count[c] > kSummaryMaxCount - total)
            return s->count[c] == 0 ? SummaryMalformed : SummaryTooMany;
        total += s->count[c];
        if (!(s->radius[c] >= 0 && s->radius[c] <= 0.125))
            return SummaryMalformed;
        const Int128 limit = static_cast<Int128>(s->count[c]) << 86;
        for (uint32_t m = 0; m < s->P; ++m) {
            const Int128 v = wordsToInt(s->mom + 2 * (c * s->P + m));
            if (v > limit || v < -limit || (m == 0 && v < 0))
                return SummaryMalformed;
        }
        // The premise of the engine's bound: |M_m| <= W_s r^m / m! for the
        // exact moments of values within r of the centre, W_s their weight;
        // the computed terms within 3m 2^-53 of theirs, each rounded by at
        // most u_m = 2^-(F_m + 1). Checked in double with room for its own
        // rounding (2^-30) and underflow (2^-1070 a value).
        const double cnt = static_cast<double>(s->count[c]);
        const double W = intToDouble(wordsToInt(s->mom + 2 * c * s->P), F[0]) * (1 + 0x1p-30) + cnt * ulp[0];
        double reach = W;
        for (uint32_t m = 0; m < s->P; ++m) {
            if (m > 0)
                reach = reach * s->radius[c] / m;
            const double got = std::fabs(intToDouble(wordsToInt(s->mom + 2 * (c * s->P + m)), F[m]));
            if (!(got <= reach * (1 + (3.0 * m + 4) * 0x1p-53 + 0x1p-30) + cnt * (2 * ulp[m] + 0x1p-1070)))
                return SummaryMalformed;
        }
    }
    if (s->cells > 0 && s->stats.count != static_cast<double>(total))
        return SummaryMalformed;
    return SummaryOk;
}

SummaryStatus summaryMerge(FastSummary* out, const FastSummary* a, const FastSummary* b, AllocFn alloc, void* ctx)
{
    const FastSummary* lat = a->h != 0 ? a : b;
    if (a->h != 0 && b->h != 0 && (a->h != b->h || a->P != b->P || a->eps != b->eps || a->scale != b->scale))
        return SummaryOtherLattice;
    *out = *lat;
    out->stats = summaryStatsMerged(a->stats, b->stats);
    out->exactWeights = a->exactWeights && b->exactWeights;
    if (a->h == 0 || b->h == 0) {
        // Statistics alone beside a lattice: only the statistics merge.
        if (a->h != 0 || b->h != 0)
            return SummaryOtherLattice;
        out->cells = 0;
        return SummaryOk;
    }
    if (a->stats.count + b->stats.count > static_cast<double>(kSummaryMaxCount))
        return SummaryTooMany;
    const uint32_t P = a->P;
    uint64_t cells = 0;
    for (uint64_t i = 0, j = 0; i < a->cells || j < b->cells; ++cells) {
        if (j == b->cells || (i < a->cells && a->index[i] < b->index[j]))
            ++i;
        else if (i == a->cells || b->index[j] < a->index[i])
            ++j;
        else
            ++i, ++j;
    }
    void* block = alloc(summaryBytes(cells, P), ctx);
    if (block == nullptr && cells > 0)
        return SummaryOutOfMemory;
    const SummaryArrays o = summaryCarve(block, cells, P);
    uint64_t c = 0;
    for (uint64_t i = 0, j = 0; i < a->cells || j < b->cells; ++c) {
        const bool takeA = j == b->cells || (i < a->cells && a->index[i] <= b->index[j]);
        const bool takeB = i == a->cells || (j < b->cells && b->index[j] <= a->index[i]);
        o.index[c] = takeA ? a->index[i] : b->index[j];
        o.count[c] = (takeA ? a->count[i] : 0) + (takeB ? b->count[j] : 0);
        const double ra = takeA ? a->radius[i] : 0, rb = takeB ? b->radius[j] : 0;
        o.radius[c] = ra > rb ? ra : rb;
        for (uint32_t m = 0; m < P; ++m) {
            Int128 v = 0;
            if (takeA)
                v += wordsToInt(a->mom + 2 * (i * P + m));
            if (takeB)
                v += wordsToInt(b->mom + 2 * (j * P + m));
            intToWords(v, o.mom + 2 * (c * P + m));
        }
        i += takeA;
        j += takeB;
    }
    adopt(out, cells, o);
    return SummaryOk;
}

SummaryStatus summaryPlan(FastGaussPlan* p, const FastSummary* s, double eps, AllocFn alloc, void* ctx)
{
    std::memset(p, 0, sizeof *p);
    if (s->h == 0 || s->cells == 0 || !(eps >= 0x1p-47 && eps <= 0.1))
        return SummaryNotServed;
    const uint32_t P = s->P;
    uint64_t n = 0;
    for (uint64_t c = 0; c < s->cells; ++c)
        n += s->count[c];
    if (n > UINT32_MAX)
        return SummaryNotServed;
    int e;
    std::frexp(s->h * 0.5, &e);
    const double delta = std::ldexp(1.0, e - 1);
    // The cells (of width delta) from the first fine cell's to the last's:
    // floor(k / kFastFine).
    const int64_t f0 = s->index[0], f1 = s->index[s->cells - 1];
    const int64_t k0 = (f0 >= 0 ? f0 : f0 - (kFastFine - 1)) / static_cast<int64_t>(kFastFine);
    const int64_t k1 = (f1 >= 0 ? f1 : f1 - (kFastFine - 1)) / static_cast<int64_t>(kFastFine);
    const double cells = static_cast<double>(k1 - k0) + 1;
    if (cells > kFastMaxCells || cells > 4.0 * static_cast<double>(n) + 4096)
        return SummaryNotServed;
    p->n = 0; // the plan's memory holds no values
    p->h = s->h;
    p->eps = eps;
    p->delta = delta;
    p->q = delta / s->h;
    p->k0 = k0;
    p->cells = static_cast<uint32_t>(cells);
    p->P = P;
    p->J = static_cast<uint32_t>(std::ceil(kFastReach / p->q)) + 2;
    p->t0 = p->k0 - p->J;
    p->targets = p->cells + 2 * p->J;
    const size_t plan = fastGaussBytes(p), units = rounded(2 * P * 8);
    if (static_cast<double>(plan) > kFastBytesPerValue * static_cast<double>(n) + kFastBytesBeside)
        return SummaryNotServed;
    void* block = alloc(plan + units, ctx);
    if (block == nullptr)
        return SummaryOutOfMemory;
    fastGaussCarve(p, block);
    p->xs = nullptr;
    p->ws = nullptr;
    p->n = static_cast<uint32_t>(n);
    double* unit = reinterpret_cast<double*>(static_cast<char*>(block) + plan);
    double* funit = unit + P;
    // The fine cells: counts into start, moments converted, radii.
    const uint32_t fine = p->cells * kFastFine;
    const int64_t first = k0 * static_cast<int64_t>(kFastFine);
    std::memset(p->start, 0, sizeof(uint32_t) * (fine + 1));
    std::memset(p->fmom, 0, sizeof(double) * fine * P);
    std::memset(p->frad, 0, sizeof(double) * fine);
    int F[kFastMaxMoments];
    for (uint32_t m = 0; m < P; ++m)
        F[m] = summaryUnit(m, s->scale);
    Int128 W = 0;
    for (uint64_t c = 0; c < s->cells; ++c) {
        const uint32_t k = static_cast<uint32_t>(s->index[c] - first);
        p->start[k + 1] = static_cast<uint32_t>(s->count[c]);
        p->frad[k] = s->radius[c];
        for (uint32_t m = 0; m < P; ++m) {
            const Int128 v = wordsToInt(s->mom + 2 * (c * P + m));
            p->fmom[static_cast<size_t>(k) * P + m] = intToDouble(v, F[m]);
            W += m == 0 ? v : 0;
        }
    }
    for (uint32_t k = 0; k < fine; ++k)
        p->start[k + 1] += p->start[k];
    // Per value: the term's rounding to 2^-F_m, and the conversion's
    // underflow (2^-1074 a moment, so at most that a value). The cells'
    // moments are sums of the fine cells' times d^(n-j)/(n-j)!, |d| <= 3q/8
    // <= 3/16 (fast_gauss.cpp, fastGaussCellMoments).
    for (uint32_t m = 0; m < P; ++m)
        funit[m] = std::ldexp(1.0, -F[m] - 1) + 0x1p-1074;
    for (uint32_t m = 0; m < P; ++m) {
        double a = 0, dp = 1;
        for (uint32_t j = m + 1; j-- > 0;) {
            a = a + funit[j] * dp;
            dp = dp * 0.1875 / (m - j + 1);
        }
        unit[m] = a * (1 + 0x1p-40);
    }
    p->fmunit = funit;
    p->munit = unit;
    // The cells' moments translated from the fine cells', as the engine
    // translates them.
    const double fd = delta / kFastFine;
    for (uint32_t c = 0; c < p->cells; ++c) {
        double* M = p->mom + static_cast<size_t>(c) * P;
        for (uint32_t m = 0; m < P; ++m)
            M[m] = 0;
        double r = 0;
        const double cc = (static_cast<double>(p->k0 + c) + 0.5) * delta;
        for (uint32_t f = 0; f < kFastFine; ++f) {
            const uint32_t k = c * kFastFine + f;
            if (p->start[k] == p->start[k + 1])
                continue;
            const double* Mf = p->fmom + static_cast<size_t>(k) * P;
            const double cf = (static_cast<double>(p->k0 * kFastFine + k) + 0.5) * fd;
            const double d = (cf - cc) / p->h;
            fastGaussTranslate(Mf, p->frad[k], d, P, M, &r);
        }
        p->radius[c] = r;
    }
    fastGaussTotals(p);
    // The divisor: the exact sum of the rounded weights, rounded once; within
    // n 2^-(F_0 + 1) of the weights' own sum (wAbs), and 2^-53 relative.
    p->W = intToDouble(W, F[0]);
    p->wAbs = s->exactWeights ? 0 : static_cast<double>(n) * funit[0] * (1 + 0x1p-50);
    if (!(p->W * p->h >= 0x1p-1000) || !(p->W < DBL_MAX))
        return SummaryNotServed;
    return SummaryOk;
}
