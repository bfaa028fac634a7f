// Brightness and contrast folded into one 256-entry tone curve.
#pragma once

#include <cstdint>

namespace kavrin {

// Builds the curve for brightness and contrast in -50..50.  Every entry of
// the result lies in 0..255.
void build_tone_curve(std::int32_t brightness, std::int32_t contrast, std::int32_t curve[256]);

// table[i] = curve[i] + shift, clamped to 0..255.
void build_channel_table(const std::int32_t curve[256], std::int32_t shift,
                         std::uint8_t table[256]);

}  // namespace kavrin
