// Fuzz target: both rules of quadrature/adapt.h on piecewise integrands
// described by the input, held to the call bounds of refinement_bound.h and
// to flags that tell the truth; and the Lobatto rule's batch form, held to
// doing what the one-by-one form does, in batches of 13 and then 5.
//
// Input (fuzz_bytes.h: a "value" is one palette byte, or 255 and 8 raw bytes):
//   tolerance   value, given to Adapt(t)
//   interval    byte k, k % 4: 0  a, b = two values
//                              1  a = value, b = a
//                              2  a = value, b = the next double above a
//                              3  two values, the larger as a (reversed)
//   count       byte, % 8: the number of breakpoints, then for each
//     where     byte p: p < 128  a + (b - a) * p / 128
//                       else     a value
//     at        byte q: q % 4 == 0  f there is the right-hand piece's value
//                       else        a value follows: f there is that value
//   pieces      count + 1 of them, left to right, each a byte k, k % 7:
//                 0  constant c (a value)     1  c0 + c1 * x (two values)
//                 2  NaN    3  +inf    4  -inf
//                 5  minus the piece to its left (minus 1 for the first)
//                 6  c0 / (x - c1) (two values): a pole at c1
// Piece i covers [break i-1, break i); NaN breakpoints are dropped, the
// others sorted. The integrand is a pure function of x.
//
// With RAVLO_FUZZ_DESCRIBE set in the environment each input is printed as the
// integrand it describes; a violation prints it too, then aborts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "fuzz_bytes.h"
#include "quadrature/adapt.h"
#include "refinement_bound.h"

