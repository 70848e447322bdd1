// Times the whole Start pass through the host emulator, zero-copy and copying every tile, and in
// the same rounds the straight copy along the same tile walk, memcpy and a streaming copy of the
// same bytes and OpenCV's cv::flip on the same image (BenchmarkRounds.h), then prints this
// process's medians, or with --merge the machine and the tables of ratios from several
// processes (scripts/bench.sh). Ratios from one run on one
// machine are what count; the times themselves depend on the machine and its load.
#include <dlfcn.h>
#include <opencv2/core.hpp>

#include <chrono>
#include <memory>

#include "PassTimings.h"
#include "plugin/EntryPoint.h"

namespace {

using bench::Layout;

// cv::flip's codes: 1 around the vertical axis (left-right), 0 top-bottom, -1 both.
int flipCodeFor(int direction) { return direction == 1 ? 1 : direction == 2 ? 0 : -1; }

int cvTypeFor(const Layout& layout) {
    return CV_MAKETYPE(layout.bytesPerSample == 1 ? CV_8U : CV_16U, layout.planes);
}

// cv::flip between two images whose rows start on a 64-byte line, in every direction.
void addFlips(const Layout& layout, std::vector<bench::Case>& cases) {
    auto source = std::make_shared<hostemu::Image>(bench::randomImage(layout, bench::mainSide, 0));
    auto destination = std::make_shared<hostemu::Image>(*source);
    for (int direction = 1; direction <= 3; ++direction) {
        cases.push_back({bench::caseName("flip", layout, direction, 0), [=] {
                             cv::Mat from(bench::mainSide, bench::mainSide, cvTypeFor(layout),
                                          source->row(0), size_t(source->rowBytes()));
                             cv::Mat to(bench::mainSide, bench::mainSide, cvTypeFor(layout),
                                        destination->row(0), size_t(destination->rowBytes()));
                             auto start = std::chrono::steady_clock::now();
                             cv::flip(from, to, flipCodeFor(direction));
                             return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                                                  start)
                                 .count();
                         }});
    }
}

// Another build of the module as a shared object that exports ENTRYPOINT alone
// (scripts/bench-module.sh), so that it runs its own kernels and not the ones linked in here.
PluginEntryProc loadSharedModule(const std::string& path) {
    void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    return module == nullptr ? nullptr
                             : reinterpret_cast<PluginEntryProc>(dlsym(module, "ENTRYPOINT"));
}

}  // namespace

int main(int argc, char** argv) {
    return bench::benchmarkMain(argc, argv, ENTRYPOINT, addFlips, true, loadSharedModule);
}
