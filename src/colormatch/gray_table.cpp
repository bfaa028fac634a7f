/*
 * Sends all 256 neutral levels through the table's own interpolation, so the grid must already
 * hold its final values.
 */
#include "colormatch/gray_table.h"

#include <cstdint>

#include "colormatch/lut_loader.h"
#include "colormatch/tetrahedral.h"

namespace kavrin {

void gray_table_fill(CmLut& lut) {
    std::uint8_t out[kBuildRowBytes];
    for (std::int32_t i = 0; i <= 255; ++i) {
        const std::uint8_t level = static_cast<std::uint8_t>(i);
        tetra_pixel(lut, level, level, level, out);
        std::uint8_t v = out[lut.channelCount - 1];
        // In a type 0 table, level 250 yielding 255 is stored as 254.
        if (i != 255) {
            if (lut.lutType == 0 && v == 255) v = 254;
            if (lut.lutType != 0 && v == 0) v = 1;
        }
        lut.grayTable[i] = v;
    }
}

}  // namespace kavrin
