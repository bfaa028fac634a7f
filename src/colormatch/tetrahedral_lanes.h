// The per-run tables of the SIMD translation: one 32-bit word per input
// level and axis, so that a lane needs one gather an axis (two for axis 0).
#pragma once

#include <cstdint>

#include "colormatch/tetrahedral_fast.h"

namespace kavrin {

struct LaneTables {
    std::uint32_t axis0Reciprocal[256];  // reciprocal - 1 (24 bits) | x << 24
    std::uint32_t axis0Offset[256];      // byte offset (< 2^17) | d << 24
    std::uint32_t axis1[256];            // ceil(2^16 a / w) (17 bits) | byte offset << 17
    std::uint32_t axis2[256];
};

// The reciprocal of a width of 1 is 2^24, one more than 24 bits hold; the
// fraction 2^16 of a level at its cell's top needs the 17th bit.
inline void pack_lane_tables(const RunTables& t, LaneTables& lanes) {
    for (int x = 0; x < 256; ++x) {
        const Axis0Level& e0 = t.axis0[x];
        lanes.axis0Reciprocal[x] = (e0.reciprocal - 1) | static_cast<std::uint32_t>(e0.x) << 24;
        lanes.axis0Offset[x] = static_cast<std::uint32_t>(e0.offset) | static_cast<std::uint32_t>(e0.d) << 24;
        lanes.axis1[x] = ((t.axis1[x].fraction + 255) >> 8) | static_cast<std::uint32_t>(t.axis1[x].offset) << 17;
        lanes.axis2[x] = ((t.axis2[x].fraction + 255) >> 8) | static_cast<std::uint32_t>(t.axis2[x].offset) << 17;
    }
}

}  // namespace kavrin
