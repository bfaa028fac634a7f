// Kind-3 colour kernels: the pair rule on one matrix, one lookup per pair of
// equal pixels with smoothing between lookups, channel 1 diffused on one
// error line, and the odd last dot.
#include <map>

#include "kernel_fixture.h"

namespace kavrin {
namespace {

using testing::engine_b_params;
using testing::KernelObject;
using testing::mask16;
using testing::Planes;
using testing::ramp_row_16;
using testing::row_matrix;
using testing::xrgb;

// variant 0: channel 1 diffused; variant 1: all dithered.
HalftoneParams kind3_params(std::int32_t variant, std::int32_t inputRatio = 0) {
    return engine_b_params(3, 1, 720, 720, 32, variant, inputRatio);
}

std::vector<std::uint8_t> repeat(std::array<std::uint8_t, 3> pixel, int n) {
    return xrgb(std::vector<std::array<std::uint8_t, 3>>(static_cast<std::size_t>(n), pixel));
}

// Pixel (8, 8, 8) lands on grid node (1, 1, 1).
constexpr std::array<std::uint8_t, 3> kGrey8 = {8, 8, 8};
constexpr std::array<std::uint8_t, 3> kWhite = {255, 255, 255};

TEST(Kind3Kernels, PairRuleOnOneMatrix) {
    // Matrix m = x, 16 cells (C1 = 15), ditherLevel = value: plane bits are
    // the sets of matrix values a channel covers.
    struct Case {
        const char* name;
        std::uint8_t l0, l1, l2, l3;
        std::uint32_t p0, p1, p2, p3;
    } cases[] = {
        {"3 low, 0 above it, 1 and 2 from the top", 6, 8, 6, 4, 0x0FC0, 0x00FF, 0x003F, 0xF000},
        {"L0 + L3 = C1 stays apart", 13, 0, 0, 2, 0x3FFE, 0, 0, 0xC000},
        {"L0 + L3 = C1 + 2 wraps from the top and meets 3", 14, 0, 0, 3, 0x3FFF, 0, 0, 0xE000},
        {"1 and 2 on the same cells", 0, 5, 5, 0, 0, 0x001F, 0x001F, 0},
    };
    for (std::int32_t variant : {1, 0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (variant == 0 ? " (diffused)" : " (dither)"));
            KernelObject k(kind3_params(variant), ramp_row_16());
            KernelObject::set(k.entry32(1, 1, 1), c.l0, c.l1, c.l2, c.l3);
            Planes out(2);
            const BandKernel kernel = variant == 0 ? kind3_color_one_channel : kind3_color_dither;
            ASSERT_EQ(k.run(kernel, repeat(kGrey8, 16), out, 16, 0, 0), RC_OK);
            EXPECT_EQ(mask16(out, 0), c.p0);
            EXPECT_EQ(mask16(out, 2), c.p2);
            EXPECT_EQ(mask16(out, 3), c.p3);
            if (variant == 1) {
                EXPECT_EQ(mask16(out, 1), c.p1);
            }
        }
    }
}

TEST(Kind3Kernels, InputRatioOneReusesLevelsWithEachDotsMatrixValue) {
    KernelObject k(kind3_params(1, 1), ramp_row_16());
    KernelObject::set(k.entry32(1, 1, 1), 0, 0, 0, 1);    // 3 only at m = 0
    KernelObject::set(k.entry32(1, 1, 10), 0, 0, 13, 0);  // 2 where 15 - m < 13
    Planes out(1);
    // Two pixels for four dots: exactly the eight bytes the band may read.
    ASSERT_EQ(k.run(kind3_color_dither, xrgb({kGrey8, {8, 8, 80}}), out, 4, 0, 0), RC_OK);
    EXPECT_EQ(out.at(3, 0), 0x80);  // m = 0 yes, m = 1 no
    EXPECT_EQ(out.at(2, 0), 0x10);  // m = 2 no, m = 3 yes
    EXPECT_EQ(out.at(0, 0), 0x00);
    EXPECT_EQ(out.at(1, 0), 0x00);
}

TEST(Kind3Kernels, SecondDotLooksUpOnlyWhenItsPixelDiffers) {
    // Columns 4 and 5 (m = 4, 5; noise bit 2 set, so the rounding bit is 0).
    // First pixel: channel 3 value 10.  Second pixel: equal (no lookup),
    // on the neighbouring node (lookup, channel 3 smoothed to (10 + 4) >> 1 = 7,
    // channel 2 never smoothed) or on a far node (lookup, no smoothing).
    struct Case {
        const char* name;
        std::array<std::uint8_t, 3> second;
        std::uint8_t p3, p2;
    } cases[] = {
        {"equal pixels: one lookup", kGrey8, 0xC0, 0x00},
        {"neighbouring node: smoothed", {8, 8, 16}, 0xC0, 0x40},
        {"far node: not smoothed", {8, 8, 40}, 0x80, 0x40},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelObject k(kind3_params(1), ramp_row_16());
        KernelObject::set(k.entry32(1, 1, 1), 0, 0, 0, 10);
        KernelObject::set(k.entry32(1, 1, 2), 0, 0, 11, 4);
        KernelObject::set(k.entry32(1, 1, 5), 0, 0, 11, 4);
        Planes out(1);
        ASSERT_EQ(k.run(kind3_color_dither, xrgb({kGrey8, c.second}), out, 2, 4, 0), RC_OK);
        EXPECT_EQ(out.at(3, 0), c.p3);
        EXPECT_EQ(out.at(2, 0), c.p2);
    }
}

TEST(Kind3Kernels, SmoothingRoundsWithBitTwoOfTheNoise) {
    // The second dot's matrix value m decides the rounding bit (1 when bit 2
    // of the noise is clear); its channel 3 level is (first + second + bit) >> 1.
    struct Case {
        std::int16_t m;
        std::uint8_t first, second;
        bool dot;
    } cases[] = {
        {9, 10, 9, true},     // noise 8: bit 1, level 10 > 9 (odd m still rounds up)
        {13, 14, 13, false},  // noise 12: bit 0, level 13
        {4, 5, 4, false},     // noise 4: bit 0 although m is even, level 4
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.m);
        std::vector<std::int16_t> cells(16, 0);
        cells[1] = c.m;
        KernelObject k(kind3_params(1), row_matrix(cells));
        KernelObject::set(k.entry32(1, 1, 1), 0, 0, 0, c.first);
        KernelObject::set(k.entry32(1, 1, 2), 0, 0, 0, c.second);
        Planes out(1);
        ASSERT_EQ(k.run(kind3_color_dither, xrgb({kGrey8, {8, 8, 16}}), out, 2, 0, 0), RC_OK);
        EXPECT_EQ(out.at(3, 0) & 0x40, c.dot ? 0x40 : 0x00);
    }
}

