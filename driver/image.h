// In-memory images of the tool.
#pragma once

#include <cstdint>
#include <vector>

namespace kavrin::driver {

// 8-bit RGB, row by row, 3 bytes a pixel.
struct RgbImage {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    RgbImage() = default;
    RgbImage(int w, int h) : width(w), height(h), pixels(static_cast<std::size_t>(w) * h * 3, 255) {}
    std::uint8_t* at(int x, int y) { return &pixels[(static_cast<std::size_t>(y) * width + x) * 3]; }
    const std::uint8_t* at(int x, int y) const {
        return &pixels[(static_cast<std::size_t>(y) * width + x) * 3];
    }
};

// One bit a dot, first dot in the most significant bit, 1 = ink; each row
// starts on a byte.
struct BitPlane {
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> bits;

    BitPlane() = default;
    BitPlane(int w, int h)
        : width(w), height(h), stride((static_cast<std::size_t>(w) + 7) / 8),
          bits(stride * static_cast<std::size_t>(h), 0) {}
    std::uint8_t* row(int y) { return &bits[stride * static_cast<std::size_t>(y)]; }
    const std::uint8_t* row(int y) const { return &bits[stride * static_cast<std::size_t>(y)]; }
    bool dot(int x, int y) const { return (row(y)[x >> 3] >> (7 - (x & 7))) & 1; }
};

}  // namespace kavrin::driver
