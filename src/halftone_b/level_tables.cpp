// Grid index, spread limits, dot values, dither levels and thresholds.
#include "level_tables.h"

namespace kavrin {

// Relies on axis[0] being 0, so that g is at least 1 before the interpolating branch reads axis[g
// - 1].
void build_grid_index(const std::uint8_t* axis, GridIndexEntry out[256]) {
    std::int32_t g = 0;
    for (std::int32_t v = 0; v < 256; ++v) {
        if (v == axis[g]) {
            // Weight 255 lies above the largest noise, 254, so grid_node() stays on this node and
            // never steps past the last one.
            out[v] = GridIndexEntry{static_cast<std::uint8_t>(g), 255};
            ++g;
        } else {  // axis[g - 1] < v < axis[g]
            // Between nodes 0 and 8, level 2 gets 6 * 255 / 8 = 191: noise of 192 or more picks
            // the upper node.
            const std::int32_t weight = (axis[g] - v) * 255 / (axis[g] - axis[g - 1]);
            out[v] = GridIndexEntry{static_cast<std::uint8_t>(g - 1),
                                    static_cast<std::uint8_t>(weight)};
        }
    }
}

ResultCode choose_spread_limits(const HalftoneParams& params, std::int32_t m,
                                std::int32_t limits[4]) {
    // Rows: equal resolutions; 1440 x 720 for kind 1; twice as fine across.
    static constexpr std::int32_t kRows[3][3][4] = {
        {{32, 9, 4, 2}, {37, 20, 5, 2}, {55, 22, 8, 3}},
        {{30, 8, 5, 2}, {35, 18, 6, 3}, {52, 20, 9, 4}},
        {{56, 22, 11, 4}, {59, 27, 12, 5}, {60, 32, 14, 7}},
    };
    const std::int64_t x = params.xResolution, y = params.yResolution;
    // 1440 x 720 also satisfies x == 2 * y, so the kind 1 test must come before the general one.
    int row;
    if (x == y)
        row = 0;
    else if (x == 1440 && y == 720 && params.kind == 1)
        row = 1;
    else if (x == 2 * y)
        row = 2;
    else
        return RC_BAD_PARAMETER;

    int column;
    if (m == 250)
        column = 0;
    else if (m == 350)
        column = 1;
    else if (m == 500)
        column = 2;
    else
        return RC_RESOURCE_NOT_FOUND;

    for (int i = 0; i < 4; ++i) limits[i] = kRows[row][column][i];
    return RC_OK;
}

bool build_dot_values(std::int32_t levelZero, std::int32_t levelFull, std::int16_t out[256]) {
    const std::int64_t big = levelZero, small = levelFull;
    std::int64_t values[256];
    for (std::int64_t v = 0; v < 256; ++v) {
        // Falls with the square of the distance from 255: percentages 350 and 100 give 892 at
        // level 0, 413 at 128 and 255 at 255.
        const std::int64_t value = (((255 - v) * (255 - v) * (big - small) + 1) / 255 + 255 * small) / 100;
        if (value < 1 || value > 32767) return false;
        values[v] = value;
    }
    // Copied only once all 256 values have passed, so a failure leaves out untouched.
    for (int v = 0; v < 256; ++v) out[v] = static_cast<std::int16_t>(values[v]);
    return true;
}

void build_dither_levels(std::int32_t matrixCells, const std::int16_t dotValue[256],
                         std::int16_t out[256]) {
    const auto cells = static_cast<std::uint32_t>(matrixCells);
    for (std::uint32_t v = 0; v < 255; ++v) {
        // The division by 256 comes first, so only whole blocks of 256 cells count: 16384 cells,
        // level 128 and dot value 413 give 64 * 128 * 255 / 413 = 5058.
        const std::uint32_t level = (cells / 256 * v * 255) / static_cast<std::uint32_t>(dotValue[v]);
        out[v] = static_cast<std::int16_t>(level);
    }
    // With a dot value of 255 this equals the cell count, so every matrix value lies below it and
    // full ink leaves no gaps.
    const std::uint32_t full = (255 * (cells - 1)) / static_cast<std::uint32_t>(dotValue[255]) + 1;
    out[255] = static_cast<std::int16_t>(full);
}

void build_ed_thresholds(const std::int16_t dotValue[256], std::int16_t out[256]) {
    std::int32_t base[256] = {};
    for (std::int32_t k = 1; k <= 254; ++k) base[k] = (128 + 2 * k) / 3;
    // Near the ends the threshold follows a steeper line.
    for (std::int32_t j = 1; j <= 9; ++j) {
        base[j] = 29 * j / 10 + 20;
        base[255 - j] = 255 - base[j];
    }
    for (std::int32_t k = 1; k <= 254; ++k) {
        // A dot value of 255 leaves the base unchanged; 413 at level 128 raises it from 128 to 307
        // * 128 / 255 = 154.
        const std::int32_t scaled = ((dotValue[k] - 255) / 3 + 255) * base[k] / 255;
        // The added term tilts the curve, from +19 at level 1 through 0 at 128 to -19 at 254.
        out[k] = static_cast<std::int16_t>(scaled + (2540 - 20 * (k - 1)) / 128);
    }
    out[0] = 128;
    out[255] = 128;
}

}  // namespace kavrin
