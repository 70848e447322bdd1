// The cache is flushed by reading a buffer of 256 MB, several times the largest last-level
// cache the benchmark is run on; the sum of its bytes goes to a volatile so that the read stays.
#include "BenchmarkRounds.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>

namespace bench {
namespace {

constexpr size_t evictionBytes = size_t(256) << 20;
volatile uint64_t evictionSink;

// The buffer is built on the first call and kept for later ones. runRounds calls this outside
// once(), which returns its own seconds, so neither the filling nor the read is counted in a
// sample.
void evictCaches() {
    static std::vector<uint64_t> buffer(evictionBytes / sizeof(uint64_t), 1);
    uint64_t sum = 0;
    for (uint64_t word : buffer) {
        sum += word;
    }
    evictionSink = sum;
}

// Sorts its own copy, so the caller's list keeps its order. It needs at least one value; both
// callers pass lists made by a push_back. {3, 1, 2} gives 2, and {4, 1, 2, 3} gives (2 + 3) / 2 =
// 2.5.
double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    size_t middle = values.size() / 2;
    return values.size() % 2 ? values[middle] : (values[middle - 1] + values[middle]) / 2;
}

}  // namespace

std::map<std::string, double> runRounds(const std::vector<Case>& cases, int rounds, unsigned seed) {
    std::mt19937 random(seed);
    std::map<std::string, std::vector<double>> samples;
    std::vector<size_t> order(cases.size());
    for (size_t i = 0; i < order.size(); ++i) {
        order[i] = i;
    }
    for (int round = 0; round < rounds; ++round) {
        // Shuffles the order left by the previous round with the same generator, so one seed fixes
        // the whole sequence of orders.
        std::shuffle(order.begin(), order.end(), random);
        for (size_t index : order) {
            evictCaches();
            samples[cases[index].name + "/cold"].push_back(cases[index].once());
            // Has to follow the cold run with nothing in between, as it measures what that run
            // left in the caches.
            samples[cases[index].name + "/warm"].push_back(cases[index].once());
        }
    }
    std::map<std::string, double> medians;
    for (const auto& [name, values] : samples) {
        medians[name] = median(values);
        std::fprintf(stderr, "%-40s %9.3f ms\n", name.c_str(), medians[name] * 1e3);
    }
    return medians;
}

void printMedians(const std::map<std::string, double>& medians) {
    for (const auto& [name, seconds] : medians) {
        std::printf("%s %.9g\n", name.c_str(), seconds);
    }
}

Merged mergeMedians(const std::vector<std::string>& files) {
    std::map<std::string, std::vector<double>> byName;
    int processes = 0;
    for (const std::string& file : files) {
        std::ifstream in(file);
        if (!in.is_open()) {
            std::fprintf(stderr, "cannot read %s: left out of the medians\n", file.c_str());
            continue;
        }
        // Counts each file that opens, even one that yields no usable line.
        ++processes;
        std::string line;
        while (std::getline(in, line)) {
            std::istringstream fields(line);
            std::string name;
            double seconds;
            if (fields >> name >> seconds) {
                byName[name].push_back(seconds);
            }
        }
    }
    Merged merged{{}, {}, processes};
    for (const auto& [name, values] : byName) {
        double middle = median(values);
        auto [low, high] = std::minmax_element(values.begin(), values.end());
        merged.medians[name] = middle;
        // Medians 2, 4 and 5 give a middle of 4 and a spread of (5 - 2) / 4 = 0.75; a single value
        // gives 0.
        merged.spreads[name] = (*high - *low) / middle;
    }
    return merged;
}

}  // namespace bench
