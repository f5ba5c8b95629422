// ravlo_kde's summaries through the built module in the test host: the
// struct's fields as documented, parts merged in any order giving the
// whole sample's struct bit for bit and its estimates, and every malformed
// struct refused with the module's error, nothing read out of bounds and
// nothing left allocated.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "host/fake_host.h"
#include "random_sample.h"

namespace {

class KdeSummaryEntry : public ::testing::Test {
protected:
    // Runs after each test, also when a fatal assertion has left the body early, so the next test
    // starts from a reset host.
    void TearDown() override { host::reset(); }
};

mxArray* text(const char* s) { return host::text(s); }
mxArray* num(double v) { return host::real({v}); }

// Summarises the half-open slice [begin, end) of x with a fixed tolerance, so slices built with
// the same h can be merged. The check is non-fatal because a fatal one needs a function returning
// void; after an error the caller still gets whatever r.out holds.
const mxArray* summaryOf(const std::vector<double>& x, size_t begin, size_t end, double h)
{
    const std::vector<double> part(x.begin() + static_cast<long>(begin), x.begin() + static_cast<long>(end));
    const host::Result r = host::call(1, {host::real(part), text("Summary"), num(h), text("Tolerance"), num(1e-10)});
    EXPECT_FALSE(r.errored) << r.error;
    return r.out;
}

// Comparing raw bytes is stricter than comparing doubles, since it tells -0.0 from 0.0 and lets
// identical NaNs match.
std::vector<unsigned char> bytes(const mxArray* a) { return a->raw; }

void expectSameStruct(const mxArray* a, const mxArray* b)
{
    // A mismatch has to end the comparison here, because the loop indexes both field lists with
    // the same k. It returns from this helper only, not from the calling test.
    ASSERT_EQ(a->fields.size(), b->fields.size());
    for (size_t k = 0; k < a->fields.size(); ++k) {
        SCOPED_TRACE(a->fields[k].first);
        EXPECT_EQ(a->fields[k].first, b->fields[k].first);
        EXPECT_EQ(a->fields[k].second->cls, b->fields[k].second->cls);
        EXPECT_EQ(a->fields[k].second->dims, b->fields[k].second->dims);
        // The statistics agree within rounding (fast_summary.h); every
        // other field bit for bit.
        const std::string& name = a->fields[k].first;
        // The allowance is 1e-12 times one plus the size of the value, so it is relative for large
        // values and absolute near zero: a mean of 1.5 may differ by 2.5e-12.
        if (name == "Mean" || name == "SumSquaredDeviations" || name == "NormalBandwidth")
            EXPECT_NEAR(host::doubles(a->fields[k].second)[0], host::doubles(b->fields[k].second)[0],
                        1e-12 * (1 + std::fabs(host::doubles(a->fields[k].second)[0])));
        else
            EXPECT_EQ(bytes(a->fields[k].second), bytes(b->fields[k].second));
    }
}

// The struct with one field replaced (null: removed).
const mxArray* with(const mxArray* s, const std::string& name, const mxArray* value)
{
    // The fields are copied in their order and a replacement takes the old one's place, so the
    // result differs from s in that one field only. s itself is left as it was, which lets many
    // cases be made from one good struct.
    std::vector<std::pair<std::string, const mxArray*>> fields;
    for (const auto& f : s->fields)
        if (f.first != name)
            fields.emplace_back(f.first, f.second);
        else if (value != nullptr)
            fields.emplace_back(f.first, value);
    return host::structOf(fields);
}

} // namespace