TEST(Kind3Kernels, DiffusedChannelOne) {
    // Pair of equal pixels at columns 0 and 1, channel 1 value 110.  Column 0:
    // 110 >= 128 - 24 prints, e = -145, row D.  Column 1 reuses the lookup:
    // 110 + (-435 >> 5) = 96 misses, e = 96, row B, own cell 8e + carry 3e.
    KernelObject k(kind3_params(0), ramp_row_16());
    KernelObject::set(k.entry32(1, 1, 1), 0, 110, 0, 0);
    Planes out(1);
    ASSERT_EQ(k.run(kind3_color_one_channel, repeat(kGrey8, 2), out, 2, 0, 0), RC_OK);
    EXPECT_EQ(out.at(1, 0), 0x80);
    const std::map<int, int> expected = {
        {-8, 0},    {-7, -145}, {-6, -145}, {-5, -290}, {-4, -290}, {-3, -290}, {-2, -290},
        {-1, -51},  {0, 333},   {1, 333},   {2, 333},   {3, -51},   {4, -145},  {5, -145},
        {6, -145},  {7, -145},  {8, 0}};
    for (const auto& [x, v] : expected) EXPECT_EQ(k.cell(0, x), v) << "column " << x;
    for (int plane : {0, 2, 3}) EXPECT_EQ(out.at(plane, 0), 0x00);
}

