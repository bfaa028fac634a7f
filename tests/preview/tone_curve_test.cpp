// Tone curves and channel tables, observed through translation of grey runs.
#include <cstdint>

#include "preview_fixture.h"

using namespace preview_test;

namespace {

// Checks the curves the preview object applies, both at fixed points and against a second
// implementation in 32-bit arithmetic. tone_curve supplies the actual values by translating all
// 256 grey levels through a new object. narrow_curve computes the expected ones and reports when a
// product did not fit, and such combinations are skipped. The last test covers two points where
// the wide product matters.
struct CurvePoint {
    std::int32_t brightness, contrast;
    int index, expected;
};

TEST(ToneCurve, KnownPoints) {
    // The expected values include truncation at each division. Brightness 25 gives a slope of
    // 10000 / 75 = 133 percent, so entry 128 becomes 17024 / 100 = 170.
    const CurvePoint cases[] = {
        // brightness 50: slope 2 up to the breakpoint 64, then the cubic shoulder
        {50, 0, 1, 2},
        {50, 0, 63, 126},
        {50, 0, 64, 129},
        {50, 0, 128, 219},
        {50, 0, 224, 255},
        {50, 0, 255, 255},
        // brightness -50: cubic toe up to 192, then a line ending at 256
        {-50, 0, 1, 0},
        {-50, 0, 64, 4},
        {-50, 0, 128, 37},
        {-50, 0, 192, 128},
        {-50, 0, 255, 254},
        // contrast 50: S-curve through 128
        {0, 50, 32, 2},
        {0, 50, 96, 64},
        {0, 50, 128, 128},
        {0, 50, 160, 193},
        {0, 50, 254, 255},
        // contrast -50: linear squeeze toward 128
        {0, -50, 0, 64},
        {0, -50, 128, 128},
        {0, -50, 255, 191},
        {25, 0, 128, 170},
        {0, 25, 64, 42},
        {0, 25, 192, 213},
    };
    for (const CurvePoint& c : cases) {
        const auto curve = tone_curve(c.brightness, c.contrast);
        EXPECT_EQ(curve[c.index], c.expected) << "brightness " << c.brightness << " contrast "
                                              << c.contrast << " T[" << c.index << "]";
    }
}

TEST(ToneCurve, NoAdjustmentIsIdentity) {
    PreviewObject* object = make_object({});
    const Tables t = read_tables(object);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t.red[i], i);
        EXPECT_EQ(t.green[i], i);
        EXPECT_EQ(t.blue[i], i);
    }
    EXPECT_EQ(PreviewDeleteThk(object), RC_OK);
}

// Three different shifts show a mix-up of channels as well as a wrong clamp. Red reaches 0 at
// entry 50, green reaches 255 at entry 205 and blue at entry 248.
TEST(ToneCurve, ShiftsClampEachChannelSeparately) {
    Settings s;
    s.redShift = -50;
    s.greenShift = 50;
    s.blueShift = 7;
    PreviewObject* object = make_object(s);
    const Tables t = read_tables(object);
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(t.red[i], i <= 50 ? 0 : i - 50) << i;
        EXPECT_EQ(t.green[i], i >= 205 ? 255 : i + 50) << i;
        EXPECT_EQ(t.blue[i], i >= 248 ? 255 : i + 7) << i;
    }
    EXPECT_EQ(PreviewDeleteThk(object), RC_OK);
}

TEST(ToneCurve, ContrastSegmentChosenByIndexAfterBrightness) {
    // Brightness 50 moves entry 60 to 120, past the contrast toe (C1 = 96 for
    // contrast 50); the toe is still used for entry 60: 120^3 * 474 / 6553600
    // = 124, where the line through 128 would give 112.
    EXPECT_EQ(tone_curve(50, 50)[60], 124);
}

// The curve formulas in plain 32-bit arithmetic, with overflow detection.
struct Narrow {
    bool overflow = false;
    // On overflow r holds the wrapped product, so the calculation goes on with a defined value.
    // The flag is never reset, so one overflow marks the whole curve.
    std::int32_t mul(std::int32_t a, std::int32_t b) {
        std::int32_t r;
        if (__builtin_mul_overflow(a, b, &r)) overflow = true;
        return r;
    }
    // The divisor is 65536 * 100: it removes the fixed-point scale of d and the percent in k. The
    // division comes last to keep precision, which is why the product can outgrow 32 bits.
    std::int32_t cube_scaled(std::int32_t x, std::int32_t d) {
        return mul(mul(mul(x, x), x), d) / 6553600;
    }
};

