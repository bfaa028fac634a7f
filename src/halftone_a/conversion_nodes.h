// The per-object node table of the fast conversion: for every input level its
// lower and upper grid node, counted from white and clamped to the grid as
// the reference conversion (band_conversion.cpp) clamps them, and the
// fraction that chooses between them.
#pragma once

#include <algorithm>
#include <cstdint>

namespace kavrin {

struct LevelNodes {
    std::int32_t low;       // node when the fraction is below the threshold
    std::int32_t step;      // low minus the node when it is not: 0 or 1
    std::int32_t fraction;
};

// From the grid split table (256 pairs of lower index and fraction) and a
// grid of d > 0 nodes per axis.
inline void build_level_nodes(const std::uint8_t* split, std::uint32_t d, LevelNodes nodes[256]) {
    for (int v = 0; v < 256; ++v) {
        const std::uint32_t g = split[2 * (255 - v)];
        const std::int32_t f = split[2 * (255 - v) + 1];
        const std::uint32_t low = std::min(g, d - 1), high = std::min(g + 1, d - 1);
        nodes[v] = LevelNodes{static_cast<std::int32_t>(d - 1 - low), static_cast<std::int32_t>(high - low), f};
    }
}

// The node by the threshold without a branch: fraction >= T exactly when
// T - 1 - fraction is negative.
inline std::uint32_t pick_node(const LevelNodes& l, std::int32_t T) {
    return static_cast<std::uint32_t>(l.low - (l.step & ((T - 1 - l.fraction) >> 31)));
}

}  // namespace kavrin
