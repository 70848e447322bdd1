// Every value in these pictures is read from the buffers of a recorded run; where an output
// sample came from is worked out by TileTrace, and the captions say what it found.
#include "KernelPictures.h"

#include <cstdio>

#include "Svg.h"
#include "TileTrace.h"

namespace explain {
namespace {

constexpr double margin = 20;
constexpr double cellWidth = 40;
constexpr double cellHeight = 28;
constexpr double byteWidth = 26;
// Picked by input row (or by pixel, in the RGB row) modulo 4, so a fifth row would repeat the
// first colour. The setups below use at most three.
const char* const rowColours[] = {"#cfe3f7", "#d5efcf", "#fbe0c8", "#eadcf5"};
const char* const paddingColour = "#e2e2e2";

const Direction allDirections[] = {directionHorizontal, directionVertical, directionBoth};

std::string style() {
    return "text { font-family: sans-serif; font-size: 12px; fill: #222; } "
           ".title { font-size: 17px; font-weight: bold; } "
           ".caption { font-size: 13px; } "
           ".heading { font-size: 13px; font-weight: bold; } "
           ".cell { stroke: #666; } "
           ".value { font-family: monospace; font-size: 13px; text-anchor: middle; } "
           ".small { font-size: 10px; fill: #555; text-anchor: middle; } "
           ".from { font-size: 11px; fill: #444; } "
           ".span { fill: #555; } "
           ".span-text { font-size: 10px; fill: white; text-anchor: middle; } "
           ".row-start { stroke: #222; stroke-width: 2; }";
}

RunSetup oneTileSetup(const hostemu::Image& image, Direction direction) {
    RunSetup setup;
    setup.image = image;
    setup.direction = direction;
    return setup;
}

// The result refers into the run, so the caller must keep that run in a variable for as long as it
// uses the tile. A run of no tiles is refused as well as one of several.
const LentTile& onlyTile(const RecordedRun& run) {
    if (run.tiles.size() != 1) {
        throw ExplainError("a kernel picture needs a run of exactly one tile");
    }
    return run.tiles.front();
}

std::string twoDigits(uint8_t value) {
    // Room for three digits and the terminator: 7 becomes "07", and a value such as 255 is written
    // whole.
    char text[4];
    std::snprintf(text, sizeof text, "%02u", unsigned{value});
    return text;
}

std::string hexByte(uint8_t byte) {
    char text[4];
    std::snprintf(text, sizeof text, "%02X", byte);
    return text;
}

// Counts padding as part of the row before it: with rows 7 bytes apart, byte 6 belongs to row 0
// and byte 9 to row 1. The stride must not be zero.
int32 inputRowOf(const LentTile& tile, int32 byteOffset) { return byteOffset / tile.inRowBytes; }

bool isPadding(const LentTile& tile, int32 byteOffset) {
    // With two 2-byte samples in a 7-byte row, positions 0 to 3 hold samples and 4 to 6 padding,
    // so byte 11 is padding, since 11 % 7 = 4.
    return byteOffset % tile.inRowBytes >= widthOf(tile.inRect) * tile.pixelBytes;
}

// What the trace found about the pixels of a tile's rows, in words.
std::string pixelOrderWords(const LentTile& tile) {
    // One row found in order is enough to clear this for the whole tile.
    bool allReversed = true;
    for (int32 row = 0; row < heightOf(tile.outRect); ++row) {
        allReversed = allReversed && rowSource(tile, row).reversed;
    }
    return allReversed ? "pixels reversed" : "pixels in order";
}

// What the trace found about the order of a tile's rows, in words.
std::string rowOrderWords(const LentTile& tile) {
    int32 height = heightOf(tile.outRect);
    // Both start true and a row can only clear them. For three rows, sources 0, 1, 2 keep the
    // first and 2, 1, 0 the second; a single row keeps both and is reported as in order, because
    // that is tested first.
    bool inOrder = true, bottomUp = true;
    for (int32 row = 0; row < height; ++row) {
        int32 from = inputRowOf(tile, rowSource(tile, row).firstByte);
        inOrder = inOrder && from == row;
        bottomUp = bottomUp && from == height - 1 - row;
    }
    return inOrder ? "rows in order" : bottomUp ? "rows bottom to top" : "rows moved";
}

// An 8-bit gray grid: the input coloured by row, an output coloured by the row it came from.
void drawGrayGrid(Svg& svg, const LentTile& tile, bool output, double left, double top) {
    for (int32 row = 0; row < heightOf(tile.outRect); ++row) {
        // The input is drawn as its own source, each row starting at its stride and unreversed, so
        // both kinds of grid share the loop below.
        RowSource source = output ? rowSource(tile, row) : RowSource{row * tile.inRowBytes, false};
        for (int32 column = 0; column < widthOf(tile.outRect); ++column) {
            int32 from = sourceByteOf(tile, source, column);
            // An output value is read from what the kernel wrote, while its colour comes from the
            // trace. The column serves directly as a byte index here, which holds only for
            // one-byte pixels.
            uint8_t value =
                output ? tile.output[row * tile.outRowBytes + column] : tile.input[from];
            double x = left + column * cellWidth;
            double y = top + row * cellHeight;
            svg.rect(x, y, cellWidth, cellHeight,
                     attribute("class", "cell") +
                         attribute("fill", rowColours[inputRowOf(tile, from) % 4]));
            svg.text(x + cellWidth / 2, y + 19, twoDigits(value), attribute("class", "value"));
        }
        if (output) {
            svg.text(left + widthOf(tile.outRect) * cellWidth + 6, top + row * cellHeight + 18,
                     "from row " + std::to_string(inputRowOf(tile, source.firstByte)),
                     attribute("class", "from"));
        }
    }
}

// Returns the baseline of the captions, from which the caller places the next section: for top 108
// that is 108 + 10 + 3 × 28 + 20 = 222.
double drawGraySection(Svg& svg, double top) {
    // grayTileSetup fills in the same samples for each direction, so the input of one run stands
    // for all three.
    RecordedRun first = recordRun(grayTileSetup(directionHorizontal));
    svg.text(margin, top, "Input tile (inData)", attribute("class", "heading"));
    drawGrayGrid(svg, onlyTile(first), false, margin, top + 10);
    double left = margin + 200;
    for (Direction direction : allDirections) {
        RecordedRun run = recordRun(grayTileSetup(direction));
        const LentTile& tile = onlyTile(run);
        svg.text(left, top, std::string(directionWord(direction)) + " (outData)",
                 attribute("class", "heading"));
        drawGrayGrid(svg, tile, true, left, top + 10);
        svg.text(left, top + 10 + 3 * cellHeight + 20,
                 pixelOrderWords(tile) + ", " + rowOrderWords(tile), attribute("class", "caption"));
        // A grid is 4 × 40 = 160 wide; the other 80 leave room for the "from row" labels on its
        // right.
        left += 240;
    }
    return top + 10 + 3 * cellHeight + 20;
}

// One row of RGB pixels: three sample cells per pixel, a gap between pixels.
void drawColorRow(Svg& svg, const LentTile& tile, bool output, double left, double top) {
    // Only row 0 is drawn, so the tile must be one row high for the picture to be complete.
    RowSource source = output ? rowSource(tile, 0) : RowSource{0, false};
    const char* planeNames[] = {"R", "G", "B"};
    for (int32 pixel = 0; pixel < widthOf(tile.outRect); ++pixel) {
        int32 from = sourceByteOf(tile, source, pixel);
        // Three 30-wide cells and a gap of 10 put pixels 100 apart. Three pixels end 290 from the
        // left, short of the output row that the caller starts at 400.
        double pixelLeft = left + pixel * (3 * 30 + 10);
        for (int32 sample = 0; sample < tile.pixelBytes; ++sample) {
            uint8_t value =
                output ? tile.output[pixel * tile.pixelBytes + sample] : tile.input[from + sample];
            double x = pixelLeft + sample * 30;
            svg.text(x + 15, top - 4, planeNames[sample % 3], attribute("class", "small"));
            // Colour follows the source pixel here, not the row as in the gray grids: byte 6 of
            // 3-byte pixels is pixel 2.
            svg.rect(x, top, 30, cellHeight,
                     attribute("class", "cell") +
                         attribute("fill", rowColours[from / tile.pixelBytes % 4]));
            svg.text(x + 15, top + 19, twoDigits(value), attribute("class", "value"));
        }
    }
}

double drawColorSection(Svg& svg, double top) {
    RecordedRun run = recordRun(colorRowSetup());
    const LentTile& tile = onlyTile(run);
    svg.text(margin, top,
             "An RGB row of three pixels, left-right: each sample holds its pixel and its plane "
             "(21 is pixel 2, green)",
             attribute("class", "heading"));
    double rowTop = top + 44;
    svg.text(margin, rowTop - 22, "inData", attribute("class", "from"));
    drawColorRow(svg, tile, false, margin, rowTop);
    svg.text(margin + 400, rowTop - 22, "outData", attribute("class", "from"));
    drawColorRow(svg, tile, true, margin + 400, rowTop);
    svg.text(margin, rowTop + cellHeight + 22,
             pixelOrderWords(tile) + "; the samples inside each pixel keep their order",
             attribute("class", "caption"));
    return rowTop + cellHeight + 22;
}

// The input buffer byte by byte, the runs each output row was read from under it, and the
// output rows beside it.
void drawByteWalk(Svg& svg, const LentTile& tile, double top) {
    // The copied input ends with the last row's samples, so that row shows no padding: three rows
    // 7 bytes apart with 4 sample bytes give 2 × 7 + 4 = 18 bytes, with row marks at 0, 7 and 14.
    int32 size = static_cast<int32>(tile.input.size());
    for (int32 row = 0; row * tile.inRowBytes < size; ++row) {
        double x = margin + row * tile.inRowBytes * byteWidth;
        svg.text(x + 2, top, "row " + std::to_string(row), attribute("class", "from"));
        svg.line(x, top + 4, x, top + 48, attribute("class", "row-start"));
    }
    for (int32 offset = 0; offset < size; ++offset) {
        double x = margin + offset * byteWidth;
        std::string fill =
            isPadding(tile, offset) ? paddingColour : rowColours[inputRowOf(tile, offset) % 4];
        svg.text(x + byteWidth / 2, top + 16, std::to_string(offset), attribute("class", "small"));
        svg.rect(x, top + 20, byteWidth, 26, attribute("class", "cell") + attribute("fill", fill));
        svg.text(x + byteWidth / 2, top + 38, hexByte(tile.input[offset]),
                 attribute("class", "value"));
    }
    int32 rowBytes = widthOf(tile.outRect) * tile.pixelBytes;
    // The output rows start 40 to the right of the last input byte, so a longer input buffer
    // pushes them right and may need a wider picture.
    double outputLeft = margin + size * byteWidth + 40;
    for (int32 row = 0; row < heightOf(tile.outRect); ++row) {
        RowSource source = rowSource(tile, row);
        std::string name = "out " + std::to_string(row);
        // The group records the output row and the byte its read starts at, so the finished SVG
        // carries the trace's numbers as well as the drawing.
        svg.openGroup(attribute("class", "read") + attribute("data-row", row) +
                      attribute("data-first-byte", source.firstByte));
        // The bar covers the rowBytes bytes from firstByte on, for reversed rows too. It shows
        // which bytes were read; the order of the pixels is visible only in the output cells.
        svg.rect(margin + source.firstByte * byteWidth, top + 50, rowBytes * byteWidth, 14,
                 attribute("class", "span"));
        // Dividing by 2.0 keeps the half byte when a row has an odd number of bytes, so the label
        // stays centred.
        svg.text(margin + (source.firstByte + rowBytes / 2.0) * byteWidth, top + 61, name,
                 attribute("class", "span-text"));
        svg.closeGroup();
        double y = top + row * 24;
        svg.text(outputLeft, y + 17, name, attribute("class", "from"));
        for (int32 pixel = 0; pixel < widthOf(tile.outRect); ++pixel) {
            // This gives the first byte of the source pixel; the bytes inside a pixel follow it in
            // order, also when the row is reversed.
            int32 from = sourceByteOf(tile, source, pixel);
            for (int32 byte = 0; byte < tile.pixelBytes; ++byte) {
                int32 at = pixel * tile.pixelBytes + byte;
                // Tested byte by byte, because a read need not start on an input row's edge. With
                // a stride of 7, four bytes from byte 6 on are one byte of row 0's padding and
                // three bytes of row 1, and need two colours.
                std::string fill = isPadding(tile, from + byte)
                                       ? paddingColour
                                       : rowColours[inputRowOf(tile, from + byte) % 4];
                double x = outputLeft + 44 + at * byteWidth;
                svg.rect(x, y, byteWidth, 22, attribute("class", "cell") + attribute("fill", fill));
                svg.text(x + byteWidth / 2, y + 16,
                         hexByte(tile.output[row * tile.outRowBytes + at]),
                         attribute("class", "value"));
            }
        }
    }
}

std::string firstBytesOf(const LentTile& tile) {
    std::string list;
    for (int32 row = 0; row < heightOf(tile.outRect); ++row) {
        // The separator goes before every entry but the first, so a tile of one row gives a bare
        // number.
        list += (row ? ", " : "") + std::to_string(rowSource(tile, row).firstByte);
    }
    return list;
}

}  // namespace

RunSetup grayTileSetup(Direction direction) {
    hostemu::Image image(4, 3, 1, 1);
    for (int32 y = 0; y < 3; ++y) {
        for (int32 x = 0; x < 4; ++x) {
            // Row and column can be read off the decimal value, as 10 × 2 + 3 = 23, only while
            // there are at most ten columns. Each sample must stay different from the others for
            // the picture to tell where it went.
            image.setSample(x, y, 0, static_cast<uint32_t>(10 * y + x));
        }
    }
    return oneTileSetup(image, direction);
}

RunSetup colorRowSetup() {
    hostemu::Image image(3, 1, 3, 1);
    for (int32 x = 0; x < 3; ++x) {
        for (int32 plane = 0; plane < 3; ++plane) {
            // The tens digit is the pixel and the units digit the plane, so pixel 2, green is 10 ×
            // 2 + 1 = 21. A swap of samples inside a pixel would show.
            image.setSample(x, 0, plane, static_cast<uint32_t>(10 * x + plane));
        }
    }
    return oneTileSetup(image, directionHorizontal);
}

RunSetup oddStrideTileSetup(Direction direction) {
    // Sample bytes A0 A1 A2 A3 in row 0, B0 ... in row 1, C0 ... in row 2: none like the
    // host's padding.
    hostemu::Image image(2, 3, 1, 2);
    for (int32 y = 0; y < 3; ++y) {
        for (int32 x = 0; x < 2; ++x) {
            uint32_t low = 0xA0 + 0x10 * y + 2 * x;
            // The shift binds tighter than the |, so the second byte is low + 1: for x = 1, y = 1,
            // low is 0xB2 and the sample 0xB3B2, which lies in little-endian memory as B2 B3.
            image.setSample(x, y, 0, low | (low + 1) << 8);
        }
    }
    RunSetup setup = oneTileSetup(image, direction);
    // Two samples take 4 bytes, and 3 more make the stride 7. An even padding would make the
    // stride a whole number of samples and remove the case this tile is for.
    setup.config.inRowPadding = 3;
    return setup;
}

std::string kernelRowsPicture() {
    std::string title = "Inside one tile: rows and pixels";
    Svg svg(980, 380, title, style());
    svg.text(margin, 30, title, attribute("class", "title"));
    svg.text(
        margin, 52,
        "A 4 × 3 gray tile, 8 bits: each input sample holds its row and column, counted from 0 "
        "(23 is row 2, column 3).",
        attribute("class", "caption"));
    svg.text(margin, 70, "Colours follow the input row a sample came from.",
             attribute("class", "caption"));
    // The RGB section hangs from where the gray one ended, while the canvas height above is fixed:
    // a taller gray tile needs a taller canvas too.
    double bottom = drawGraySection(svg, 108);
    drawColorSection(svg, bottom + 50);
    return svg.finish();
}

std::string oddStridePicture() {
    // This run serves only for the numbers in the title and captions; the loop below records a run
    // for each direction and draws from that.
    RecordedRun first = recordRun(oddStrideTileSetup(directionHorizontal));
    const LentTile& sample = onlyTile(first);
    int32 height = heightOf(sample.outRect);
    std::string title =
        "A 16-bit tile whose input rows lie " + std::to_string(sample.inRowBytes) + " bytes apart";
    double stripHeight = 110;
    Svg svg(860, 120 + 3 * stripHeight, title, style());
    svg.text(margin, 30, title, attribute("class", "title"));
    svg.text(margin, 52,
             "inRowBytes " + std::to_string(sample.inRowBytes) + ", outRowBytes " +
                 std::to_string(sample.outRowBytes) + ": each row holds " +
                 std::to_string(widthOf(sample.inRect)) +
                 " samples of 2 bytes, then the host's padding (grey).",
             attribute("class", "caption"));
    // The two divisions fall at different points. The stride alone gives 7 / 2 = 3 samples, but
    // the last row's start multiplies first, (3 − 1) × 7 / 2 = 7 samples, or byte 14, where 2 × 3
    // would give 6. The expressions here must keep that order.
    svg.text(margin, 72,
             "mirrorTile16 counts in samples: the stride " + std::to_string(sample.inRowBytes) +
                 " / 2 truncates to " + std::to_string(sample.inRowBytes / 2) +
                 ", and the last row starts at (" + std::to_string(height) + " − 1) × " +
                 std::to_string(sample.inRowBytes) +
                 " / 2 = " + std::to_string((height - 1) * sample.inRowBytes / 2) + " samples.",
             attribute("class", "caption"));
    double top = 110;
    for (Direction direction : allDirections) {
        RecordedRun run = recordRun(oddStrideTileSetup(direction));
        const LentTile& tile = onlyTile(run);
        svg.openGroup(attribute("class", "walk") + attribute("data-direction", direction));
        svg.text(margin, top,
                 std::string(directionWord(direction)) + ": output rows read from bytes " +
                     firstBytesOf(tile) + ", " + pixelOrderWords(tile),
                 attribute("class", "heading"));
        drawByteWalk(svg, tile, top + 18);
        svg.closeGroup();
        // Strips start at 110, 220 and 330, which the canvas height of 120 + 3 × 110 = 450 has
        // room for. A fourth direction would need the 3 there raised.
        top += stripHeight;
    }
    return svg.finish();
}

}  // namespace explain
