/*
 * Tells whether a JPEG just written holds the input's coefficients moved, and names the first
 * thing found wrong. The blocks are compared while the output is being read, by a receiver that
 * only records what it finds. Once the reading is over, the frame is judged first, then the
 * markers, then the recorded blocks, since the receiver passes over rows that do not fit the
 * expected size and leaves those to the frame's check. Each step returns words for a difference,
 * or nothing.
 */
#include "lossless/CoefficientCheck.h"

#include <utility>

namespace {

std::string sizeWords(uint32_t width, uint32_t height) {
    return std::to_string(width) + "x" + std::to_string(height);
}

// A transposing move swaps the two sampling factors: a component sampled 2 across and 1 down must
// come out 1 across and 2 down. The id must stay as it was.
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
    // Sizes in blocks swap likewise: 10x6 blocks transposed must be 6x10.
    if (output.widthInBlocks != (transposes ? input.heightInBlocks : input.widthInBlocks) ||
        output.heightInBlocks != (transposes ? input.widthInBlocks : input.heightInBlocks)) {
        return which + " has " + sizeWords(output.widthInBlocks, output.heightInBlocks) +
               " blocks, not the input's moved";
    }
    // Each quantisation step belongs to one coefficient, so it must travel to the same place as
    // that coefficient. Equal coefficients under an unmoved table would decode to another picture.
    // Signs play no part here, as the steps have none.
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
    // A 640x480 input must give 480x640 under a transposing move, and 640x480 under the others.
    uint32_t width = move.transposes ? input.height : input.width;
    uint32_t height = move.transposes ? input.width : input.height;
    if (output.width != width || output.height != height) {
        return "it is " + sizeWords(output.width, output.height) + ", not " +
               sizeWords(width, height);
    }
    // The component counts must be found equal before the loop below, which indexes the output's
    // components by the input's count.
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

// Order counts as well as content. The loop runs to the end of the longer list, and the size tests
// come before the comparison so that neither list is read past its end: with three markers where
// two are expected, the third is reported.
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
    // XOR gives zero only for equal values, and OR keeps any bit that differed, so one test at the
    // end covers all 64. With source 5 and sign -1, a moved -5 leaves zero and a moved 5 does not.
    int differs = 0;
    if (!transposes) {
        for (int k = 0; k < 64; ++k) {
            differs |= moved[k] ^ int16_t(source[k] * signs[k]);
        }
    } else {
        for (int k = 0; k < 64; ++k) {
            // The sign is looked up by the place in the moved block, the coefficient by its place
            // in the source.
            differs |= moved[k] ^ int16_t(source[sources.from[k]] * signs[k]);
        }
    }
    return differs == 0;
}

// The output's rows of blocks, each compared with the input's blocks moved as it comes from the
// decoder, which allows no exception: what differs is kept to be told once the reading ends.
class MovedRowsCheck {
public:
    // Keeps pointers to the input's rows rather than copies of the blocks, so the input must
    // outlive this object.
    MovedRowsCheck(const JpegCoefficients& input, const LosslessMove& move) : move_(move) {
        sources_ = coefficientSourcesFor(move);
        for (int k = 0; k < 64; ++k) {
            // Held as factors, so that the comparison multiplies and needs no branch for each
            // coefficient.
            signs_[k] = sources_.negated[k] ? -1 : 1;
        }
        for (size_t c = 0; c < input.frame().components.size(); ++c) {
            const JpegComponent& component = input.frame().components[c];
            Component expected;
            expected.inputRows = input.blockRows(int(c));
            expected.width = move.transposes ? component.heightInBlocks : component.widthInBlocks;
            expected.height = move.transposes ? component.widthInBlocks : component.heightInBlocks;
            components_.push_back(std::move(expected));
        }
    }

    // Rows of another size, or of a component the input has not, are the frame's difference.
    void compare(int component, uint32_t row, const int16_t* blocks, uint32_t width) {
        if (size_t(component) >= components_.size()) {
            return;
        }
        Component& expected = components_[size_t(component)];
        if (width != expected.width || row >= expected.height) {
            return;
        }
        // Counted whether or not the row matches; difference() holds the count against the
        // expected height.
        ++expected.rowsSeen;
        // After the first difference no more blocks are compared, so the place kept is the first
        // in the order of decoding.
        for (uint32_t column = 0; column < width && !differs_; ++column) {
            BlockPlace from = sourceOf(move_, {column, row}, expected.width, expected.height);
            // Blocks lie one after another, 64 coefficients each, so column 3 starts at
            // coefficient 192.
            if (!holdsMoved(blocks + 64 * size_t(column),
                            expected.inputRows[from.row] + 64 * size_t(from.column), sources_,
                            signs_, move_.transposes)) {
                differs_ = true;
                // Only numbers are stored here. The words are built in difference(), because this
                // runs within libjpeg, where nothing may throw, and building a string can.
                difference_ = {component, column, row};
            }
        }
    }

    // The first block that is not the input's moved, or a row that never came: the check stands
    // on every block, so a reader that skipped some must not pass.
    std::optional<std::string> difference() const {
        if (differs_) {
            return "block " + std::to_string(difference_.column) + ", " +
                   std::to_string(difference_.row) + " of component " +
                   std::to_string(difference_.component + 1) + " is not the input's moved";
        }
        for (size_t c = 0; c < components_.size(); ++c) {
            if (components_[c].rowsSeen != components_[c].height) {
                return "only " + std::to_string(components_[c].rowsSeen) + " of the " +
                       std::to_string(components_[c].height) + " rows of blocks of component " +
                       std::to_string(c + 1) + " were read";
            }
        }
        return std::nullopt;
    }

private:
    struct Component {
        std::vector<const int16_t*> inputRows;
        uint32_t width = 0, height = 0;  // moved, in blocks
        uint32_t rowsSeen = 0;
    };
    // A place in the output, counted from zero, and meaningful only once differs_ is set.
    struct Place {
        int component;
        uint32_t column, row;
    };

    LosslessMove move_;
    CoefficientSources sources_;
    int16_t signs_[64];
    std::vector<Component> components_;
    bool differs_ = false;
    Place difference_ = {};
};

}  // namespace

std::optional<std::string> differenceFromMoved(const JpegCoefficients& input, const uint8_t* output,
                                               size_t outputSize, const LosslessMove& move,
                                               const std::vector<JpegMarker>& expectedMarkers) {
    // Declared before the reader because the lambda refers to it and is called while the output is
    // read.
    MovedRowsCheck rows(input, move);
    JpegCoefficients made(output, outputSize,
                          [&rows](int component, uint32_t row, const int16_t* blocks,
                                  uint32_t width) { rows.compare(component, row, blocks, width); });
    if (std::optional<std::string> difference =
            frameDifference(input.frame(), made.frame(), move)) {
        return difference;
    }
    if (std::optional<std::string> difference = markerDifference(made.markers(), expectedMarkers)) {
        return difference;
    }
    // Reached only when the frame matches, so the expected sizes that the rows were held against
    // are the output's own.
    return rows.difference();
}
