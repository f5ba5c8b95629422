// Brent's root finder and minimiser against R's uniroot and optimize (the
// values below printed by R 4.2.2 with sprintf("%.17g")), and their step
// limits and stop.
#include <gtest/gtest.h>

#include <cmath>

#include "common.h"
#include "estimation/brent.h"

namespace {

// The test functions, with a count of their evaluations behind data.
struct Counted {
    double (*g)(double);
    int calls;
};

double counted(double x, const void* data)
{
    Counted* c = static_cast<Counted*>(const_cast<void*>(data));
    ++c->calls;
    return c->g(x);
}

double cubic(double x) { return std::pow(x, 3.0) - 2; }       // R: function(x) x^3 - 2
double fixedPoint(double x) { return std::cos(x) - x; }       // R: function(x) cos(x) - x
double parabola(double x) { return (x - 1) * (x - 1) + 0.5; } // R: function(x) (x - 1)^2 + 0.5
double wave(double x) { return std::sin(x) + x * x / 10; }    // R: function(x) sin(x) + x^2/10
double nothing(double) { return kNaN; }

int polls = 0;
int stopAfter = 0;
bool stopLater(void*) { return ++polls > stopAfter; }

} // namespace

TEST(Brent, RootsAsRsUnirootFindsThem)
{
    struct Row {
        const char* what;
        double (*g)(double);
        double a, b, tol, root;
    } rows[] = {
        {"uniroot(x^3 - 2, c(0, 2), tol = 1e-3)", cubic, 0, 2, 1e-3, 1.2598727999045629},
        {"uniroot(x^3 - 2, c(0, 2), tol = 1e-12)", cubic, 0, 2, 1e-12, 1.2599210498949451},
        {"uniroot(cos(x) - x, c(-1, 3), tol = 1e-8)", fixedPoint, -1, 3, 1e-8, 0.73908513321526159},
    };
    for (const Row& r : rows) {
        Counted c{r.g, 0};
        double root = kNaN;
        EXPECT_EQ(brentRoot(counted, &c, r.a, r.b, r.g(r.a), r.g(r.b), r.tol, 1000, nullptr, nullptr, &root), BrentDone)
            << r.what;
        EXPECT_EQ(root, r.root) << r.what;
    }
    // A root at an end is taken without a step.
    Counted c{cubic, 0};
    double root = kNaN;
    EXPECT_EQ(brentRoot(counted, &c, 0, 2, 0.0, cubic(2), 1e-3, 1000, nullptr, nullptr, &root), BrentDone);
    EXPECT_EQ(root, 0);
    EXPECT_EQ(c.calls, 0);
}

TEST(Brent, MinimaAsRsOptimizeFindsThem)
{
    struct Row {
        const char* what;
        double (*g)(double);
        double a, b, tol, minimum;
    } rows[] = {
        {"optimize((x - 1)^2 + 0.5, c(0, 3), tol = 1e-3)", parabola, 0, 3, 1e-3, 1},
        {"optimize(sin(x) + x^2/10, c(-4, 4), tol = 1e-6)", wave, -4, 4, 1e-6, -1.3064400115211725},
    };
    for (const Row& r : rows) {
        Counted c{r.g, 0};
        double minimum = kNaN;
        EXPECT_EQ(brentMinimum(counted, &c, r.a, r.b, r.tol, 1000, nullptr, nullptr, &minimum), BrentDone) << r.what;
        EXPECT_EQ(minimum, r.minimum) << r.what;
    }
}

// An infinite or NaN end makes every step and every test NaN: without the
// limit either search would run for ever. With it, each stops after its
// evaluations.
TEST(Brent, StepLimitsEndSearchesThatCannotConverge)
{
    for (int steps : {0, 1, 50}) {
        Counted c{parabola, 0};
        double x = 0;
        EXPECT_EQ(brentRoot(counted, &c, 0, kNaN, -1, 1, 1e-3, steps, nullptr, nullptr, &x), BrentStepLimit) << steps;
        EXPECT_EQ(c.calls, steps + 1) << steps;
        for (double end : {kInf, kNaN}) {
            c.calls = 0;
            EXPECT_EQ(brentMinimum(counted, &c, 0, end, 1e-3, steps, nullptr, nullptr, &x), BrentStepLimit) << steps;
            EXPECT_EQ(c.calls, steps + 1) << steps;
        }
    }
    // An infinite end makes the root finder's tolerance 2 eps |b| infinite:
    // that end is taken at once, as R's zeroin takes it.
    Counted p{parabola, 0};
    double r = 0;
    EXPECT_EQ(brentRoot(counted, &p, 0, kInf, -1, 1, 1e-3, 10, nullptr, nullptr, &r), BrentDone);
    EXPECT_EQ(r, kInf);
    EXPECT_EQ(p.calls, 0);
    // A function that is NaN throughout does converge, by bisection and
    // golden sections; so does a tolerance of 0 (no step is below 2 eps |x|).
    Counted c{nothing, 0};
    double x = 0;
    EXPECT_EQ(brentRoot(counted, &c, 0, 1, -1, 1, 1e-3, 1000, nullptr, nullptr, &x), BrentDone);
    EXPECT_EQ(brentMinimum(counted, &c, 0, 1, 1e-3, 1000, nullptr, nullptr, &x), BrentDone);
    c = Counted{cubic, 0};
    EXPECT_EQ(brentRoot(counted, &c, 0, 2, cubic(0), cubic(2), 0, 1000, nullptr, nullptr, &x), BrentDone);
    EXPECT_NEAR(x, std::cbrt(2.0), 1e-15);
}

// Asked before every evaluation: a stop after k questions allows k
// evaluations, and none after it.
TEST(Brent, StopIsAskedBeforeEveryEvaluation)
{
    for (int k : {0, 1, 3}) {
        Counted c{cubic, 0};
        double x = 0;
        polls = 0;
        stopAfter = k;
        EXPECT_EQ(brentRoot(counted, &c, 0, 2, cubic(0), cubic(2), 1e-12, 1000, stopLater, nullptr, &x), BrentStopped)
            << k;
        EXPECT_EQ(c.calls, k) << k;
        c = Counted{wave, 0};
        polls = 0;
        EXPECT_EQ(brentMinimum(counted, &c, -4, 4, 1e-6, 1000, stopLater, nullptr, &x), BrentStopped) << k;
        EXPECT_EQ(c.calls, k) << k;
    }
}
