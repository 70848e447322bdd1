/*
 * Makes the folder, then for each of four names builds the picture afresh, passes it through the
 * filter unless its direction is 0, and writes it as a PNG. The first filter error ends the loop
 * and becomes the exit code; files already written stay.
 */
#include "run/Demo.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "Failure.h"
#include "cli/Messages.h"
#include "output/ImageWriting.h"
#include "output/OutputFile.h"
#include "run/DemoImage.h"
#include "run/FilterRun.h"

namespace {

void writeDemoPicture(const std::string& path, hostemu::Image image) {
    OutputFile output(path);
    Picture sample;
    // The shape is read from the image before the next line moves the image away.
    sample.shape = singlePageShape(image, false);
    sample.pixels = std::move(image);
    WriteSettings png;
    png.suffix = ".png";
    writePicture(sample, planWrite(sample.shape, sample.storedForm, png, path), output, [](int) {});
    output.commit();
}

}  // namespace

int runDemo(const std::string& directory) {
    // An existing folder is accepted; a missing parent is not created, so that ends in the
    // Failure.
    if (mkdir(directory.c_str(), 0777) != 0 && errno != EEXIST) {
        throw Failure{exitFileError, directory,
                      "cannot be made: " + std::string(std::strerror(errno))};
    }
    const struct {
        const char* name;
        int32_t direction;  // 0: the sample itself
    } outputs[] = {{"sample.png", 0},
                   {"mirrored-horizontal.png", 1},
                   {"mirrored-vertical.png", 2},
                   {"mirrored-both.png", 3}};
    for (const auto& output : outputs) {
        std::string path = directory + "/" + output.name;
        if (output.direction == 0) {
            writeDemoPicture(path, demoImage());
        } else {
            FilterRequest request;
            request.direction = output.direction;
            request.filterRect = Rect{0, 0, 0, 0};
            // runFilter takes its image over, so each direction starts from a new one.
            FilterOutcome outcome = runFilter(demoImage(), request);
            if (outcome.result != noErr) {
                return reportFilterResult(outcome.result, "the sample");
            }
            writeDemoPicture(path, std::move(outcome.mirrored));
        }
        std::printf("%s\n", path.c_str());
    }
    return exitSuccess;
}
