// The conversion with the per-level work done once per band: for every input
// level, its lower and upper node (already counted from white and clamped to
// the grid as the reference clamps them) and the fraction that chooses
// between them.  A pixel is then three table reads, three compares and one
// colour-table read; the pixel layout is a template constant for the three
// layouts that convert.
#include "halftone_a/band_conversion_fast.h"

#include <algorithm>
#include <cstring>

#include "halftone_a/band_conversion.h"
#include "halftone_a/conversion_nodes.h"

namespace kavrin {
namespace {

template <int Stride, int Red, int Green, int Blue>
void convert(EngineAObject& object, const LevelNodes* nodes, const std::uint8_t* src, std::uint32_t n,
             std::uint32_t start, std::uint32_t line) {
    const std::int32_t r = object.params.inputRatio;
    const std::uint16_t step = pixel_repeat(r);
    const ThresholdMatrix& matrix = object.conversionMatrix;
    const std::uint32_t W = matrix.width;
    const std::uint8_t* row = matrix.cells + (line % matrix.height) * W;
    const auto offset = static_cast<std::uint16_t>(object.entry->conversionColumnOffset);
    std::uint32_t column = (start + offset) % W;
    const std::uint32_t d = object.gridCount;
    const std::uint8_t* table = object.colorTable;
    const std::size_t stride = Stride > 0 ? Stride : static_cast<std::size_t>(object.pixelStride);
    const std::size_t o0 = Stride > 0 ? Red : static_cast<std::size_t>(object.channelOffset[0]);
    const std::size_t o1 = Stride > 0 ? Green : static_cast<std::size_t>(object.channelOffset[1]);
    const std::size_t o2 = Stride > 0 ? Blue : static_cast<std::size_t>(object.channelOffset[2]);
    const bool pairs = r < 0;

    const std::uint8_t* p = src;
    std::uint8_t* out = object.lineBuffer;
    for (std::uint32_t k = 0; k < n; ++k, out += 4) {
        std::uint8_t red = p[o0], green = p[o1], blue = p[o2];
        if (pairs) {
            p += stride;
            red = std::min(red, p[o0]);
            green = std::min(green, p[o1]);
            blue = std::min(blue, p[o2]);
        }
        const std::int32_t T = row[column];
        const std::uint32_t na = pick_node(nodes[red], T);
        const std::uint32_t nb = pick_node(nodes[green], T);
        const std::uint32_t nc = pick_node(nodes[blue], T);
        std::memcpy(out, table + 4 * static_cast<std::size_t>((na * d + nb) * d + nc), 4);
        p += stride;
        column += step;
        if (column >= W) column = 0;
    }
}

}  // namespace

void convert_band_fast(EngineAObject& object, const std::uint8_t* src, std::uint32_t count,
                       std::uint32_t start, std::uint32_t line) {
    const std::uint32_t d = object.gridCount;
    if (d == 0) {  // no grid: nothing the tables could say
        convert_band(object, src, count, start, line);
        return;
    }
    LevelNodes nodes[256];
    build_level_nodes(object.gridSplitTable, d, nodes);
    const std::uint32_t n = scaled_count(object.params.inputRatio, count);
    const std::int32_t s = object.pixelStride;
    const std::int32_t* o = object.channelOffset;
    if (s == 3 && o[0] == 0 && o[1] == 1 && o[2] == 2)
        convert<3, 0, 1, 2>(object, nodes, src, n, start, line);
    else if (s == 3 && o[0] == 2 && o[1] == 1 && o[2] == 0)
        convert<3, 2, 1, 0>(object, nodes, src, n, start, line);
    else if (s == 4 && o[0] == 1 && o[1] == 2 && o[2] == 3)
        convert<4, 1, 2, 3>(object, nodes, src, n, start, line);
    else
        convert<0, 0, 0, 0>(object, nodes, src, n, start, line);
}

}  // namespace kavrin
