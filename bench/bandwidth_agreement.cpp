// The bandwidth selectors against R on the committed references
// (tests/fixtures/bandwidth_reference.txt): for each sample and method, the
// relative difference from R's bandwidth, and the largest of each method.
//   build/bandwidth_agreement [fixture file]
// Read by people; the tests hold the same differences to their tolerances.
#include <cmath>
#include <cstdio>
#include <vector>

#include "bandwidth_references.h"
#include "estimation/bandwidth_select.h"

int main(int argc, char** argv)
{
    const char* path = argc > 1 ? argv[1] : RAVLO_FIXTURES_DIR "/bandwidth_reference.txt";
    const std::vector<BandwidthReference> refs = readBandwidthReferences(path);
    if (refs.empty()) {
        std::fprintf(stderr, "no references in %s\n", path);
        return 1;
    }
    typedef BandwidthStatus (*Rule)(const double*, uint32_t, double*, StopFn, void*, double*);
    const Rule rules[] = {silvermanBandwidth, sheatherJonesBandwidth, ucvBandwidth};
    const char* names[] = {"silverman (bw.nrd0)", "sj (bw.SJ)", "ucv (bw.ucv)"};
    double largest[3] = {0, 0, 0};
    std::printf("%-10s %6s  %-22s %-22s %-22s\n", "sample", "n", names[0], names[1], names[2]);
    for (const BandwidthReference& r : refs) {
        const double want[3] = {r.nrd0, r.sj, r.ucv};
        std::vector<double> scratch(r.x.size());
        std::printf("%-10s %6zu ", r.name.c_str(), r.x.size());
        for (int m = 0; m < 3; ++m) {
            double h = NAN;
            rules[m](r.x.data(), static_cast<uint32_t>(r.x.size()), scratch.data(), nullptr, nullptr, &h);
            const double d = std::fabs(h / want[m] - 1);
            largest[m] = std::fmax(largest[m], d);
            std::printf(" %-22.2g", d);
        }
        std::printf("\n");
    }
    std::printf("%-17s ", "largest");
    for (double d : largest)
        std::printf(" %-22.2g", d);
    std::printf("\n");
    return 0;
}
