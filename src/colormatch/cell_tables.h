// The per-object tables of the translation over axes whose cells a
// multiply and shift finds: no per-level tables, no gathers but the four
// grid points of a pixel.  Built once, when the object completes; a
// translation uses them only while the table still has the axes and sizes
// they were built from, since CmGetLutThk hands the record to the caller
// (and engine A re-grids it in place).  Otherwise the per-run path of
// tetrahedral_fast.h translates, so the object stays read-only in
// translation.
#pragma once

#include <cstdint>

#include "base/simd_level.h"
#include "colormatch/tetrahedral.h"
#include "kavrin32.h"

namespace kavrin {

inline constexpr std::int32_t kMaxCells = 31;

// One axis.  The guess (x * multiplier + offset) >> 16 is the level's cell
// or the one below it; the cell is the guess, plus one where x > top[guess].
struct CellAxis {
    std::uint32_t multiplier, offset;
    std::uint32_t top[32];    // axis[c + 1]
    std::uint32_t place[32];  // c * stride (below 2^24) | axis[c] << 24
    // axis 0: division_reciprocal(d) - 1 | d << 24; axes 1 and 2: ceil(2^24 / w)
    std::uint32_t scale[32];
};

struct CellTables {
    bool usable;  // false: this table takes the per-run path
    // what the tables were built from
    std::int32_t channelCount;
    std::int32_t gridSize[3];
    std::uint8_t axis[3][32];
    std::int32_t stride[3];  // bytes to the next grid point along each axis
    std::int32_t cells;      // the most cells of an axis
    CellAxis axes[3];
};

// Fills t; t.usable tells whether this table can be translated with it:
// four channels, 2 to 32 points an axis, axes rising strictly from 0 to
// 255, and a multiply and shift that finds every level's cell (checked for
// all 256 levels).
void build_cell_tables(const CmLut& lut, CellTables& t);

// Whether t was built from lut's present sizes and axes and is usable.
bool cell_tables_match(const CmLut& lut, const CellTables& t);

// Same contract and result as tetra_run, for a table cell_tables_match
// accepts.
using CellRun = void (*)(const CmLut& lut, const CellTables& t, const PixelLayout& layout, std::int32_t count,
                         const std::uint8_t* src, std::uint8_t* dst);

// The level's routine; null where the level has none (it needs lane
// permutes over the cell tables: AVX2 and AVX-512).
CellRun cell_run_for(SimdLevel level);

// The object's choice, made once (translation_choice.cpp): null with
// KAVRIN_PLAIN_KERNELS.
CellRun choose_cell_run();

}  // namespace kavrin
