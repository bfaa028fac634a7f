// Per-level tables of engine B, built once from the matrix and the lookup
// table so that band code does only look-ups per dot.
#pragma once

#include <cstdint>

#include "engine_b_object.h"

namespace kavrin {

// Lower grid index and weight of the lower point for every input level, from
// an axis table that rises strictly from 0 to 255 in its first n entries.
void build_grid_index(const std::uint8_t* axis, GridIndexEntry out[256]);

// The four spread limits for the object's resolution and kind and the tone
// percentage M: RC_OK, RC_BAD_PARAMETER (no row fits the resolution) or
// RC_RESOURCE_NOT_FOUND (M not 250, 350 or 500).
ResultCode choose_spread_limits(const HalftoneParams& params, std::int32_t m,
                                std::int32_t limits[4]);

// Dot values from the percentages at level 0 (M) and level 255 (m).  False
// when a value would be 0 or not fit 16 bits (m below 1 or far too high):
// the dither levels divide by them.
bool build_dot_values(std::int32_t levelZero, std::int32_t levelFull, std::int16_t out[256]);

// Matrix-scaled ink level per level; dotValue must be positive throughout.
void build_dither_levels(std::int32_t matrixCells, const std::int16_t dotValue[256],
                         std::int16_t out[256]);

// Error-diffusion threshold per level.
void build_ed_thresholds(const std::int16_t dotValue[256], std::int16_t out[256]);

}  // namespace kavrin
