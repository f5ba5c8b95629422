// R's bandwidths on fixed samples (tests/fixtures/bandwidth_reference.txt,
// written by tests/fixtures/bandwidth_reference.R), read for the tests of
// the selectors and for bench/bandwidth_agreement.cpp.
#pragma once

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

struct BandwidthReference {
    std::string name;
    double nrd0 = 0, sj = 0, ucv = 0;
    size_t count = 0; // N, as the block's head gives it
    std::vector<double> x;
};

// The file block by block: "sample NAME N", the three bandwidths as
// "nrd0 V", "sj V", "ucv V", then N values. Empty when the file cannot be
// read; a block cut short has fewer values than its count.
inline std::vector<BandwidthReference> readBandwidthReferences(const char* path)
{
    std::ifstream in(path);
    std::vector<BandwidthReference> refs;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("sample ", 0) != 0)
            continue;
        std::istringstream head(line);
        std::string word;
        BandwidthReference r;
        head >> word >> r.name >> r.count;
        for (double* v : {&r.nrd0, &r.sj, &r.ucv}) {
            std::getline(in, line);
            *v = std::strtod(line.substr(line.find(' ') + 1).c_str(), nullptr);
        }
        for (size_t i = 0; i < r.count && std::getline(in, line); ++i)
            r.x.push_back(std::strtod(line.c_str(), nullptr));
        refs.push_back(r);
    }
    return refs;
}
