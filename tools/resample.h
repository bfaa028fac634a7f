// Area resampling of an RGB image to a new size: every target pixel is the
// average of the source area it covers (so both enlarging and reducing are
// handled; enlarging by a whole factor repeats pixels exactly).
#pragma once

#include <cstdint>
#include <vector>

#include "image.h"

namespace kavrin::tool {

class AreaResampler {
public:
    AreaResampler(const RgbImage& source, int width, int height);

    int width() const { return width_; }
    int height() const { return height_; }
    // Target row y, 3 bytes a pixel, into out (width() * 3 bytes).
    void row(int y, std::uint8_t* out);

private:
    struct Tap {
        int index;
        float weight;
    };
    struct Taps {
        std::vector<Tap> taps;
        std::vector<std::size_t> first;  // taps of target i: first[i] .. first[i+1]
    };
    static Taps make_taps(int sourceSize, int targetSize);

    const RgbImage& source_;
    int width_, height_;
    Taps xTaps_, yTaps_;
    std::vector<float> column_;  // vertically filtered source row
};

// Rec. 709 luma of an 8-bit RGB pixel.
inline std::uint8_t luma(const std::uint8_t* rgb) {
    return static_cast<std::uint8_t>((54 * rgb[0] + 183 * rgb[1] + 19 * rgb[2] + 128) >> 8);
}

}  // namespace kavrin::tool
