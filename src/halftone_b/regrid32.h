// Re-gridding of a colour lookup table onto new axis levels.
#pragma once

#include <cstdint>

#include "kavrin32.h"

namespace kavrin {

// True when the first n entries of axis start at 0, rise strictly and end at
// 255, with 2 <= n <= 32: the split of input levels into cells relies on it.
bool axis_is_valid(const std::uint8_t* axis, std::int32_t n);

// Samples source (n = gridSize0 points per axis on its axis0 table,
// channelCount bytes per point, axis 0 slowest) by tetrahedral interpolation
// at every point of the new grid (sizes and axis tables of target) and writes
// the points into out, axis 0 slowest.  source's axis0 must be valid.
void regrid_lut(const CmLut& source, const CmLut& target, std::uint8_t* out);

}  // namespace kavrin