namespace {

constexpr int kMaxBreaks = 7;

enum PieceKind { Constant, Linear, NotANumber, PlusInf, MinusInf, Negated, Pole };

struct Piece {
    PieceKind kind;
    double c0, c1;
};

struct Breakpoint {
    double x;
    bool special; // f(x) is `value` rather than the right-hand piece's
    double value;
};

struct Piecewise {
    Breakpoint breaks[kMaxBreaks];
    int nBreaks;
    Piece pieces[kMaxBreaks + 1];
    double calls;
    double limit;
    const char* rule;
};

struct Case {
    double tol, a, b;
    Piecewise f;
};

double pieceValue(const Piecewise& f, int i, double x)
{
    const Piece& p = f.pieces[i];
    switch (p.kind) {
    case Constant: return p.c0;
    case Linear: return p.c0 + p.c1 * x;
    case NotANumber: return std::numeric_limits<double>::quiet_NaN();
    case PlusInf: return std::numeric_limits<double>::infinity();
    case MinusInf: return -std::numeric_limits<double>::infinity();
    case Negated: return i == 0 ? -1.0 : -pieceValue(f, i - 1, x);
    case Pole: return p.c0 / (x - p.c1);
    }
    return 0;
}

// On one line, in the notation of seeds.py.
void describe(const Case& c)
{
    std::fprintf(stderr, "tol ");
    printValue(c.tol);
    std::fprintf(stderr, " over [");
    printValue(c.a);
    std::fprintf(stderr, " ");
    printValue(c.b);
    std::fprintf(stderr, "]: ");
    const char* names[] = {"", "", "NaN", "inf", "-inf", "-prev", ""};
    for (int i = 0; i <= c.f.nBreaks; ++i) {
        const Piece& p = c.f.pieces[i];
        std::fprintf(stderr, "%s", names[p.kind]);
        if (p.kind == Constant || p.kind == Linear || p.kind == Pole)
            printValue(p.c0);
        if (p.kind == Linear || p.kind == Pole) {
            std::fprintf(stderr, p.kind == Linear ? " + " : " / (x - ");
            printValue(p.c1);
            std::fprintf(stderr, p.kind == Linear ? " x" : ")");
        }
        if (i < c.f.nBreaks) {
            std::fprintf(stderr, " | ");
            printValue(c.f.breaks[i].x);
            if (c.f.breaks[i].special) {
                std::fprintf(stderr, "=");
                printValue(c.f.breaks[i].value);
            }
            std::fprintf(stderr, " | ");
        }
    }
    std::fprintf(stderr, "\n");
}

[[noreturn]] void violation(const Case& c, const char* rule, const char* what)
{
    std::fprintf(stderr, "%s: %s\n", rule, what);
    describe(c);
    std::abort();
}

const Case* current; // for the report of a runaway, made from inside the integrand

double evaluate(double x, void* data)
{
    Piecewise& f = *static_cast<Piecewise*>(data);
    if (++f.calls > f.limit)
        violation(*current, f.rule, "more integrand calls than the refinement bound allows");
    int i = 0;
    for (; i < f.nBreaks && f.breaks[i].x <= x; ++i)
        if (f.breaks[i].x == x && f.breaks[i].special)
            return f.breaks[i].value;
    return pieceValue(f, i, x);
}

// The batch form of evaluate; it records where the batch sizes departed from
// 13 for the first batch and 5 for every later one.
struct Batched {
    Piecewise* f;
    long batches;
    bool badSize;
};

void evaluateBatch(const double* x, double* y, int count, void* data)
{
    Batched& b = *static_cast<Batched*>(data);
    if (count != (b.batches == 0 ? 13 : 5))
        b.badSize = true;
    ++b.batches;
    for (int k = 0; k < count; ++k)
        y[k] = evaluate(x[k], b.f);
}

Case readCase(FuzzBytes& in)
{
    Case c{};
    c.tol = takeValue(in);
    const int kind = takeByte(in) % 4;
    c.a = takeValue(in);
    if (kind == 0 || kind == 3) {
        c.b = takeValue(in);
        if (kind == 3 && c.a < c.b)
            std::swap(c.a, c.b);
    } else {
        c.b = kind == 1 ? c.a : std::nextafter(c.a, std::numeric_limits<double>::infinity());
    }
    const int n = takeByte(in) % (kMaxBreaks + 1);
    Piecewise& f = c.f;
    for (int k = 0; k < n; ++k) {
        const int p = takeByte(in);
        Breakpoint bp{};
        bp.x = p < 128 ? c.a + (c.b - c.a) * (p / 128.0) : takeValue(in);
        bp.special = takeByte(in) % 4 != 0;
        if (bp.special)
            bp.value = takeValue(in);
        if (!std::isnan(bp.x))
            f.breaks[f.nBreaks++] = bp;
    }
    std::stable_sort(f.breaks, f.breaks + f.nBreaks,
                     [](const Breakpoint& l, const Breakpoint& r) { return l.x < r.x; });
    for (int i = 0; i <= f.nBreaks; ++i) {
        Piece& p = f.pieces[i];
        p.kind = static_cast<PieceKind>(takeByte(in) % 7);
        if (p.kind != NotANumber && p.kind != PlusInf && p.kind != MinusInf && p.kind != Negated)
            p.c0 = takeValue(in);
        if (p.kind == Linear || p.kind == Pole)
            p.c1 = takeValue(in);
    }
    return c;
}

// Whether f is NaN or infinite at every x: every piece is, and so is every
// value given at a breakpoint.
bool nonFiniteThroughout(const Piecewise& f)
{
    bool previous = false; // whether the piece to the left is non-finite throughout
    for (int i = 0; i <= f.nBreaks; ++i) {
        const Piece& p = f.pieces[i];
        bool nonFinite = p.kind == NotANumber || p.kind == PlusInf || p.kind == MinusInf ||
                         (p.kind == Constant && !std::isfinite(p.c0)) || (p.kind == Negated && i > 0 && previous);
        if (!nonFinite)
            return false;
        previous = nonFinite;
    }
    for (int k = 0; k < f.nBreaks; ++k)
        if (f.breaks[k].special && std::isfinite(f.breaks[k].value))
            return false;
    return true;
}

// A bound on |f| over [a, b] for the finite pieces, |c0| + |c1| * max(|a|, |b|)
// (a negated piece has the bound of the one it negates); NaN and infinite
// pieces give a NaN difference wherever they are met, which ends the branch
// there. A pole has none: its refinement is bounded only by the run's
// time limit.
double scaleOf(const Piecewise& f, double a, double b)
{
    const double reach = std::fmax(std::fabs(a), std::fabs(b));
    double s = 0;
    double previous = 1; // what a leading negated piece negates: the constant 1
    for (int i = 0; i <= f.nBreaks; ++i) {
        const Piece& p = f.pieces[i];
        double piece = 0;
        if (p.kind == Constant && std::isfinite(p.c0))
            piece = std::fabs(p.c0);
        if (p.kind == Linear)
            piece = std::fabs(p.c0) + std::fabs(p.c1) * reach;
        if (p.kind == Negated)
            piece = previous;
        if (p.kind == Pole)
            piece = std::numeric_limits<double>::infinity();
        s = std::fmax(s, piece);
        previous = piece;
    }
    return s;
}

typedef double (Adapt::*Rule)(Integrand, double, double, void*);
typedef double (*CallBound)(double features, double perLevel, double w, double scale, double tol);

struct Outcome {
    double value;
    double calls;
    bool withinTolerance, toleranceMissed;
};

Piecewise prepared(const Case& c, const char* name, CallBound bound, double nowhereFiniteBound, double tol)
{
    Piecewise f = c.f;
    f.calls = 0;
    // Each breakpoint is met by at most two intervals of a level.
    f.limit = nonFiniteThroughout(f) ? nowhereFiniteBound : bound(f.nBreaks, 2, c.b - c.a, scaleOf(f, c.a, c.b), tol);
    f.rule = name;
    return f;
}

void checkFlags(const Case& c, const char* name, const Adapt& adapt, double v)
{
    if (adapt.withinTolerance == adapt.toleranceMissed)
        violation(c, name, "withinTolerance is not the negation of toleranceMissed");
    if (!std::isfinite(v) && !adapt.toleranceMissed)
        violation(c, name, "a non-finite result without toleranceMissed");
}

Outcome check(const Case& c, const char* name, Rule rule, CallBound bound, double nowhereFiniteBound)
{
    Adapt adapt(c.tol);
    Piecewise f = prepared(c, name, bound, nowhereFiniteBound, adapt.tol);
    const double v = (adapt.*rule)(evaluate, c.a, c.b, &f);
    checkFlags(c, name, adapt, v);
    return Outcome{v, f.calls, adapt.withinTolerance, adapt.toleranceMissed};
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void checkBatch(const Case& c, const Outcome& oneByOne)
{
    const char* name = "integrate_lobatto_batch";
    Adapt adapt(c.tol);
    Piecewise f = prepared(c, name, lobattoCallBound, 13 + 5, adapt.tol);
    Batched b = {&f, 0, false};
    const double v = adapt.integrate_lobatto_batch(evaluateBatch, c.a, c.b, &b);
    checkFlags(c, name, adapt, v);
    if (b.badSize)
        violation(c, name, "a batch of other than 13 nodes first and 5 after");
    if (!sameBits(v, oneByOne.value) || f.calls != oneByOne.calls ||
        adapt.withinTolerance != oneByOne.withinTolerance || adapt.toleranceMissed != oneByOne.toleranceMissed)
        violation(c, name, "not the value, calls and flags of integrate_lobatto");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzBytes in{data, size, 0};
    const Case c = readCase(in);
    current = &c;
    if (std::getenv("RAVLO_FUZZ_DESCRIBE") != nullptr)
        describe(c);
    // An integrand that is nowhere finite ends at the first step: a NaN or
    // infinite estimate gives a NaN difference (13 + 5 calls, or 3 + 2).
    const Outcome lobatto = check(c, "integrate_lobatto", &Adapt::integrate_lobatto, lobattoCallBound, 13 + 5);
    checkBatch(c, lobatto);
    check(c, "integrate_simpson", &Adapt::integrate_simpson, simpsonCallBound, 3 + 2);
    return 0;
}
