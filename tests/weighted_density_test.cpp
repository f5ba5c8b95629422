// The weighted density without bounds against R's (tests/fixtures/
// weighted_density.txt, written by tests/fixtures/weighted_density.R): the
// exact weighted sum R evaluates term by term, tightly, and R's density(),
// which bins the sample, to its own binning error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "estimation/weights.h"
#include "tests/job.h"

namespace {

struct WeightedReference {
    std::string name;
    double h = 0;
    std::vector<double> x, w;          // the sample and its weights
    std::vector<double> xi, rd, exact; // the points, density() and the exact sum
};

// Block by block: "sample NAME N H P", N lines "value weight", P lines
// "point density exact". Empty when the file cannot be read.
std::vector<WeightedReference> readWeightedReferences(const char* path)
{
    std::ifstream in(path);
    std::vector<WeightedReference> refs;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("sample ", 0) != 0)
            continue;
        std::istringstream head(line);
        std::string word;
        size_t n = 0, p = 0;
        WeightedReference r;
        head >> word >> r.name >> n >> r.h >> p;
        for (size_t i = 0; i < n && std::getline(in, line); ++i) {
            std::istringstream row(line);
            double v = 0, w = 0;
            row >> v >> w;
            r.x.push_back(v);
            r.w.push_back(w);
        }
        for (size_t i = 0; i < p && std::getline(in, line); ++i) {
            std::istringstream row(line);
            double t = 0, d = 0, e = 0;
            row >> t >> d >> e;
            r.xi.push_back(t);
            r.rd.push_back(d);
            r.exact.push_back(e);
        }
        if (r.x.size() == n && r.xi.size() == p)
            refs.push_back(r);
    }
    return refs;
}

TEST(WeightedDensity, AgreesWithR)
{
    const std::vector<WeightedReference> refs = readWeightedReferences(RAVLO_FIXTURES_DIR "/weighted_density.txt");
    ASSERT_EQ(refs.size(), 3u) << "cannot read " RAVLO_FIXTURES_DIR "/weighted_density.txt whole";
    for (const WeightedReference& r : refs) {
        SCOPED_TRACE(r.name);
        ASSERT_EQ(checkWeights(r.w.data(), static_cast<uint32_t>(r.w.size())), WeightsOk);
        JobRun run;
        ASSERT_EQ(run.run(Request(r.xi, r.x).bandwidth(r.h).weights(r.w.data())), EstimateDone);
        const double top = *std::max_element(r.exact.begin(), r.exact.end());
        for (size_t j = 0; j < r.xi.size(); ++j) {
            // R sums in extended precision; ours is in double, in index order.
            EXPECT_NEAR(run.out[j], r.exact[j], 1e-13 * top) << "at " << r.xi[j];
            // density() to its binning error (the fixture's header: below 3e-5).
            EXPECT_NEAR(run.out[j], r.rd[j], 1e-4 * top) << "at " << r.xi[j];
        }
    }
}

} // namespace
