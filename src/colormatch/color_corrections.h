// Colour corrections from the lookup-table resource, on ink values
// c = 255 - red, m = 255 - green, y = 255 - blue.
#pragma once

#include <cstdint>

namespace kavrin {

struct Inks {
    std::int32_t c;
    std::int32_t m;
    std::int32_t y;
};

struct Corrections {
    std::int32_t dominantReduction[3];  // unsigned percentages
    std::int32_t pairReduction[3];      // signed percentages
    std::int32_t hueShift[3];           // signed percentages
};

// Lowers a strictly largest ink towards the larger of the other two.
void dominant_reduction(Inks& ink, const std::int32_t percent[3]);

// Moves the two larger inks of a colour with a strictly smallest ink
// towards (positive percentage) or away from it.
void pair_reduction(Inks& ink, const std::int32_t percent[3]);

// Lowers one of the two larger inks, chosen by the sign, to turn the hue;
// ends with every ink clamped to 0..255.
void hue_shift(Inks& ink, const std::int32_t percent[3]);

// The three in order, on one xRGB pixel (red, green, blue at bytes 1..3).
void apply_corrections(const Corrections& corr, std::uint8_t* pixel);

}  // namespace kavrin
