// Density correction.  The divisor is the dot value the screen gives level v,
// a quadratic blend from b percent at level 0 to a percent at level 255;
// dividing by it makes the printed density follow the requested level.
// Computed in 64 bits: (255 - v)^2 * (b - a) exceeds 32 bits for large
// percentages.
#include "colormatch/density_correction.h"

#include <cstddef>

namespace kavrin {

std::int64_t density_divisor(std::int32_t a, std::int32_t b, std::int32_t v) {
    const std::int64_t r = 255 - v;
    return (255 * static_cast<std::int64_t>(a) + (r * r * (static_cast<std::int64_t>(b) - a) + 1) / 255) /
           100;
}

bool density_usable(std::int32_t a, std::int32_t b) {
    for (std::int32_t v = 0; v <= 255; ++v)
        if (density_divisor(a, b, v) <= 0) return false;
    return true;
}

std::uint8_t density_correct(std::int32_t a, std::int32_t b, std::uint8_t v) {
    const std::int64_t d = density_divisor(a, b, v);
    const std::int64_t corrected = (255 * static_cast<std::int64_t>(v) + d / 2) / d;
    // A dot value below 100% would push dark levels past 255; hold them at
    // full ink instead of letting them wrap to light values.
    return static_cast<std::uint8_t>(corrected > 255 ? 255 : corrected);
}

void density_apply(CmLut& lut) {
    const std::int32_t a = lut.toneParams[1];
    const std::int32_t b = lut.toneParams[0];
    std::uint8_t table[256];
    for (std::int32_t v = 0; v <= 255; ++v)
        table[v] = density_correct(a, b, static_cast<std::uint8_t>(v));
    const std::size_t size = static_cast<std::size_t>(lut.gridSize0) *
                             static_cast<std::size_t>(lut.gridSize1) *
                             static_cast<std::size_t>(lut.gridSize2) *
                             static_cast<std::size_t>(lut.channelCount);
    for (std::size_t i = 0; i < size; ++i) lut.data[i] = table[lut.data[i]];
}

}  // namespace kavrin
