// Re-gridding a colour lookup table in place to fixed levels per axis.
#pragma once

#include <cstdint>

#include "kavrin32.h"

namespace kavrin {

inline constexpr int kGridLevelCount = 25;

// Level i = (i * 255 + 12) / 24: 0, 11, 21, 32, ... 244, 255.
extern const std::uint8_t kGridLevels[kGridLevelCount];

// True when the table's grid can be sampled: 1 to 8 bytes per point, data
// present, and every axis rising strictly from 0 to 255 over its used entries
// (so the cell search stays inside the table and never divides by 0).
bool regrid_source_ok(const CmLut& lut);

// Tetrahedral value of the table at levels (a, b, c); writes channelCount bytes.
void regrid_interpolate(const CmLut& lut, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                        std::uint8_t* out);

// Replaces the grid by levelCount^3 points sampled at levels, releasing the
// old data block.  RC_NO_MEMORY / RC_LOCK_FAILED / RC_FAILED (unusable grid)
// leave the table unchanged.
ResultCode regrid(CmLut& lut, int levelCount, const std::uint8_t* levels);

}  // namespace kavrin