TEST(Kind3Kernels, ReusedLookupKeepsItsThresholdOffset) {
    // Column 1 holds m = 130 (offset +20 for channel 1) but reuses column 0's
    // lookup (offset -24): 120 + (-405 >> 5) = 107 reaches 128 - 24.
    std::vector<std::int16_t> cells(16, 0);
    cells[1] = 130;
    KernelObject k(kind3_params(0), row_matrix(cells));
    KernelObject::set(k.entry32(1, 1, 1), 0, 120, 0, 0);
    Planes out(1);
    ASSERT_EQ(k.run(kind3_color_one_channel, repeat(kGrey8, 2), out, 2, 0, 0), RC_OK);
    EXPECT_EQ(out.at(1, 0), 0xC0);
}

TEST(Kind3Kernels, WhiteAndEmptyChannelOneClearTheirCells) {
    KernelObject k(kind3_params(0), ramp_row_16());
    k.cell(0, 4) = 999;
    k.cell(0, 5) = 777;
    k.cell(0, 6) = 555;
    Planes out(1);
    // White, then a pixel whose channel 1 value is 0.
    ASSERT_EQ(k.run(kind3_color_one_channel, xrgb({kWhite, kGrey8}), out, 2, 4, 0), RC_OK);
    EXPECT_EQ(k.cell(0, 4), 0);
    EXPECT_EQ(k.cell(0, 5), 0);
    EXPECT_EQ(k.cell(0, 6), 555);
    for (int plane = 0; plane < 4; ++plane) EXPECT_EQ(out.at(plane, 0), 0x00);
}

TEST(Kind3Kernels, WhiteDotResetsTheCarry) {
    // Pixels 110, white, 110, 110 (channel 1).  Column 2 (96, no dot, row B)
    // starts with no carry, so its own cell is 768; column 3 (120 prints,
    // row D) then adds 3e there.  Column 1 was cleared by the white dot.
    KernelObject k(kind3_params(0), ramp_row_16());
    KernelObject::set(k.entry32(1, 1, 1), 0, 110, 0, 0);
    Planes out(1);
    ASSERT_EQ(k.run(kind3_color_one_channel, xrgb({kGrey8, kWhite, kGrey8, kGrey8}), out, 4, 0, 0),
              RC_OK);
    EXPECT_EQ(out.at(1, 0), 0x90);
    EXPECT_EQ(k.cell(0, 1), 498);
    EXPECT_EQ(k.cell(0, 2), 363);
    EXPECT_EQ(k.cell(0, 3), -405);
}

TEST(Kind3Kernels, SkippedLinesKeepTheErrorLine) {
    KernelObject k(kind3_params(0), ramp_row_16());
    KernelObject::set(k.entry32(1, 1, 1), 0, 100, 0, 0);
    k.o().lastLine = 3;
    k.o().lastEnd = 7;
    k.cell(0, 0) = 128;  // +4: 100 + 4 reaches 104
    Planes out(1);
    ASSERT_EQ(k.run(kind3_color_one_channel, repeat(kGrey8, 2), out, 2, 0, 10), RC_OK);
    EXPECT_EQ(out.at(1, 0) & 0x80, 0x80);
    EXPECT_EQ(k.o().lastLine, 10u);
    EXPECT_EQ(k.o().lastEnd, 7u);
}

