// Turns fuzzer input into an image file and opens it as vorn does: vorn's own header readers
// (the stored form, the decoding cost, the XMP scan, and the lossless path's EXIF orientation
// and JPEG header, and for a small JPEG its move and check, which must agree) over the bytes,
// then libvips's loader
// through openImage, the memory check under a limit of 64 MiB beyond what the process holds,
// and decoding when the check lets it. Every refusal must come as a Failure; a crash, a hang
// (-timeout) or more memory than -rss_limit_mb is a finding.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <new>
#include <string>

#include "Failure.h"
#include "input/Decoding.h"
#include "input/DecodingCost.h"
#include "input/ExifOrientation.h"
#include "input/OpenedImage.h"
#include "input/XmpOrientation.h"
#include "lossless/CoefficientCheck.h"
#include "lossless/JpegCoefficients.h"
#include "lossless/JpegMarkers.h"
#include "lossless/MovedJpeg.h"
#include "plan/MemoryEstimate.h"
#include "plan/MemorySize.h"
#include "repairs/StoredForm.h"

namespace {

constexpr uint64_t headroom = uint64_t(64) << 20;

// The bytes as a file with a name, as libvips's loaders are found by name.
int fileHolding(const uint8_t* data, size_t size) {
    int file = memfd_create("image", MFD_CLOEXEC);
    for (size_t done = 0; file >= 0 && done < size;) {
        ssize_t put = write(file, data + done, size - done);
        if (put <= 0) {
            break;
        }
        done += size_t(put);
    }
    return file;
}

void openAndDecode(const std::string& name) {
    uint64_t limit = residentMemory() + headroom;
    try {
        OpenedImage opened = openImage(name, limit);
        checkMemory(opened, "PNG", limit);
        decodeImage(std::move(opened), [](int) {});
    } catch (const Failure&) {
    } catch (const vips::VError&) {
        vips_error_clear();
    } catch (const std::bad_alloc&) {
    }
}

// What the lossless path reads of a JPEG before it moves anything: the header through libjpeg
// and the markers marked upright, and the bytes as an EXIF segment.
void readAsLosslessInput(const uint8_t* data, size_t size) {
    std::string bytes(reinterpret_cast<const char*>(data), size);
    exifOrientation(bytes);
    withUprightExifOrientation(bytes);
    try {
        JpegCoefficients header(data, size, JpegCoefficients::Reach::header);
        markedUpright(header.markers(), orientationOf(header.markers()));
    } catch (const JpegFault&) {
    }
}

// Every move exact on the frame's MCUs, made and checked as the lossless path does: whatever
// the frame libjpeg takes, the check must find the file made to be the input moved.
void moveLosslessly(const uint8_t* data, size_t size) {
    try {
        JpegCoefficients header(data, size, JpegCoefficients::Reach::header);
        if (header.coefficientBytes() > (uint64_t(8) << 20)) {
            return;
        }
        JpegCoefficients input(data, size, JpegCoefficients::Reach::whole);
        const JpegFrame& frame = input.frame();
        for (int orientation = 1; orientation <= 8; ++orientation) {
            LosslessMove move = moveFor(orientation, 1);
            if ((move.reversesColumns() && frame.width % frame.mcuWidth() != 0) ||
                (move.reversesRows() && frame.height % frame.mcuHeight() != 0)) {
                continue;
            }
            std::vector<uint8_t> file =
                movedJpeg(input, move, input.markers(), {frame.progressive, size, false});
            if (differenceFromMoved(input, file.data(), file.size(), move, input.markers())) {
                std::abort();
            }
        }
    } catch (const JpegFault&) {
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char*** argv) {
    if (VIPS_INIT((*argv)[0]) != 0) {
        return 1;
    }
    vips_cache_set_max(0);
    g_log_set_default_handler([](const char*, GLogLevelFlags, const char*, void*) {}, nullptr);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ReadAt readAt = readAtMemory(data, size);
    storedFormOf(readAt);
    decodingCostOf(readAt, size);
    withUprightXmpOrientation(std::string(reinterpret_cast<const char*>(data), size));
    readAsLosslessInput(data, size);
    moveLosslessly(data, size);
    int file = fileHolding(data, size);
    if (file >= 0) {
        openAndDecode("/proc/self/fd/" + std::to_string(file));
        close(file);
    }
    return 0;
}
