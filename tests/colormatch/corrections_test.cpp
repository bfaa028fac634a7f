// Colour corrections and the density correction on their own.
#include <gtest/gtest.h>

#include "colormatch/color_corrections.h"
#include "colormatch/density_correction.h"

using namespace kavrin;

namespace {

struct InkCase {
    Inks in;
    std::int32_t percent[3];
    Inks out;
};

void expect_inks(const Inks& got, const Inks& want, int row) {
    EXPECT_EQ(got.c, want.c) << "row " << row;
    EXPECT_EQ(got.m, want.m) << "row " << row;
    EXPECT_EQ(got.y, want.y) << "row " << row;
}

TEST(Corrections, DominantInkReduction) {
    const InkCase cases[] = {
        {{200, 100, 50}, {50, 0, 0}, {150, 100, 50}},
        {{100, 200, 50}, {0, 25, 0}, {100, 175, 50}},    // 200 - 25 * 100 / 100
        {{10, 60, 255}, {0, 0, 33}, {10, 60, 191}},      // 255 - 33 * 195 / 100 = 255 - 64
        {{200, 200, 50}, {50, 50, 50}, {200, 200, 50}},  // no strictly largest ink
        {{90, 90, 90}, {50, 50, 50}, {90, 90, 90}},
        {{200, 100, 50}, {255, 0, 0}, {0, 100, 50}},     // 200 - 255: held at 0
        {{200, 100, 50}, {0, 90, 90}, {200, 100, 50}},   // only the largest ink's percentage counts
    };
    int row = 0;
    for (const InkCase& c : cases) {
        Inks ink = c.in;
        dominant_reduction(ink, c.percent);
        expect_inks(ink, c.out, row++);
    }
}

TEST(Corrections, PairReduction) {
    const InkCase cases[] = {
        {{20, 100, 180}, {50, 0, 0}, {20, 60, 140}},
        {{20, 100, 180}, {-50, 0, 0}, {20, 140, 220}},   // negative raises
        {{20, 200, 250}, {-100, 0, 0}, {20, 380, 430}},  // no upper limit here
        {{100, 20, 180}, {0, 50, 0}, {60, 20, 140}},
        {{100, 180, 20}, {0, 0, 50}, {60, 140, 20}},
        {{100, 100, 100}, {50, 50, 50}, {100, 100, 100}},
        {{20, 20, 180}, {50, 50, 50}, {20, 20, 180}},    // no strictly smallest ink
        {{0, 10, 200}, {150, 0, 0}, {0, 0, 185}},        // 10 - 15: held at 0
        {{20, 101, 180}, {33, 0, 0}, {20, 75, 154}},     // 33 * 81 / 100 = 26
    };
    int row = 0;
    for (const InkCase& c : cases) {
        Inks ink = c.in;
        pair_reduction(ink, c.percent);
        expect_inks(ink, c.out, row++);
    }
}

TEST(Corrections, HueShift) {
    const InkCase cases[] = {
        {{20, 100, 180}, {30, 0, 0}, {20, 76, 180}},
        {{20, 100, 180}, {-30, 0, 0}, {20, 100, 156}},
        {{100, 20, 180}, {0, 30, 0}, {100, 20, 156}},   // magenta smallest: h >= 0 lowers yellow
        {{100, 20, 180}, {0, -30, 0}, {76, 20, 180}},
        {{180, 100, 20}, {0, 0, 30}, {156, 100, 20}},   // yellow smallest: h >= 0 lowers cyan
        {{180, 100, 20}, {0, 0, -30}, {180, 76, 20}},
        {{20, 25, 180}, {10, 0, 0}, {20, 24, 180}},     // 10 * 5 = 50 rounds half up to 1
        {{20, 24, 180}, {10, 0, 0}, {20, 24, 180}},     // 40 rounds down to 0
        {{0, 300, 400}, {0, 0, 0}, {0, 255, 255}},      // always ends clamped to 0..255
    };
    int row = 0;
    for (const InkCase& c : cases) {
        Inks ink = c.in;
        hue_shift(ink, c.percent);
        expect_inks(ink, c.out, row++);
    }
}

TEST(Corrections, AppliedInOrderOnAPixel) {
    // Red 55, green 155, blue 205: c = 200, m = 100, y = 50.
    Corrections corr{{50, 0, 0}, {0, 0, 40}, {0, 0, 10}};
    std::uint8_t px[4] = {0xEE, 55, 155, 205};
    apply_corrections(corr, px);
    // Dominant: c = 150.  Pair (yellow smallest, d = 50): c = 130, m = 80.
    // Hue (yellow smallest, d = 30): r = 3, cyan lowered to 127.
    EXPECT_EQ(px[0], 0xEE);
    EXPECT_EQ(px[1], 255 - 127);
    EXPECT_EQ(px[2], 255 - 80);
    EXPECT_EQ(px[3], 255 - 50);
}

TEST(Density, CorrectionValues) {
    struct Case {
        std::int32_t a, b;
        std::uint8_t v, out;
    } cases[] = {
        {100, 250, 0, 0},   {100, 250, 64, 35},  {100, 250, 128, 94},
        {100, 250, 200, 188}, {100, 250, 255, 255}, {100, 500, 128, 64},
        {100, 100, 77, 77},  // flat 100%: identity
        {50, 50, 200, 255},  // dot value 127%: 402 is held at 255, not wrapped to 146
        {50, 50, 60, 120},
    };
    for (const Case& c : cases)
        EXPECT_EQ(density_correct(c.a, c.b, c.v), c.out) << c.a << "/" << c.b << " v " << int(c.v);
}

TEST(Density, UsableOnlyWithAPositiveDivisorAtEveryLevel) {
    struct Case {
        std::int32_t a, b;
        bool usable;
    } cases[] = {
        {100, 250, true}, {100, 500, true}, {1, 1, true},
        {0, 0, false}, {0, 250, false},  // zero at level 255
        {100, -50, false},               // negative towards level 0
        {-100, 1000, false},
        {32767, 32767, true}, {-32768, 32767, false},
    };
    for (const Case& c : cases) EXPECT_EQ(density_usable(c.a, c.b), c.usable) << c.a << "/" << c.b;
}

}  // namespace