// The fields of the layout, of their classes and sizes.
TEST_F(KdeSummaryEntry, TheStructHasTheDocumentedFields)
{
    const std::vector<double> x = randomSample(3000, 5, [](double u) { return probit(u); });
    const mxArray* s = summaryOf(x, 0, x.size(), 0.3);
    ASSERT_NE(s, nullptr);
    ASSERT_EQ(s->cls, Cls::Struct);
    const char* names[] = {"Format",
                           "Version",
                           "Bandwidth",
                           "Tolerance",
                           "Moments",
                           "Scale",
                           "ExactWeights",
                           "Count",
                           "SumWeights",
                           "SumSquaredWeights",
                           "Mean",
                           "SumSquaredDeviations",
                           "Min",
                           "Max",
                           "NormalBandwidth",
                           "Cells",
                           "Counts",
                           "Radius",
                           "Sums"};
    // Fatal, so that the loop below cannot read past the end of names. The loop also fixes the
    // order of the fields.
    ASSERT_EQ(s->fields.size(), sizeof names / sizeof names[0]);
    for (size_t k = 0; k < s->fields.size(); ++k)
        EXPECT_EQ(s->fields[k].first, names[k]);
    const mxArray* cells = host::field(s, "Cells");
    const mxArray* sums = host::field(s, "Sums");
    const double P = host::doubles(host::field(s, "Moments"))[0];
    EXPECT_EQ(cells->cls, Cls::Int64);
    EXPECT_EQ(sums->cls, Cls::Int64);
    // Sums has one column per cell and 2 * P rows, where P is the Moments field. If P were 8, each
    // cell would own 16 integers.
    EXPECT_EQ(sums->dims, (std::vector<size_t>{static_cast<size_t>(2 * P), cells->dims[0]}));
    EXPECT_EQ(host::doubles(host::field(s, "Count"))[0], 3000);
    std::vector<double> counts = host::doubles(host::field(s, "Counts"));
    // The counts are whole numbers held as doubles, so their total is exact, and it equals the
    // sample size only if each value was counted once.
    double total = 0;
    for (double c : counts)
        total += c;
    EXPECT_EQ(total, 3000);
}

// Seven parts merged in a shuffled order, two at a time and all at once:
// the whole sample's struct and estimates, bit for bit.
TEST_F(KdeSummaryEntry, PartsMergedInAnyOrderGiveTheWholeSample)
{
    // Values of u below 0.3 are stretched back over the unit interval and shifted by 5, so u =
    // 0.15 becomes 5 + probit(0.5). The sample thus has two groups, and parts of it can cover
    // different cells.
    const std::vector<double> x = randomSample(20000, 6,
                                               [](double u) { return u < 0.3 ? 5 + probit(u / 0.3) : probit(u); });
    const mxArray* whole = summaryOf(x, 0, x.size(), 0.25);
    std::vector<const mxArray*> parts;
    // Neighbouring cuts are the ends of half-open slices that together cover the sample once.
    // Their sizes are 1, 3999, 1, 4999, 6000, 4999 and 1, so parts holding a single value are
    // merged too.
    const size_t cut[] = {0, 1, 4000, 4001, 9000, 15000, 19999, 20000};
    for (size_t k = 0; k + 1 < sizeof cut / sizeof cut[0]; ++k)
        parts.push_back(summaryOf(x, cut[k], cut[k + 1], 0.25));
    // The fixed seed repeats the same order from run to run with a given standard library.
    std::shuffle(parts.begin(), parts.end(), std::mt19937(3));
    const host::Result all = host::call(1, parts);
    ASSERT_FALSE(all.errored) << all.error;
    expectSameStruct(whole, all.out);
    const mxArray* acc = parts[0];
    // Each result goes back in as the second input of the next call, so a merged struct must
    // itself be accepted as a summary. Six merges of two have to end where the single merge of
    // seven did.
    for (size_t k = 1; k < parts.size(); ++k) {
        const host::Result r = host::call(1, {parts[k], acc});
        ASSERT_FALSE(r.errored) << r.error;
        acc = r.out;
    }
    expectSameStruct(whole, acc);
    std::vector<double> xi;
    for (int i = 0; i < 60; ++i)
        xi.push_back(-6 + 0.23 * i);
    // The estimates from the two structs must agree to the byte, although Mean,
    // SumSquaredDeviations and NormalBandwidth may differ by rounding. The fourth output is the
    // error bound for each point, used below as e.
    for (const char* fn : {"pdf", "cdf", "survivor", "cumhazard"}) {
        const host::Result a = host::call(4, {whole, host::real(xi), text("Function"), text(fn)});
        const host::Result b = host::call(4, {acc, host::real(xi), text("Function"), text(fn)});
        ASSERT_FALSE(a.errored || b.errored) << a.error << b.error;
        EXPECT_EQ(bytes(a.outs[0]), bytes(b.outs[0])) << fn;
        EXPECT_EQ(bytes(a.outs[3]), bytes(b.outs[3])) << fn;
        // Against the sums of the sample itself in long double, within the
        // bound (and the reference's own rounding, below 2^-60 of it).
        const std::vector<double> f = host::doubles(a.outs[0]), e = host::doubles(a.outs[3]);
        for (size_t i = 0; i < xi.size(); ++i) {
            // F and S are summed separately instead of taking S as n - F. In the upper tail that
            // subtraction would cancel nearly all the digits of a small S.
            long double F = 0, S = 0, d = 0;
            for (double v : x) {
                const long double u = (static_cast<long double>(xi[i]) - v) / 0.25L;
                d += expl(-u * u / 2) / 2.506628274631000502415765284811045253L;
                F += 0.5L * erfcl(-u / 1.414213562373095048801688724209698079L);
                S += 0.5L * erfcl(u / 1.414213562373095048801688724209698079L);
            }
            const long double n = static_cast<long double>(x.size());
            const std::string name = fn;
            // The cumulative hazard is -log(S / n). While F / n is small, S / n is close to 1 and
            // its logarithm loses digits, so log1p works from F / n; from one half upwards the
            // separately summed S is the accurate one.
            const long double ref = name == "pdf"        ? d / (n * 0.25L)
                                    : name == "cdf"      ? F / n
                                    : name == "survivor" ? S / n
                                    : F / n < 0.5L       ? -log1pl(-F / n)
                                                         : -logl(S / n);
            // The error is held to the bound reported for that very point, so a bound that is too
            // small fails as surely as a poor estimate.
            EXPECT_LE(fabsl(f[i] - ref), e[i] + 0x1p-60L * ref) << fn << " at " << xi[i];
        }
    }
}

