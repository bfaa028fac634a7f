// The standard error spread of the error-diffusion kernels.
#pragma once

#include <cstdint>

namespace kavrin {

// Spreads the error e of the dot at column x into the error line (column-0
// pointer; the cells 30 columns either side exist) and returns the new carry.
// The cells right of x still hold error for the current line, those left of
// x and x itself already hold error for the next one; the carry is the next
// line's share of column x + 1.  level is the channel's ink level, flag the
// dot's spread flag; loweredLimit makes the last limit one lower when the
// flag is set.  Cells wrap modulo 65536.
std::int32_t standard_spread(std::int16_t* line, std::uint32_t x, std::int32_t e,
                             std::int32_t level, bool dot, std::int32_t carry, bool flag,
                             bool loweredLimit, const std::int32_t limits[4]);

}  // namespace kavrin
