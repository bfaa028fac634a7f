// The per-object tables of the translation: for axes whose cells a
// multiply and shift finds (AVX2, AVX-512), and byte-lookup tables of every
// level's cell (AVX-512 with VBMI); no gathers but the four grid points of a
// pixel.  Built once, when the object completes; a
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

// The byte-lookup tables of the VBMI routine: every level's cell by a byte
// permute, the cell's numbers by a lane permute (its place in the grid is
// computed from the cells).  Values the routine works on in both 16-bit
// halves of a lane are stored twice (v * 0x10001).  A quotient by a cell
// width w of n <= 255 w is (n * mul) >> 16 >> shift in 16 bits
// (wide_divisor).
struct WideTables {
    std::uint8_t cell[3][256];
    std::uint32_t low[3][32];    // axis[c], twice
    std::uint32_t mul[3][32];    // of the cell's width, twice
    std::uint32_t shift[3][32];
    std::uint32_t width[32];     // axis 0's cell widths, twice
    bool shifted;                // some width's divisor has a shift
};

// The 16-bit divisor of width w: the least shift whose multiplier
// ceil(2^(16 + shift) / w) fits 16 bits and is exact for every n <= 255 w
// (m w = 2^(16 + shift) + e with e * 255 w < 2^(16 + shift)).  False for the
// widths with none (1 and some above 185).
bool wide_divisor(std::uint32_t w, std::uint32_t& mul, std::uint32_t& shift);

struct CellTables {
    bool usable;      // false: this table takes the per-run path
    bool wideUsable;  // the byte-lookup tables below hold: every width has its 16-bit divisor
    bool sameAxes;    // the three axes have the same sizes and levels
    // what the tables were built from
    std::int32_t channelCount;
    std::int32_t gridSize[3];
    std::uint8_t axis[3][32];
    std::int32_t stride[3];  // bytes to the next grid point along each axis
    std::int32_t cells;      // the most cells of an axis
    CellAxis axes[3];
    WideTables wide;
    // the AVX2 routine of up to 16 cells: a level's cell is (x * shortGuess[k]) >> 16
    // or the one above, a 16-bit multiply-high; false where no multiplier works
    bool shortGuessFound;
    std::uint32_t shortGuess[3];
};

// Fills t.  Both kinds need four channels, 2 to 32 points an axis and axes
// rising strictly from 0 to 255; t.usable besides a multiply and shift that
// finds every level's cell (checked for all 256 levels), t.wideUsable a
// 16-bit divisor for every cell width.
void build_cell_tables(const CmLut& lut, CellTables& t);

// Whether t was built from lut's present sizes and axes and either kind is
// usable.
bool cell_tables_match(const CmLut& lut, const CellTables& t);

// Same contract and result as tetra_run, for a table cell_tables_match
// accepts.
using CellRun = void (*)(const CmLut& lut, const CellTables& t, const PixelLayout& layout, std::int32_t count,
                         const std::uint8_t* src, std::uint8_t* dst);

// The level's routine over t.usable tables; null where the level has none
// (it needs lane permutes over the cell tables: AVX2 and AVX-512).
CellRun cell_run_for(SimdLevel level);

// The AVX-512 routine with byte permutes (VBMI) over t.wideUsable tables,
// 16 pixels a step; null where the processor or the build lacks it.  Any
// other table or a layout over 4 bytes goes to the AVX-512 routines above.
CellRun cell_run_vbmi();

// What an object at this level runs over t: the VBMI routine at AVX-512
// where there is one and t suits it, else the level's routine where t
// suits it; null otherwise.
CellRun cell_run_at(SimdLevel level, const CellTables& t);

// The object's choice for t, made once (translation_choice.cpp): null with
// KAVRIN_PLAIN_KERNELS.
CellRun choose_cell_run(const CellTables& t);

}  // namespace kavrin
