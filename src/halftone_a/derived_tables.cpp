/*
 * Fills three caller-owned byte tables from two parameters and the fixed grid levels. The tone
 * table is a chain of straight segments over the ink sum, computed with wrapping helpers; the
 * split table turns a level into a grid interval and a position inside it; the colour table gives
 * ink amounts for the eight pure colours. The builders share no state and can run in any order.
 */
#include "halftone_a/derived_tables.h"

#include <cstring>

#include "halftone_a/regrid25.h"

namespace kavrin {

namespace {

// 32-bit signed arithmetic as the tables were designed with: products wrap,
// divisions truncate toward zero.
std::int32_t mul(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) * static_cast<std::uint32_t>(b));
}

std::int32_t div(std::int32_t a, std::int32_t b) {
    if (b == 0) return 0;
    // The lowest 32-bit value divided by -1 has no signed result, so the quotient is a wrapped
    // negation.
    if (b == -1) return static_cast<std::int32_t>(0u - static_cast<std::uint32_t>(a));
    return a / b;
}

std::int32_t add(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) + static_cast<std::uint32_t>(b));
}

std::int32_t sub(std::int32_t a, std::int32_t b) {
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(a) - static_cast<std::uint32_t>(b));
}

}  // namespace

void build_tone_table(std::uint16_t P16, std::uint16_t Q16, std::uint8_t* table) {
    const std::int32_t P = P16;
    const std::int32_t Q = Q16;
    std::int32_t L = div(mul(70, Q), 100);
    const std::int32_t h = div(mul(255, Q), 3 * P);
    const std::int32_t e = div(mul(255, Q), 765);
    const std::int32_t m = div(mul(255, Q), 2 * P);
    // With P = 100 and Q = 200: L = 140, h = 170, e = 66, m = 255 and o = 170 + 85 * 100 / 160 =
    // 223. L is capped at 255 only after o has used the full value.
    std::int32_t o = add(h, div(mul(sub(255, h), P), sub(3 * P, L)));
    if (o >= m) o = m;
    if (L >= 255) L = 255;

    for (std::int32_t i = 0; i < kToneTableSize; ++i) {
        std::int32_t value;
        if (P < 255) {
            const std::int32_t knee = 9 * P / 10;
            if (i < knee) {
                value = 255;
            } else if (i < 255) {
                // Each sloped segment is written from its right end. With P = 100 the knee is 90,
                // and i = 90 gives 100 + (-165 * -155) / 165 = 255, which joins the flat part
                // before it.
                value = add(P, div(mul(i - 255, P - 255), 255 - knee));
            } else if (i < 2 * P) {
                // Reached only when 2 * P exceeds 255, so the divisor is positive here; at i = 255
                // the value is P, where the previous segment ends.
                value = add(o, div(mul(sub(o, P), i - 2 * P), 2 * P - 255));
            } else if (i < 3 * P) {
                value = add(h, div(mul(sub(h, o), i - 3 * P), P));
            } else if (i < 765) {
                value = add(e, div(mul(sub(e, h), i - 765), 765 - 3 * P));
            } else {
                value = e;
            }
        } else {
            if (i < L) {
                value = 255;
            } else if (i < 2 * P) {
                value = add(o, div(mul(i - 2 * P, sub(o, 255)), sub(2 * P, L)));
            } else if (i < 3 * P) {
                value = add(h, div(mul(sub(h, o), i - 3 * P), P));
            } else {
                value = h;
            }
        }
        table[i] = static_cast<std::uint8_t>(value);
    }
}

void build_grid_split_table(std::uint8_t* table) {
    int g = 0;
    for (int v = 0; v < 255; ++v) {
        while (g + 1 < kGridLevelCount - 1 && kGridLevels[g + 1] <= v) ++g;
        // The level lies below the upper node, so the fraction stays under 255: 3 levels into an
        // interval of 10 gives 3 * 255 / 10 = 76.
        const int f = (v - kGridLevels[g]) * 255 / (kGridLevels[g + 1] - kGridLevels[g]);
        table[2 * v] = static_cast<std::uint8_t>(g);
        table[2 * v + 1] = static_cast<std::uint8_t>(f);
    }
    // Level 255 is set by hand because the last node has no upper neighbour to divide by.
    table[2 * 255] = kGridLevelCount - 1;
    table[2 * 255 + 1] = 0;
}

void build_eight_color_table(std::uint16_t P, std::uint16_t Q, std::uint8_t* table) {
    const std::uint8_t A = static_cast<std::uint8_t>(P & 255);
    const std::uint8_t B = static_cast<std::uint8_t>((Q >> 1) & 255);
    // Colour index bit 0: red below 128, bit 1 green, bit 2 blue.  A primary
    // takes one ink at A, a secondary two inks at B, black the black ink at A.
    static constexpr std::uint8_t kUsesA[4][8] = {
        {0, 1, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 0, 0, 0, 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0},
        {0, 0, 0, 0, 0, 0, 0, 1}};
    static constexpr std::uint8_t kUsesB[4][8] = {
        {0, 0, 0, 1, 0, 1, 0, 0}, {0, 0, 0, 1, 0, 0, 1, 0}, {0, 0, 0, 0, 0, 1, 1, 0},
        {0, 0, 0, 0, 0, 0, 0, 0}};
    for (int row = 0; row < 4; ++row) {
        for (int index = 0; index < 8; ++index) {
            table[row * 8 + index] = kUsesA[row][index] ? A : (kUsesB[row][index] ? B : 0);
        }
    }
}

}  // namespace kavrin
