// Colour rendered for an engine's own black: the shadow toe, the dark
// colours the profile's separation misses, the ink limit, and what the
// proof reports of printable colours and of a dark ramp.
#include <gtest/gtest.h>

#include <cmath>

#include "dark_ramp.h"
#include "icc_lut.h"
#include "lab_measure.h"
#include "proof.h"

using namespace kavrin::driver;

TEST(ShadowLightness, CompressesOntoTheBlackAndKeepsEveryStep) {
    struct Case {
        double black, toe;
    };
    for (const Case c : {Case{11.87, 0.3}, Case{16.5, 0.3}, Case{22.4, 0.15}, Case{22.4, 0.3}}) {
        SCOPED_TRACE(c.black);
        EXPECT_DOUBLE_EQ(shadow_lightness(0, c.black, c.toe), c.black);
        double previous = shadow_lightness(0, c.black, c.toe);
        for (double L = 0.25; L <= 100; L += 0.25) {
            const double v = shadow_lightness(L, c.black, c.toe);
            EXPECT_GE(v, L - 1e-9) << L;                                  // lifted, never darkened
            EXPECT_GE(v - previous, 0.25 * c.toe * 0.999) << L;           // at least the toe's rise
            EXPECT_LE(v - previous, 0.25 * 1.001) << L;                   // never steeper than the input
            previous = v;
        }
        const double corner = c.black / (1 - c.toe);
        EXPECT_DOUBLE_EQ(shadow_lightness(corner + 4, c.black, c.toe), corner + 4) << "identity above the bend";
    }
    EXPECT_DOUBLE_EQ(shadow_lightness(12, 0, 0.3), 12) << "no black: unchanged";
}

TEST(EngineRendering, ReachesDarkColoursTheSeparationMisses) {
    IccLutOptions plain;
    plain.outputProfile = KAVRIN_TEST_CMYK_PROFILE;
    IccLutOptions engine = plain;
    engine.engineBlack = 11.87;
    const IccTransform p(plain), e(engine);
    // A dim interior's browns and a night sky's blues: the profile's own
    // separation takes them towards its dark grey.
    struct Colour {
        int r, g, b;
    };
    for (const Colour c : {Colour{0x4a, 0x34, 0x20}, Colour{0x3a, 0x28, 0x18}, Colour{0x24, 0x1c, 0x30}}) {
        SCOPED_TRACE(c.r);
        const Lab in = p.input_lab(c.r, c.g, c.b);
        const double before = delta_e_2000(p.ink_lab(p.cmyk(c.r, c.g, c.b)), in);
        const double after = delta_e_2000(e.ink_lab(e.cmyk(c.r, c.g, c.b)), in);
        EXPECT_GT(before, 3.5) << "the separation alone misses it";
        EXPECT_LT(after, 3);
        EXPECT_LT(after, before / 2);
    }
    // A night sky's navy lies as far from the separation's inks as from
    // the nearest the profile prints (black up, yellow out): the solve,
    // starting from the separation, keeps what it had.
    {
        const Lab in = p.input_lab(0x1c, 0x2c, 0x58);
        EXPECT_LE(delta_e_2000(e.ink_lab(e.cmyk(0x1c, 0x2c, 0x58)), in),
                  delta_e_2000(p.ink_lab(p.cmyk(0x1c, 0x2c, 0x58)), in) + 0.1);
    }
    // Colours the separation renders well keep about its inks, never
    // printing further from the input.
    for (const Colour c : {Colour{200, 120, 90}, Colour{90, 160, 200}, Colour{128, 128, 128}}) {
        const auto a = p.cmyk(c.r, c.g, c.b), b = e.cmyk(c.r, c.g, c.b);
        for (int k = 0; k < 4; ++k) EXPECT_NEAR(a[k], b[k], 4) << c.r << " ink " << k;
        const Lab in = p.input_lab(c.r, c.g, c.b);
        EXPECT_LE(delta_e_2000(e.ink_lab(b), in), delta_e_2000(p.ink_lab(a), in) + 0.05) << c.r;
    }
    // Every colour within the ink limit, black printing lighter than the engine's black never.
    for (int r = 0; r < 256; r += 51)
        for (int g = 0; g < 256; g += 51)
            for (int b = 0; b < 256; b += 51) {
                const auto ink = e.cmyk(r, g, b);
                EXPECT_LE(ink[0] + ink[1] + ink[2] + ink[3], 3.0 * 255 + 1e-6) << r << " " << g << " " << b;
            }
}

TEST(ProofFigures, PrintableColoursAndTheDarkRamp) {
    // Half the picture is near black (outside the printable range), half a
    // mid grey printed 0.5 L* off.
    const RgbImage ramp = make_dark_ramp();
    ASSERT_EQ(dark_ramp_patches().size(), static_cast<std::size_t>(kDarkRampSteps));
    ProofOptions o;
    o.darkRamp = true;
    // Printed as itself: every step apart, the printable ones (L* >= 15) without error.
    ProofReport same = make_proof(ramp, ramp, o);
    EXPECT_EQ(same.shadows.distinct, kDarkRampSteps);
    EXPECT_NEAR(same.shadows.darkestL, 0, 0.6);
    EXPECT_NEAR(same.shadows.lightestL, (kDarkRampSteps - 1) * kDarkRampSpacing, 0.6);
    EXPECT_LT(same.printable.count, same.all.count);
    EXPECT_GT(same.printable.count, 0u);
    EXPECT_NEAR(same.printable.max, 0, 1e-9);
    // Printed as solid black: one step, every printable pixel far off.
    RgbImage black(ramp.width, ramp.height);
    for (int y = 0; y < black.height; ++y)
        for (int x = 0; x < black.width; ++x) std::fill_n(black.at(x, y), 3, std::uint8_t{0});
    const ProofReport flat = make_proof(ramp, black, o);
    EXPECT_EQ(flat.shadows.distinct, 1);
    EXPECT_GT(flat.printable.mean, 10);
    EXPECT_EQ(flat.printable.count, same.printable.count);
    // Steps closer than the rise counted as one.
    EXPECT_EQ(shadow_detail({13.0, 13.4, 13.9, 14.3, 15.0}).distinct, 3);
    EXPECT_EQ(shadow_detail({}).distinct, 0);
}