TEST(Kind3Kernels, DitherKernelRecordsTheLineOnly) {
    KernelObject k(kind3_params(1), ramp_row_16());
    k.o().lastEnd = 7;
    Planes out(1);
    ASSERT_EQ(k.run(kind3_color_dither, repeat(kGrey8, 2), out, 2, 0, 21), RC_OK);
    EXPECT_EQ(k.o().lastLine, 21u);
    EXPECT_EQ(k.o().lastEnd, 7u);
}

TEST(Kind3Kernels, OddLastDot) {
    // Count 3: the pair at columns 0 and 1 is looked up from bytes 1..3
    // (node (1, 1, 1): channel 3 at 16 covers both); the last dot at column 2
    // (m = 2, r = 13) is placed as 3, else 0; 1, else 2.
    struct Case {
        const char* name;
        std::int32_t pixelFormat;
        std::vector<std::uint8_t> last;  // four bytes
        std::uint8_t p0, p1, p2, p3;
    } cases[] = {
        {"four ink levels taken as they are", 4, {3, 14, 0, 0}, 0x20, 0x20, 0x00, 0xC0},
        {"looked up from red, green, blue", 3, {3, 14, 0, 0}, 0x00, 0x00, 0x00, 0xE0},
        {"a white last dot is looked up too", 3, {0, 255, 255, 255}, 0x00, 0x00, 0x00, 0xE0},
        {"1 below 14, then 2 up to 14 + 1", 3, {0, 16, 0, 0}, 0x00, 0x00, 0x20, 0xC0},
    };
    for (std::int32_t variant : {1, 0}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (variant == 0 ? " (diffused)" : " (dither)"));
            HalftoneParams p = kind3_params(variant);
            p.pixelFormat = c.pixelFormat;
            KernelObject k(p, ramp_row_16());
            KernelObject::set(k.entry32(1, 1, 1), 0, 0, 0, 16);
            KernelObject::set(k.entry32(1, 0, 0), 0, 0, 0, 5);     // red 14
            KernelObject::set(k.entry32(31, 31, 31), 0, 0, 0, 5);  // white
            KernelObject::set(k.entry32(2, 0, 0), 0, 12, 2, 0);    // red 16
            if (variant == 0) k.cell(0, 2) = 999;  // the dither kernel has no error line
            std::vector<std::uint8_t> src = repeat(kGrey8, 2);
            src[0] = 200;  // byte 0 is not a level in the pairs
            src.insert(src.end(), c.last.begin(), c.last.end());
            Planes out(1);
            const BandKernel kernel = variant == 0 ? kind3_color_one_channel : kind3_color_dither;
            ASSERT_EQ(k.run(kernel, src, out, 3, 0, 0), RC_OK);
            EXPECT_EQ(out.at(0, 0), c.p0);
            EXPECT_EQ(out.at(1, 0), c.p1);
            EXPECT_EQ(out.at(2, 0), c.p2);
            EXPECT_EQ(out.at(3, 0), c.p3);
            if (variant == 0) {
                EXPECT_EQ(k.cell(0, 2), 999);  // no error for the last dot
            }
        }
    }
}

TEST(Kind3Kernels, OddLastDotChoosesNodesWithItsOwnNoise) {
    // Red 20 has weight 1 on its lower node 2: the upper node 3 is taken once
    // the noise reaches 2.  At column 0 (noise 0) node 2 gives channel 3.
    for (std::uint32_t x : {0u, 2u}) {
        SCOPED_TRACE(x);
        KernelObject k(kind3_params(1), ramp_row_16());
        grid_index(k.o())[20] = GridIndexEntry{2, 1};
        KernelObject::set(k.entry32(2, 0, 0), 0, 0, 0, 16);
        Planes out(1);
        ASSERT_EQ(k.run(kind3_color_dither, xrgb({{20, 0, 0}}), out, 1, x, 0), RC_OK);
        EXPECT_EQ(out.at(3, 0), x == 0 ? 0x80 : 0x00);
    }
}

}  // namespace
}  // namespace kavrin
