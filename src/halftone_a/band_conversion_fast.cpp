// The conversion with the per-level work done once per object: for every
// input level, its lower and upper node (already counted from white and
// clamped to the grid as the reference clamps them) and the fraction that
// chooses between them.  A pixel is then three table reads, three compares
// and one colour-table read; the pixel layout is a template constant for the
// three layouts that convert.
#include "halftone_a/band_conversion_fast.h"

#include <algorithm>
#include <cstring>

#include "halftone_a/band_conversion.h"
#include "halftone_a/conversion_nodes.h"

namespace kavrin {
namespace {

template <int Stride, int Red, int Green, int Blue, bool Pairs>
void convert(EngineAObject& object, const std::uint8_t* src, std::uint32_t count, std::uint32_t start,
             std::uint32_t line) {
    const std::uint32_t n = scaled_count(object.params.inputRatio, count);
    const std::uint16_t step = pixel_repeat(object.params.inputRatio);
    const auto offset = static_cast<std::uint16_t>(object.entry->conversionColumnOffset);
    MatrixCursor matrix = matrix_cursor(object.conversionMatrix, line, start + offset);
    const std::uint8_t* table = object.colorTable;
    const std::size_t stride = Stride > 0 ? Stride : static_cast<std::size_t>(object.pixelStride);
    const std::size_t o0 = Stride > 0 ? Red : static_cast<std::size_t>(object.channelOffset[0]);
    const std::size_t o1 = Stride > 0 ? Green : static_cast<std::size_t>(object.channelOffset[1]);
    const std::size_t o2 = Stride > 0 ? Blue : static_cast<std::size_t>(object.channelOffset[2]);
    const LevelNodes* red = object.conversionNodes[0];
    const LevelNodes* green = object.conversionNodes[1];
    const LevelNodes* blue = object.conversionNodes[2];

    const std::uint8_t* p = src;
    std::uint8_t* out = object.lineBuffer;
    for (std::uint32_t k = 0; k < n; ++k, out += 4) {
        std::uint8_t r = p[o0], g = p[o1], b = p[o2];
        if constexpr (Pairs) {
            p += stride;
            r = std::min(r, p[o0]);
            g = std::min(g, p[o1]);
            b = std::min(b, p[o2]);
        }
        const std::int32_t T = *matrix;
        const std::uint32_t entry = pick_node(red[r], T) + pick_node(green[g], T) + pick_node(blue[b], T);
        std::memcpy(out, table + 4 * static_cast<std::size_t>(entry), 4);
        p += stride;
        matrix.advance(step);
    }
}

template <int Stride, int Red, int Green, int Blue>
ConversionFunction for_layout(const EngineAObject& object) {
    return object.params.inputRatio < 0 ? &convert<Stride, Red, Green, Blue, true>
                                        : &convert<Stride, Red, Green, Blue, false>;
}

}  // namespace

void build_conversion_nodes(EngineAObject& object) {
    const std::uint32_t d = object.gridCount;
    if (d == 0) return;  // no grid: the conversion is the reference's
    // Node (d - 1 - i) times the stride of its axis: d^2, d, 1.  A node
    // below d and d <= 255 keep every product and sum within 24 bits.
    LevelNodes* blue = object.conversionNodes[2];
    build_level_nodes(object.gridSplitTable, d, blue);
    const auto d1 = static_cast<std::int32_t>(d), d2 = static_cast<std::int32_t>(d * d);
    for (int v = 0; v < 256; ++v) {
        const LevelNodes l = blue[v];
        object.conversionNodes[1][v] = LevelNodes{l.low * d1, l.step * d1, l.fraction};
        object.conversionNodes[0][v] = LevelNodes{l.low * d2, l.step * d2, l.fraction};
        object.conversionLevels[v] = static_cast<std::uint32_t>(l.low) | static_cast<std::uint32_t>(l.fraction) << 8 |
                                     static_cast<std::uint32_t>(l.step) << 16;
        object.conversionBytes[0][v] = static_cast<std::uint8_t>(l.low);
        object.conversionBytes[1][v] = static_cast<std::uint8_t>(l.fraction);
        object.conversionBytes[2][v] = static_cast<std::uint8_t>(l.step);
    }
}

ConversionFunction conversion_fast_for(const EngineAObject& object) {
    if (object.gridCount == 0) return &convert_band;
    const std::int32_t s = object.pixelStride;
    const std::int32_t* o = object.channelOffset;
    if (s == 3 && o[0] == 0 && o[1] == 1 && o[2] == 2) return for_layout<3, 0, 1, 2>(object);
    if (s == 3 && o[0] == 2 && o[1] == 1 && o[2] == 0) return for_layout<3, 2, 1, 0>(object);
    if (s == 4 && o[0] == 1 && o[1] == 2 && o[2] == 3) return for_layout<4, 1, 2, 3>(object);
    return for_layout<0, 0, 0, 0>(object);
}

void convert_band_fast(EngineAObject& object, const std::uint8_t* src, std::uint32_t count,
                       std::uint32_t start, std::uint32_t line) {
    conversion_fast_for(object)(object, src, count, start, line);
}

}  // namespace kavrin
