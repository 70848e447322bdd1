// How both benchmarks time their cases: every case once per round, the rounds' order drawn
// afresh each time, each case first cold (right after a read larger than every cache) and then
// warm (at once again), each time's median over the rounds kept. One process prints its
// medians; several processes' printouts merged give the median of their medians and spread.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

namespace bench {

// One run of a case, in seconds.
using TimedRun = std::function<double()>;

struct Case {
    std::string name;
    TimedRun once;
};

// Medians by name, "NAME/cold" and "NAME/warm", over `rounds` rounds of the cases interleaved.
std::map<std::string, double> runRounds(const std::vector<Case>& cases, int rounds, unsigned seed);

// A process's medians as lines "NAME SECONDS", and read back from several such printouts.
void printMedians(const std::map<std::string, double>& medians);
struct Merged {
    std::map<std::string, double> medians;  // median over the processes
    std::map<std::string, double> spreads;  // (largest - smallest) / median over the processes
    int processes;
};
Merged mergeMedians(const std::vector<std::string>& files);

}  // namespace bench