// Every malformed struct is refused as not a summary: fields missing, of
// another class or size, or contradicting each other.
TEST_F(KdeSummaryEntry, MalformedSummariesAreRefused)
{
    const std::vector<double> x = randomSample(500, 7, [](double u) { return probit(u); });
    const mxArray* good = summaryOf(x, 0, x.size(), 0.4);
    const mxArray* cells = host::field(good, "Cells");
    const size_t nc = cells->dims[0];
    // The cases below change the first cells and swap two of them, which needs a struct with
    // several cells.
    ASSERT_GE(nc, 3u);
    std::vector<int64_t> idx(nc);
    std::memcpy(idx.data(), cells->raw.data(), nc * 8);
    std::vector<int64_t> swapped = idx;
    // Only the first two indices trade places, while the counts, radii and sums stay put. The
    // class and size of Cells remain right, so the refusal has to come from its contents.
    std::swap(swapped[0], swapped[1]);
    const mxArray* sums = host::field(good, "Sums");
    std::vector<int64_t> big(sums->raw.size() / 8);
    std::memcpy(big.data(), sums->raw.data(), sums->raw.size());
    big[3] = int64_t(1) << 50;
    mxArray* bigSums = host::int64s(big);
    // Gives the copy the shape of the real Sums, so that its one huge entry is what sets it apart.
    bigSums->dims = sums->dims;
    mxArray* flatSums = host::int64s(big);
    std::vector<double> counts = host::doubles(host::field(good, "Counts"));
    std::vector<double> fewer = counts, fraction = counts, radius = host::doubles(host::field(good, "Radius"));
    fewer.pop_back();
    fraction[0] += 0.5;
    // This copy has to be taken before the NaN is written, so that narrow holds finite radii, each
    // a quarter of the real one.
    std::vector<double> narrow = radius;
    radius[1] = NAN;
    for (double& r : narrow)
        r /= 4;
    struct Case {
        const char* field;
        const mxArray* value; // null: the field removed
    };
    // Most cases are sound in class and shape and wrong only against the other fields: a Count of
    // 499 disagrees with counts that add up to 500, and the Int32 Counts hold the right values in
    // the wrong class.
    const Case cases[] = {
        {"Format", text("another struct")},
        {"Format", nullptr},
        {"Version", num(2)},
        {"Bandwidth", text("h")},
        {"Bandwidth", num(-1)},
        {"Tolerance", num(0.5)},
        {"Moments", num(7)},
        {"Scale", num(0.5)},
        {"ExactWeights", num(2)},
        {"Count", num(499)},
        {"Count", num(-1)},
        {"Cells", host::real(std::vector<double>(nc, 0))},
        {"Cells", host::int64s(swapped)},
        {"Cells", host::int64s(std::vector<int64_t>(nc + 1, 0))},
        {"Cells", nullptr},
        {"Counts", host::real(fewer)},
        {"Counts", host::real(fraction)},
        {"Counts", host::ofClass(Cls::Int32, counts)},
        {"Radius", host::real(radius)},
        {"Radius", host::real(narrow)},
        {"Sums", bigSums},
        {"Sums", flatSums},
        {"Sums", host::real({1, 2})},
    };
    const std::vector<double> xi = {0, 1};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + (c.value == nullptr ? " removed" : " spoilt"));
        const mxArray* bad = with(good, c.field, c.value);
        // Each bad struct is tried as the first input, where an estimate is asked for, and as the
        // second input of a merge with a good one, so both ways into the module have to check it.
        for (const std::vector<const mxArray*>& in :
             {std::vector<const mxArray*>{bad, host::real(xi)}, std::vector<const mxArray*>{good, bad}}) {
            const host::Result r = host::call(1, in);
            EXPECT_TRUE(r.errored);
            EXPECT_EQ(r.errorId, "ravlo:badSummary") << r.error;
            // rfind with position 0 matches only at the start, so this tests that the message
            // begins by naming the input that was bad.
            EXPECT_EQ(r.error.rfind(in[0] == bad ? "Input 1 is not a summary" : "Input 2 is not a summary", 0), 0u)
                << r.error;
            // The host counts these two itself, so a refusal with the right message still fails if
            // it read past an array or left memory behind.
            EXPECT_EQ(r.badReads, 0);
            EXPECT_EQ(r.unfreed, 0);
        }
    }
    // Not a struct of one element; summaries of other lattices or scales.
    const host::Result two = host::call(1, {host::ofClass(Cls::Struct, {}, {1, 2}), host::real(xi)});
    EXPECT_EQ(two.errorId, "ravlo:badSummary");
    // Both structs are well formed by themselves, so the error must be the mismatch one and not
    // badSummary.
    const mxArray* other = summaryOf(x, 0, x.size(), 0.41);
    EXPECT_EQ(host::call(1, {good, other}).errorId, "ravlo:summaryMismatch");
    // Bandwidth and tolerance repeat those of good, which leaves the scale as the only setting
    // that differs.
    const host::Result scaled = host::call(
        1, {host::real(x), text("Summary"), num(0.4), text("Tolerance"), num(1e-10), text("Scale"), num(3)});
    EXPECT_EQ(host::call(1, {good, scaled.out}).errorId, "ravlo:summaryMismatch");
    // Options an estimate from a summary does not take.
    EXPECT_EQ(host::call(1, {good, host::real(xi), text("Support"), text("positive")}).errorId, "ravlo:badSummary");
    EXPECT_EQ(host::call(1, {good, host::real(xi), text("Function"), text("icdf")}).errorId, "ravlo:badSummary");
    // Here the first input is the sample, not a summary: the box kernel is refused while the
    // summary is being built, under the same error id.
    EXPECT_EQ(host::call(1, {host::real(x), text("Summary"), num(0.4), text("Kernel"), text("box")}).errorId,
              "ravlo:badSummary");
}

// Ctrl-C ends a long build with the module's error, its memory freed.
TEST_F(KdeSummaryEntry, CtrlCEndsABuild)
{
    // A large sample with a narrow bandwidth keeps the build running long enough to poll for an
    // interrupt more than once, as the check on interruptPolls requires.
    const std::vector<double> x = randomSample(300000, 8, [](double u) { return probit(u); });
    host::interruptAfter(1);
    const host::Result r = host::call(1, {host::real(x), text("Summary"), num(0.01)});
    // Has to come before the last call, which is expected to finish. That call repeats the
    // interrupted one and shows that stopping it left nothing behind that would spoil a later
    // build.
    host::interruptAfter(-1);
    EXPECT_EQ(r.errorId, "ravlo:interrupted");
    EXPECT_GE(r.interruptPolls, 2);
    EXPECT_EQ(r.unfreed, 0);
    EXPECT_FALSE(host::call(1, {host::real(x), text("Summary"), num(0.01)}).errored);
}
