/*
 * Builds the picture in memory from back to front: a gradient over every pixel, then a disc, a
 * ground band and three overlapping boxes. Each later shape overwrites the gradient, so the
 * gradient must come first.
 */
#include "run/DemoImage.h"

namespace {

constexpr int32_t width = 384;
constexpr int32_t height = 256;

struct Color {
    uint8_t red, green, blue;
};

void paint(hostemu::Image& image, int32_t x, int32_t y, Color color) {
    image.setSample(x, y, 0, color.red);
    image.setSample(x, y, 1, color.green);
    image.setSample(x, y, 2, color.blue);
}

// right and bottom are exclusive, and nothing is clipped here: callers keep the box inside the
// image.
void fillBox(hostemu::Image& image, int32_t left, int32_t top, int32_t right, int32_t bottom,
             Color color) {
    for (int32_t y = top; y < bottom; ++y) {
        for (int32_t x = left; x < right; ++x) {
            paint(image, x, y, color);
        }
    }
}

}  // namespace

hostemu::Image demoImage() {
    hostemu::Image image(width, height, 3, 1);
    // The sums fit a byte: the largest, at x 383 and y 255, are 176, 195 and 231.
    for (int32_t y = 0; y < height; ++y) {
        for (int32_t x = 0; x < width; ++x) {
            // Sky: deep blue at the top, paler towards the horizon and to the right.
            paint(image, x, y,
                  {uint8_t(60 + y / 3 + x / 12), uint8_t(110 + y / 3), uint8_t(200 + y / 8)});
        }
    }
    const Color sun{255, 214, 64};
    for (int32_t y = 20; y < 100; ++y) {
        for (int32_t x = 20; x < 100; ++x) {
            // Radius 36 around (60, 60) reaches from 24 to 96, inside the scanned 20 to 99.
            int32_t dx = x - 60, dy = y - 60;
            if (dx * dx + dy * dy <= 36 * 36) {
                paint(image, x, y, sun);
            }
        }
    }
    fillBox(image, 0, 212, width, height, {70, 140, 60});  // ground
    const Color letter{200, 40, 50};
    fillBox(image, 190, 50, 216, 200, letter);   // the F's stem
    fillBox(image, 190, 50, 300, 76, letter);    // its top bar
    fillBox(image, 190, 112, 270, 136, letter);  // its middle bar
    return image;
}
