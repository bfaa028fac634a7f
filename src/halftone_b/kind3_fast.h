// Kind 3 with channel 1 diffused, the same dots and error cells as
// kind3_color_one_channel (kernels.h), which stays the reference, in two
// passes a chunk: what each dot reads from the input, the table and the
// matrix (a routine of its own, so that a SIMD version can take its place),
// then the serial part: the smoothing between lookups, the dithered
// channels and the diffusion of channel 1 with selects for its common
// spread rows.
#pragma once

#include <cstdint>

#include "base/simd_level.h"
#include "color_error_diffusion_dots.h"
#include "kernels.h"

namespace kavrin {

struct Kind3Dot {
    std::uint32_t entry;  // table entry at the dot's own grid nodes: b0 | b1 << 8 | b2 << 16 | b3 << 24
    std::uint32_t nodes;  // its grid nodes, n0 | n1 << 8 | n2 << 16
    std::uint32_t word;   // matrix value (low 16 bits), flags << 16
};
static_assert(sizeof(Kind3Dot) == 12, "written as three 32-bit words by the SIMD pass");
// A white dot has only kDotWhite; a lookup dot (the first of a pair, or a
// second whose pixel differs) has kDotLookup, and only its entry and nodes
// are read.
inline constexpr std::uint32_t kDotWhite = 1, kDotLookup = 2;

// Fills dots[0 .. count) for the band's dots first .. first + count (first even).
using Kind3Prepare = void (*)(const DotSource& s, std::uint32_t first, std::uint32_t count, Kind3Dot* dots);

void kind3_prepare_plain(const DotSource& s, std::uint32_t first, std::uint32_t count, Kind3Dot* dots);

ResultCode kind3_one_channel_with(EngineBObject& o, const BandArgs& band, Kind3Prepare prepare,
                                  const BandWave* wave);

ResultCode kind3_color_one_channel_fast(EngineBObject& o, const BandArgs& band);
ResultCode kind3_color_one_channel_fast_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave);

// The kernel of a SIMD level (kind3_simd.cpp): the fast one where the level
// has no first pass of its own.  The caller checks that the processor runs it.
BandKernel kind3_one_channel_simd_for(SimdLevel level);
WaveKernel kind3_one_channel_simd_wave_for(SimdLevel level);

}  // namespace kavrin
