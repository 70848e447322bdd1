#include "lossless/CoefficientCheck.h"

#include <utility>

namespace {

std::string sizeWords(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

std::optional<std::string> componentDifference(const JpegComponent& input,
                                               const JpegComponent& output, size_t index,
                                               const LosslessMove& move) {
    std::string which = "component " + std::to_string(index + 1);
    bool transposes = move.transposes;
    int across = transposes ? input.verticalSampling : input.horizontalSampling;
    int down = transposes ? input.horizontalSampling : input.verticalSampling;
    if (output.id != input.id || output.horizontalSampling != across ||
        output.verticalSampling != down) {
        return which + " is not the input's, sampled as the move samples it";
    }
    if (output.widthInBlocks != (transposes ? input.heightInBlocks : input.widthInBlocks) ||
        output.heightInBlocks != (transposes ? input.widthInBlocks : input.heightInBlocks)) {
        return which + " has " + sizeWords(output.widthInBlocks, output.heightInBlocks) +
               " blocks, not the input's moved";
    }
    CoefficientSources sources = coefficientSourcesFor(move);
    for (int k = 0; k < 64; ++k) {
        if (output.quantisation[k] != input.quantisation[sources.from[k]]) {
            return which + "'s quantisation table is not the input's moved";
        }
    }
    return std::nullopt;
}

std::optional<std::string> frameDifference(const JpegFrame& input, const JpegFrame& output,
                                           const LosslessMove& move) {
    uint32_t width = move.transposes ? input.height : input.width;
    uint32_t height = move.transposes ? input.width : input.height;
    if (output.width != width || output.height != height) {
        return "it is " + sizeWords(output.width, output.height) + ", not " +
               sizeWords(width, height);
    }
    if (output.colourSpace != input.colourSpace || output.precision != input.precision ||
        output.components.size() != input.components.size()) {
        return "its colour space or components are not the input's";
    }
    if (output.progressive != input.progressive) {
        return output.progressive ? "it is progressive where the input is not"
                                  : "it is not progressive where the input is";
    }
    for (size_t c = 0; c < input.components.size(); ++c) {
        if (std::optional<std::string> difference =
                componentDifference(input.components[c], output.components[c], c, move)) {
            return difference;
        }
    }
    return std::nullopt;
}

std::optional<std::string> markerDifference(const std::vector<JpegMarker>& output,
                                            const std::vector<JpegMarker>& expected) {
    for (size_t i = 0; i < output.size() || i < expected.size(); ++i) {
        if (i >= output.size() || i >= expected.size() || !(output[i] == expected[i])) {
            return "its marker " + std::to_string(i + 1) + " is not the input's";
        }
    }
    return std::nullopt;
}

// Whether a moved block holds the source block's coefficients, each from where the move takes
// it. Without a transposition each coefficient stays in its place, and the loop runs on
// vectors.
bool holdsMoved(const int16_t* moved, const int16_t* source, const CoefficientSources& sources,
                const int16_t* signs, bool transposes) {
    int differs = 0;
    if (!transposes) {
        for (int k = 0; k < 64; ++k) {
            differs |= moved[k] ^ int16_t(source[k] * signs[k]);
        }
    } else {
        for (int k = 0; k < 64; ++k) {
            differs |= moved[k] ^ int16_t(source[sources.from[k]] * signs[k]);
        }
    }
    return differs == 0;
}

std::optional<std::string> blockDifference(const JpegCoefficients& input,
                                           const JpegCoefficients& output, int component,
                                           const LosslessMove& move) {
    const JpegComponent& moved = output.frame().components[size_t(component)];
    std::vector<const int16_t*> inputRows = input.blockRows(component);
    std::vector<const int16_t*> outputRows = output.blockRows(component);
    CoefficientSources sources = coefficientSourcesFor(move);
    int16_t signs[64];
    for (int k = 0; k < 64; ++k) {
        signs[k] = sources.negated[k] ? -1 : 1;
    }
    for (uint32_t row = 0; row < moved.heightInBlocks; ++row) {
        for (uint32_t column = 0; column < moved.widthInBlocks; ++column) {
            BlockPlace from =
                sourceOf(move, {column, row}, moved.widthInBlocks, moved.heightInBlocks);
            if (!holdsMoved(outputRows[row] + 64 * size_t(column),
                            inputRows[from.row] + 64 * size_t(from.column), sources, signs,
                            move.transposes)) {
                return "block " + std::to_string(column) + ", " + std::to_string(row) +
                       " of component " + std::to_string(component + 1) +
                       " is not the input's moved";
            }
        }
    }
    return std::nullopt;
}

}  // namespace

std::optional<std::string> differenceFromMoved(const JpegCoefficients& input,
                                               const JpegCoefficients& output,
                                               const LosslessMove& move,
                                               const std::vector<JpegMarker>& expectedMarkers) {
    if (std::optional<std::string> difference =
            frameDifference(input.frame(), output.frame(), move)) {
        return difference;
    }
    if (std::optional<std::string> difference =
            markerDifference(output.markers(), expectedMarkers)) {
        return difference;
    }
    for (size_t c = 0; c < input.frame().components.size(); ++c) {
        if (std::optional<std::string> difference = blockDifference(input, output, int(c), move)) {
            return difference;
        }
    }
    return std::nullopt;
}
