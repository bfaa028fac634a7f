// Density correction: rescales every grid byte by the dot value of its level.
#pragma once

#include <cstdint>

#include "kavrin32.h"

namespace kavrin {

// Dot value of level v in percent of 255, from the percentages a (level 255)
// and b (level 0).
std::int64_t density_divisor(std::int32_t a, std::int32_t b, std::int32_t v);

// True when the divisor is positive at every level 0..255.
bool density_usable(std::int32_t a, std::int32_t b);

// The corrected value of byte v; results above 255 are held at 255.
std::uint8_t density_correct(std::int32_t a, std::int32_t b, std::uint8_t v);

// Corrects every byte of the grid with a = toneParams[1], b = toneParams[0].
// Requires density_usable(a, b).
void density_apply(CmLut& lut);

}  // namespace kavrin
