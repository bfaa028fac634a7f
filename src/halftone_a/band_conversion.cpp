#include "halftone_a/band_conversion.h"

#include <algorithm>
#include <cstring>

namespace kavrin {

void convert_band(EngineAObject& object, const std::uint8_t* src, std::uint32_t count,
                  std::uint32_t start, std::uint32_t line) {
    const std::int32_t r = object.params.inputRatio;
    const std::uint32_t n = scaled_count(r, count);
    const std::uint16_t step = pixel_repeat(r);

    const auto offset = static_cast<std::uint16_t>(object.entry->conversionColumnOffset);
    MatrixCursor matrix = matrix_cursor(object.conversionMatrix, line, start + offset);

    const std::uint32_t d = object.gridCount;
    const std::uint8_t* split = object.gridSplitTable;
    const std::size_t stride = static_cast<std::size_t>(object.pixelStride);
    const std::size_t o0 = static_cast<std::size_t>(object.channelOffset[0]);
    const std::size_t o1 = static_cast<std::size_t>(object.channelOffset[1]);
    const std::size_t o2 = static_cast<std::size_t>(object.channelOffset[2]);

    // Lower or upper node around the level, chosen by the threshold.  The
    // table is read from the dark end, so node d - 1 - i is the one counted
    // from white.  An index past the last node (threshold 0 at level 0, or a
    // grid smaller than the split table) stays on the last node.
    auto node = [&](std::uint8_t v, std::uint8_t T) -> std::uint32_t {
        const std::uint8_t g = split[2 * (255 - v)];
        const std::uint8_t f = split[2 * (255 - v) + 1];
        std::uint32_t i = f >= T ? g + 1u : g;
        if (i > d - 1) i = d - 1;
        return d - 1 - i;
    };

    std::size_t p = 0;
    std::uint8_t* out = object.lineBuffer;
    for (std::uint32_t k = 0; k < n; ++k) {
        std::uint8_t red = src[p + o0];
        std::uint8_t green = src[p + o1];
        std::uint8_t blue = src[p + o2];
        if (r < 0) {
            p += stride;
            red = std::min(red, src[p + o0]);
            green = std::min(green, src[p + o1]);
            blue = std::min(blue, src[p + o2]);
        }
        const std::uint8_t T = *matrix;
        const std::uint32_t entry = (node(red, T) * d + node(green, T)) * d + node(blue, T);
        std::memcpy(out + 4 * static_cast<std::size_t>(k), object.colorTable + 4 * entry, 4);
        p += stride;
        matrix.advance(step);
    }
}

}  // namespace kavrin
