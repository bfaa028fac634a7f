// Colour error diffusion at 1440 x 720: the colour band with the wide spread
// for channels 0, 1 and 3.
#include <map>

#include "kernel_fixture.h"

namespace kavrin {
namespace {

using testing::engine_b_params;
using testing::KernelObject;
using testing::Planes;
using testing::row_matrix;
using testing::xrgb;

HalftoneParams params1440() { return engine_b_params(1, 1, 1440, 720, 40); }

// Pixel (8, 8, 8) lands on grid node (1, 1, 1); a white second dot clears
// its own column and ends the band's carries.
const std::vector<std::uint8_t> kGreyThenWhite = xrgb({{8, 8, 8}, {255, 255, 255}});

void expect_cells(KernelObject& k, int line, const std::map<int, int>& expected) {
    for (const auto& [x, v] : expected)
        EXPECT_EQ(k.cell(line, x), v) << "line " << line << " column " << x;
}

TEST(ColorErrorDiffusion1440, ChannelWithoutDotTakesTheNoDotClass) {
    // Channel 0 level 220 (above the first limit) with -70 owed: 150 misses
    // 128 + 24.  e = 150 spreads as the no-dot class with the flag clear
    // (m = 0 is even): 4e at +2, +3 and -2, 8e at -1 and the own cell.  The
    // standard spread would put 4e at -1 and nothing at +3.
    KernelObject k(params1440(), row_matrix({0, 0, 0, 0}));
    KernelObject::set(k.entry32(1, 1, 1), 220, 0, 0, 0);
    k.cell(0, 8) = -2240;
    Planes out(1);
    const BandArgs band = testing::band_args(kGreyThenWhite.data(), out, 2, 8, 0);
    ASSERT_EQ(engine_b_band(k.engine.object, band), RC_OK);
    for (int plane = 0; plane < 4; ++plane) EXPECT_EQ(out.at(plane, 0), 0x00);
    expect_cells(k, 0, {{5, 0}, {6, 600}, {7, 1200}, {8, 1200}, {9, 0}, {10, 600}, {11, 600},
                        {12, 0}});
    for (int line : {1, 2})
        for (int x = 0; x < 16; ++x) EXPECT_EQ(k.cell(line, x), 0);
}

TEST(ColorErrorDiffusion1440, LastLimitTakesClassFiveForEveryParity) {
    // Channels 0 and 3 at level 50 = the last limit, each with +102 owed:
    // 152 prints, e = -103, h = -52.  Whatever the parity of m the class is
    // 5 (the standard spread would take row E for these channels when m is
    // odd).  At column 0 the spread reaches 21 spare cells to the left.
    for (std::int16_t m : {0, 1}) {
        SCOPED_TRACE(m);
        KernelObject k(params1440(), row_matrix({m, 0, 0, 0}));
        KernelObject::set(k.entry32(1, 1, 1), 50, 0, 0, 50);
        k.cell(0, 0) = 3264;
        k.cell(2, 0) = 3264;
        Planes out(1);
        ASSERT_EQ(k.run(color_error_diffusion_1440, kGreyThenWhite, out, 2, 0, 0), RC_OK);
        EXPECT_EQ(out.at(0, 0), 0x80);
        EXPECT_EQ(out.at(1, 0), 0x00);
        EXPECT_EQ(out.at(2, 0), 0x00);
        EXPECT_EQ(out.at(3, 0), 0x80);
        for (int line : {0, 2})
            expect_cells(k, line, {{-22, 0}, {-21, -52}, {-10, -52}, {-9, -103}, {-1, -103},
                                   {0, -52}, {1, 0}, {2, -103}, {9, -103}, {10, -52},
                                   {11, -52}, {23, -52}, {24, 0}});
        for (int x = -25; x < 30; ++x) EXPECT_EQ(k.cell(1, x), 0);
    }
}

TEST(ColorErrorDiffusion1440, SingleDotBandIsOnlyDithered) {
    // count 1: the odd last dot, grid nodes at noise 128, entry bytes below
    // 32 counted as 0; no error line is read or written.
    struct Case {
        std::uint8_t channel1;
        std::uint8_t p1;
    } cases[] = {{31, 0x00}, {32, 0x80}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.channel1);
        KernelObject k(params1440(), row_matrix({0, 0, 0, 0}));
        KernelObject::set(k.entry32(1, 1, 1), 0, c.channel1, 0, 200);
        for (int line = 0; line < 3; ++line) k.cell(line, 8) = 3264;
        Planes out(1);
        ASSERT_EQ(k.run(color_error_diffusion_1440, xrgb({{8, 8, 8}}), out, 1, 8, 0), RC_OK);
        EXPECT_EQ(out.at(3, 0), 0x80);  // m = 0 < 200
        EXPECT_EQ(out.at(0, 0), 0x00);
        EXPECT_EQ(out.at(1, 0), c.p1);  // r = 3
        EXPECT_EQ(out.at(2, 0), 0x00);
        for (int line = 0; line < 3; ++line) {
            EXPECT_EQ(k.cell(line, 8), 3264);
            EXPECT_EQ(k.cell(line, 9), 0);
        }
        EXPECT_EQ(k.o().lastEnd, 9u);
    }
}

}  // namespace
}  // namespace kavrin
