// Tables engine A computes when its header arrives: tone, grid split and
// eight-colour tables, parameterised by P and Q of the lookup table.
#pragma once

#include <cstdint>

namespace kavrin {

inline constexpr int kToneTableSize = 768;
inline constexpr int kGridSplitSize = 512;
inline constexpr int kEightColorSize = 32;

// Keep level per ink sum 0..767.  The formulas are 32-bit signed arithmetic
// that wraps; a division by zero (P = 0, or 3P equal to 70 * Q / 100)
// yields 0.
void build_tone_table(std::uint16_t P, std::uint16_t Q, std::uint8_t* table);

// (lower grid index, fraction 0..254) per level 0..255, from the 25 grid levels.
void build_grid_split_table(std::uint8_t* table);

// Rows cyan, magenta, yellow, black; columns the colour index 0..7.
void build_eight_color_table(std::uint16_t P, std::uint16_t Q, std::uint8_t* table);

}  // namespace kavrin
