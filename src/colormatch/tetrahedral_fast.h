// Fast tetrahedral translation of long runs, identical in every byte to
// tetra_run (tetrahedral.h), which stays the reference.
#pragma once

#include <cstdint>

#include "colormatch/tetrahedral.h"
#include "kavrin32.h"

namespace kavrin {

// Runs shorter than this go to tetra_run: the per-run tables would cost
// more than they save.
inline constexpr std::int32_t kFastRunMinimum = 48;

// The per-run tables of the fast paths: for every input level of each axis,
// the cell's byte offset and the level's position in it.  Built per run: the
// caller may change the table between runs.
struct Axis0Level {
    std::int32_t offset;       // byte offset of the cell's low corner along axis 0
    std::uint32_t reciprocal;  // division_reciprocal(d)
    std::uint8_t x;            // level - lo, 0..d
    std::uint8_t d;            // cell width
};

struct AxisLevel {
    std::int32_t offset;     // byte offset of the cell's low corner along this axis
    std::uint32_t fraction;  // ceil(2^24 * (level - lo) / width)
};

// In one block so the loop keeps one base address.
struct RunTables {
    Axis0Level axis0[256];
    AxisLevel axis1[256];
    AxisLevel axis2[256];
    std::int32_t toSecond[8];  // offsets of the path's second and third vertex by case
    std::int32_t toThird[8];
    std::int32_t stride[3];    // byte offsets of the next grid point along each axis
    std::int32_t diagonal;
};

inline constexpr std::int32_t kMaxChannels = 8;

// Fills t and returns true when the table suits the fast paths: 1 to 8
// channels, 2 to 32 points an axis, axes rising strictly from 0 to 255.
bool build_run_tables(const CmLut& lut, RunTables& t);

// Same contract and result as tetra_run.  Requires what tetra_run requires
// (axis tables rising strictly from 0 to 255 in their used entries) and at
// most 8 channels; anything else is handed to tetra_run.
void tetra_run_fast(const CmLut& lut, const PixelLayout& layout, std::int32_t count,
                    const std::uint8_t* src, std::uint8_t* dst);

// The translation routine of a colour-matching object, chosen once when its
// table is complete (translation_choice.cpp).  What is chosen is the code,
// not tables: the fast routine's per-level tables are rebuilt for every run,
// because CmGetLutThk hands the caller the CmLut, whose axes and points it
// may change between runs.
TetraRun choose_translation();

// Exact division of 0 <= n <= 255 * d by 0 < d <= 255 as (n * reciprocal(d)) >> 24.
inline std::uint32_t division_reciprocal(std::uint32_t d) { return ((1u << 24) + d - 1) / d; }
inline std::uint32_t divide_by_reciprocal(std::uint32_t n, std::uint32_t reciprocal) {
    return static_cast<std::uint32_t>((static_cast<std::uint64_t>(n) * reciprocal) >> 24);
}

}  // namespace kavrin
