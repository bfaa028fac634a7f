// Tetrahedral interpolation of RGB pixels in a CmLut.
#pragma once

#include <cstdint>

#include "kavrin32.h"

namespace kavrin {

struct PixelLayout {
    std::int32_t pixelBytes;
    std::int32_t redOffset;
    std::int32_t greenOffset;
    std::int32_t blueOffset;
};

// The layout the build and the grey table translate in: 4 bytes, red,
// green, blue at bytes 1, 2, 3.
inline constexpr PixelLayout kXrgbLayout{4, 1, 2, 3};

// Interpolates one colour; writes lut.channelCount bytes to out.  Relies on
// the record's invariants: axis tables rising strictly from 0 to 255.
void tetra_pixel(const CmLut& lut, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                 std::uint8_t* out);

// Translates count pixels of the given layout into packed channelCount-byte
// results.
void tetra_run(const CmLut& lut, const PixelLayout& layout, std::int32_t count,
               const std::uint8_t* src, std::uint8_t* dst);

// A routine with tetra_run's contract and result.
using TetraRun = void (*)(const CmLut& lut, const PixelLayout& layout, std::int32_t count,
                          const std::uint8_t* src, std::uint8_t* dst);

}  // namespace kavrin
