// The module of the MATLAB bundle, as unpacked by bundle_test.sh, loaded
// and called by our test host: its manual is its help file's text, and each
// estimate and an error come out as MATLAB would get them.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include "host/fake_host.h"

namespace {

class Bundled : public ::testing::Test {
protected:
    void TearDown() override { host::reset(); }
};

// The first comment block of the help file, each line without its "%".
std::string helpText(const char* path)
{
    std::ifstream in(path);
    std::string text, line;
    while (std::getline(in, line) && !line.empty() && line[0] == '%')
        text += line.substr(1) + "\n";
    return text;
}

const double kPi = 3.14159265358979323846;
const std::vector<double> kSample = {0.3, 1.1, 1.7, 2.2, 2.9, 0.8, 1.4, 2.5};
const std::vector<double> kPoints = {-0.5, 0, 0.4, 1, 1.3, 2, 2.6, 3, 3.5};

} // namespace

TEST_F(Bundled, ExportsTheVersionQuery)
{
    unsigned release = 0, api = 0;
    host::apiVersion(&release, &api);
    EXPECT_EQ(api, 0x07000000u);
}

TEST_F(Bundled, PrintsTheManualOfItsHelpFile)
{
    const std::string text = helpText(RAVLO_BUNDLE_HELP_PATH);
    ASSERT_FALSE(text.empty()) << RAVLO_BUNDLE_HELP_PATH;
    const host::Result r = host::call(0, {});
    EXPECT_FALSE(r.errored);
    EXPECT_EQ(r.printed, text);
}

TEST_F(Bundled, UnboundedEstimatesAreTheMeanOfNormalKernels)
{
    const double h = 0.4;
    const std::vector<double> pdf = host::values({host::real(kPoints), host::real(kSample), host::real({h})});
    const std::vector<double> cdf = host::values(
        {host::real(kPoints), host::real(kSample), host::real({h}), host::text("cdf")});
    ASSERT_EQ(pdf.size(), kPoints.size());
    ASSERT_EQ(cdf.size(), kPoints.size());
    for (size_t i = 0; i < kPoints.size(); ++i) {
        double f = 0, F = 0;
        for (double s : kSample) {
            const double z = (kPoints[i] - s) / h;
            f += std::exp(-0.5 * z * z) / (h * std::sqrt(2 * kPi));
            F += 0.5 * std::erfc(-z / std::sqrt(2.0));
        }
        EXPECT_NEAR(pdf[i], f / kSample.size(), 1e-15) << kPoints[i];
        EXPECT_NEAR(cdf[i], F / kSample.size(), 1e-15) << kPoints[i];
    }
}

TEST_F(Bundled, BoundedEstimatesKeepToTheBounds)
{
    // An evenly spread sample on [0.5, 2.5]: the corrected density keeps its
    // level 0.5 up to the bounds and is 0 outside; the distribution function
    // is 0 and 1 at the bounds and 0.5 in the middle.
    std::vector<double> u;
    for (int i = 0; i < 1000; ++i)
        u.push_back(0.5 + (i + 0.5) * 2 / 1000);
    const std::vector<double> at = {0, 0.5, 1.5, 2.5, 3};
    const std::vector<double> pdf = host::values({host::real(at), host::real(u), host::real({0.5, 2.5})});
    const std::vector<double> cdf = host::values(
        {host::real(at), host::real(u), host::real({0.5, 2.5}), host::text("cdf")});
    const std::vector<double> pdfWant = {0, 0.5, 0.5, 0.5, 0}, cdfWant = {0, 0, 0.5, 1, 1};
    for (size_t i = 0; i < at.size(); ++i) {
        EXPECT_NEAR(pdf[i], pdfWant[i], 1e-4) << at[i];
        EXPECT_NEAR(cdf[i], cdfWant[i], 1e-4) << at[i];
    }
}

TEST_F(Bundled, OneInputPrintsTheUsageAndRaisesTheError)
{
    const host::Result r = host::call(1, {host::real({1, 2})});
    EXPECT_TRUE(r.errored);
    EXPECT_EQ(r.error, "Wrong number of input arguments!");
    EXPECT_EQ(r.printed.rfind("Function call : [fi] = ravlo(", 0), 0u) << r.printed;
}