// Brightness is applied first and clamped, then contrast works on that result. Each segment is
// chosen by the index i, not by the value already in t[i].
std::array<int, 256> narrow_curve(std::int32_t b, std::int32_t c, bool& overflow) {
    Narrow n;
    std::int32_t t[256];
    for (int i = 0; i < 256; ++i) t[i] = i;
    auto clamp = [&] {
        for (auto& v : t) v = v < 0 ? 0 : (v > 255 ? 255 : v);
    };
    if (b > 0) {
        // For b = 50, k is 200, br is 64 and d is 118. Entry 64 is then (-192)^3 * 118 / 6553600 =
        // -127, plus 256 gives 129. Division truncates toward zero, so the negative shoulder term
        // rounds up.
        const std::int32_t k = 10000 / (100 - b), br = (256 * (300 - k)) / (2 * k);
        const std::int32_t d = (65536 * k) / (3 * (br - 256) * (br - 256));
        for (int i = 0; i < 256; ++i)
            t[i] = i < br ? t[i] * k / 100 : n.cube_scaled(t[i] - 256, d) + 256;
        clamp();
    } else if (b < 0) {
        // The mirror case, with the cubic below br and the line above it. For b = -50, br is 192
        // and entry 192 becomes (-64 * 200 + 25600) / 100 = 128.
        const std::int32_t k = 10000 / (100 + b), br = (768 * (k - 100)) / (2 * k);
        const std::int32_t d = (65536 * k) / (3 * br * br);
        for (int i = 0; i < 256; ++i)
            t[i] = i < br ? n.cube_scaled(t[i], d) : ((t[i] - 256) * k + 25600) / 100;
        clamp();
    }
    if (c < 0) {
        for (auto& v : t) v = ((c + 100) * (v - 128) + 12800) / 100;
        clamp();
    } else if (c > 0) {
        const std::int32_t k = 10000 / (100 - c);
        // For c = 50, c1 is 96, c2 is 160 and both d1 and d2 are 474. Even at c = 1, where k is
        // 101, c1 is 1 and c2 is 254, so neither divisor becomes zero.
        const std::int32_t c1 = (384 * (k - 100)) / (2 * k), d1 = (65536 * k) / (3 * c1 * c1);
        const std::int32_t c2 = (128 * (k + 300)) / (2 * k);
        const std::int32_t d2 = (65536 * k) / (3 * (c2 - 256) * (c2 - 256));
        for (int i = 0; i < 256; ++i) {
            if (i < c1)
                t[i] = n.cube_scaled(t[i], d1);
            else if (i < c2)
                t[i] = ((t[i] - 128) * k + 12800) / 100;
            else
                t[i] = n.cube_scaled(t[i] - 256, d2) + 256;
        }
        clamp();
    }
    overflow = n.overflow;
    std::array<int, 256> out{};
    for (int i = 0; i < 256; ++i) out[i] = t[i];
    return out;
}

// Covers all 101 * 101 = 10201 combinations, each with its own object. A curve with an overflow
// anywhere is skipped whole, because its expected values are not reliable.
TEST(ToneCurve, EqualsThirtyTwoBitFormulasWhereTheyFit) {
    int compared = 0, overflowing = 0;
    for (std::int32_t b = -50; b <= 50; ++b) {
        for (std::int32_t c = -50; c <= 50; ++c) {
            bool overflow = false;
            const auto expected = narrow_curve(b, c, overflow);
            if (overflow) {
                ++overflowing;
                continue;
            }
            ++compared;
            ASSERT_EQ(tone_curve(b, c), expected) << "brightness " << b << " contrast " << c;
        }
    }
    // Both kinds of combination must occur, or the comparison proves little.
    EXPECT_GT(compared, 0);
    EXPECT_GT(overflowing, 0);
}

// Entry 85 is 166 after brightness 50, and 166^3 * 474 is 2168216304, just over the 32-bit limit;
// divided it is 330, clamped to 255. Entry 160 is 73 after brightness -50, and (-183)^3 * 474
// leads to -443 + 256, clamped to 0.
TEST(ToneCurve, WideCubicTermsAreExact) {
    // Products beyond 32 bits: a 32-bit wrap would give 0 and 255 here.
    EXPECT_EQ(tone_curve(50, 50)[85], 255);
    EXPECT_EQ(tone_curve(-50, 50)[160], 0);
}

}  // namespace
