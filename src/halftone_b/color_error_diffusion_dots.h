// The first pass of the fast colour error diffusion (see
// color_error_diffusion_fast.cpp): what each dot of a chunk reads from the
// input, the table and the matrix, none of which depends on the error lines.
// The pass is a routine of its own so that a SIMD version can take its place.
#pragma once

#include <cstdint>

#include "kernels.h"

namespace kavrin {

struct DotInput {
    std::uint32_t entry;  // bytes 0..3 of the table entry: b0 | b1 << 8 | b2 << 16 | b3 << 24
    std::int16_t m;       // matrix value
    std::int8_t offset;   // threshold offset
    std::uint8_t flags;   // kWhite, kNear, kOdd, kZero0, kZero1; a white dot has only kWhite
};
static_assert(sizeof(DotInput) == 8, "written as two 32-bit words by the SIMD pass");
inline constexpr std::uint8_t kWhite = 1, kNear = 2, kOdd = 4, kZero0 = 8, kZero1 = 16;
inline constexpr std::uint8_t kHistory = 32;  // set by the SIMD smoothing: channel 3 keeps its error
inline constexpr std::uint32_t kChunk = 512;

// What the pass reads, for one band.
struct DotSource {
    const std::uint8_t* src;  // xRGB input
    bool onePixelPerPair;     // inputRatio 1: dots 2k and 2k + 1 read pixel k
    bool blackKeepsPlanes01Empty;
    std::uint32_t start;
    MatrixRow row;
    const std::uint8_t* table;
    const GridIndexEntry* gridIndex;
    std::uint32_t gridWords[256];  // gridIndex[v] as lower | weight << 8
};

// The source of a band of the object.
void init_dot_source(DotSource& s, EngineBObject& o, const BandArgs& band);

// Fills dots[0 .. count) for the band's dots first .. first + count; near
// compares each with the grid nodes of the last non-white dot before it,
// carried in previous (-2 on all axes before the band's first).
using PrepareDots = void (*)(const DotSource& s, std::uint32_t first, std::uint32_t count, DotInput* dots,
                             std::int32_t previous[3]);

void prepare_dots_plain(const DotSource& s, std::uint32_t first, std::uint32_t count, DotInput* dots,
                        std::int32_t previous[3]);

// The fast kernels with a given first pass; wide picks the 1440 x 720 spread.
ResultCode color_error_diffusion_with(EngineBObject& o, const BandArgs& band, PrepareDots prepare, bool wide,
                                      const BandWave* wave = nullptr);

}  // namespace kavrin
