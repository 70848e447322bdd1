// The machine the benchmark runs on, as its processor describes itself: the model, the vector
// instructions the kernels may use and the sizes of its data caches, asked through CPUID at run
// time, so that the tables name the machine they were measured on.
#pragma once

#include <string>

namespace bench {

// One line, such as "Intel(R) Xeon(R) Processor @ 2.80GHz; AVX2, AVX-512; L1d 48 KB,
// L2 1280 KB, L3 48 MB".
std::string describeMachine();

}  // namespace bench
