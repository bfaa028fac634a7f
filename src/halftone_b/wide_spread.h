// The wide error spread, for 1440 x 720 dots per inch, where the dot pitch
// along the line is half the pitch between lines.
#pragma once

#include <cstdint>

namespace kavrin {

// Spreads the error e of the dot at column x into the error line (column-0
// pointer; the cells 30 columns either side exist) and returns the new carry.
// Cells right of x still hold error for the current line, x and the cells
// left of it already hold error for the next one; the carry is the next
// line's share of column x + 1.  A column without a dot always takes the
// no-dot class; otherwise the ink level picks the class, the last limit is
// never lowered.  flag is the dot's spread flag.  Cells wrap modulo 65536.
std::int32_t wide_spread(std::int16_t* line, std::uint32_t x, std::int32_t e, std::int32_t level,
                         bool dot, std::int32_t carry, bool flag, const std::int32_t limits[4]);

}  // namespace kavrin
