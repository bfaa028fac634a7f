// The straightforward SIMD tetrahedral job, the peer of the library's
// translation and (followed by an ordered dither) of engine A: a uniform
// grid of 4-ink nodes, the cell and fraction of a level by one multiply and
// shift, the tetrahedron by compares and blends, four gathers of whole
// nodes, the weighted sum in 16-bit lanes.  Each vector routine has a scalar
// twin with the same arithmetic; the rows compare them before measuring.
#pragma once

#include <cstdint>

#include "bench_support.h"

namespace bench::peer {

struct TetraTable {
    const std::uint8_t* nodes;  // n^3 nodes of C M Y K, red slowest
    std::int32_t points;        // n per axis
    std::int32_t stride[3];     // bytes to the next node along red, green, blue
};

// The 17-point table of the benchmark's colour object.
const TetraTable& table17();

bool have_avx2();
bool have_avx512();  // F, BW and VBMI, as the 16-pixel routines use

// One line of width RGB pixels to C M Y K, pixel 0 first.
void tetra_line_scalar(const TetraTable& t, const std::uint8_t* rgb, std::uint32_t width, std::uint8_t* cmyk);
void tetra_line_avx2(const TetraTable& t, const std::uint8_t* rgb, std::uint32_t width, std::uint8_t* cmyk);
void tetra_line_avx512(const TetraTable& t, const std::uint8_t* rgb, std::uint32_t width, std::uint8_t* cmyk);

// The ordered dither: a dot where an ink exceeds the matrix's threshold,
// the same 64 x 64 matrix for every ink.  Thresholds hold one matrix row as
// dither_row lays it out; planes as bench::Planes (first dot in the high bit).
struct DitherRow {
    alignas(64) std::uint8_t scalar[64];     // the row's thresholds
    alignas(64) std::uint8_t grouped8[256];   // per 8 pixels: 4 inks x (pixels 7..0), xor 0x80
    alignas(64) std::uint8_t grouped16[256];  // per 16 pixels: 4 inks x (7..0, 15..8)
};
DitherRow dither_row(std::uint32_t y);
void dither_line_scalar(const DitherRow& row, const std::uint8_t* cmyk, std::uint32_t width,
                        std::uint8_t* planes, std::uint32_t stride);
// tetrahedral and dither in one pass, 8 or 16 pixels a step
void tetra_dither_line_avx2(const TetraTable& t, const DitherRow& row, const std::uint8_t* rgb,
                            std::uint32_t width, std::uint8_t* planes, std::uint32_t stride);
void tetra_dither_line_avx512(const TetraTable& t, const DitherRow& row, const std::uint8_t* rgb,
                              std::uint32_t width, std::uint8_t* planes, std::uint32_t stride);

// Whether the vector routine (tetra_line_avx2 / _avx512) equals its scalar
// twin on every line of the benchmark image; with dither, the planes too.
bool tetra_exact(void (*line)(const TetraTable&, const std::uint8_t*, std::uint32_t, std::uint8_t*));
bool tetra_dither_exact(void (*line)(const TetraTable&, const DitherRow&, const std::uint8_t*, std::uint32_t,
                                     std::uint8_t*, std::uint32_t));

}  // namespace bench::peer
