/*
 * Calls halftone functions, picked by type number, on a hand-built object and compares the bits
 * they write into four planes with results worked out by hand. One group of tests sends a single
 * pixel through a 1x1 screen and a 1x1 thinning matrix, so that the result shows the ink rule
 * alone. The other group mostly sends short rows and checks what surrounds the rules: kept bits,
 * padding, matrix phase and pixel step. In both, a level equal to its threshold gives a dot. Tests
 * that need an object build their own, so no state passes between them.
 */
#include "halftone_a/halftone_functions.h"

#include <gtest/gtest.h>

#include <vector>

#include "engine_a_fixture.h"
#include "halftone_a/derived_tables.h"

namespace kavrin::test {
namespace {

// Bit k stands for plane k, so dots() can build the same mask by shifting. Sums of C, M and Y also
// match the column order of the eight-colour table, where column 7 is black.
constexpr unsigned C = 1, M = 2, Y = 4, K = 8;

// A bare object with the tables a halftone function reads.
struct Rig {
    // Holds raw pointers into the vectors below, so those must outlive every run and must not be
    // resized behind its back.
    EngineAObject o{};
    // The tone table starts at 0, so the ink-limited types keep a dot only at thinning level 0
    // until a test fills in something else, apart from the relief of type 5.
    std::vector<std::uint8_t> screen, thinning, tone = std::vector<std::uint8_t>(kToneTableSize, 0),
                                               eight = std::vector<std::uint8_t>(kEightColorSize);
    static constexpr std::uint32_t kStride = 6;
    std::uint8_t planes[4 * kStride];

    Rig() {
        o.pixelStride = 4;
        o.channelOffset[0] = 0;
        o.channelOffset[1] = 1;
        o.channelOffset[2] = 2;
        // P and Q have to be set before the table is built from them; 200 and 300 give A = 200 and
        // B = 300 / 2 = 150.
        o.P = 200;
        o.Q = 300;
        build_eight_color_table(o.P, o.Q, eight.data());
        o.eightColorTable = eight.data();
        o.toneTable = tone.data();
        set_screen(1, 1, {128});
        set_thinning(1, 1, {0});
        // With every bit set beforehand, a cleared bit shows that the function wrote there, and
        // 0xFF shows an untouched byte.
        std::memset(planes, 0xFF, sizeof planes);
    }
    // The matrix is rebuilt after the move because the vector's storage changes; the old pointer
    // would dangle. Cells are in row order and must number w * h.
    void set_screen(int w, int h, std::vector<std::uint8_t> cells) {
        screen = std::move(cells);
        o.screenMatrix = ThresholdMatrix{static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                                         screen.data()};
    }
    void set_thinning(int w, int h, std::vector<std::uint8_t> cells) {
        thinning = std::move(cells);
        o.thinningMatrix = ThresholdMatrix{static_cast<std::uint16_t>(w),
                                           static_cast<std::uint16_t>(h), thinning.data()};
    }
    // The type must be one that has a function, as the result of the lookup is called at once.
    // Planes are not cleared here, so a second run in the same test starts from the bits the first
    // one left.
    void run(std::int32_t type, const std::uint8_t* pixels, std::uint32_t count,
             std::uint32_t start = 0, std::uint32_t line = 0, std::int32_t bitOffset = 0) {
        const BandArgs band{pixels, planes, kStride, bitOffset, count, start, 0, line, 0, nullptr};
        halftone_function_for(type)(o, pixels, band);
    }
    std::uint8_t byte(int plane, int index = 0) const { return planes[plane * kStride + index]; }

    // Planes that got the first dot of a one-pixel run at screen T and thinning T1.
    unsigned dots(std::int32_t type, std::vector<std::uint8_t> pixel, int T, int T1 = 0) {
        set_screen(1, 1, {static_cast<std::uint8_t>(T)});
        set_thinning(1, 1, {static_cast<std::uint8_t>(T1)});
        // Cleared first because the monochrome types leave planes 1 to 3 alone, and old set bits
        // there would count as dots.
        std::memset(planes, 0, sizeof planes);
        // Short pixels are padded with zeros to four bytes, so that the ink types can read black
        // and the shifted RGB layout can read offset 3.
        pixel.resize(4);
        run(type, pixel.data(), 1);
        unsigned got = 0;
        for (int k = 0; k < 4; ++k) got |= (byte(k) & 0x80) ? (1u << k) : 0u;
        return got;
    }
};

struct DotCase {
    std::vector<std::uint8_t> pixel;
    int T;
    int T1;
    unsigned expected;
};

void check(Rig& rig, std::int32_t type, const std::vector<DotCase>& cases) {
    for (const DotCase& k : cases) {
        EXPECT_EQ(rig.dots(type, k.pixel, k.T, k.T1), k.expected)
            << "type " << type << " pixel " << int(k.pixel[0]) << "," << int(k.pixel[1]) << ","
            << int(k.pixel[2]) << "," << (k.pixel.size() > 3 ? int(k.pixel[3]) : -1) << " T " << k.T
            << " T1 " << k.T1;
    }
}

// Black is tried first and, when it reaches the threshold, suppresses the other three. With K =
// 100, T = 90 gives black alone, while T = 150 lets the three inks at 200 through. At T = 0 even
// an empty pixel gives black, since 0 reaches 0.
TEST(HalftoneRules, BlackPriority) {
    Rig rig;
    check(rig, 2,
          {{{200, 200, 200, 100}, 150, 0, C | M | Y},
           {{200, 200, 200, 100}, 90, 0, K},
           {{200, 200, 200, 100}, 100, 0, K},  // equal counts as reaching
           {{0, 0, 50, 0}, 50, 0, Y},
           {{0, 0, 50, 0}, 51, 0, 0},
           {{0, 0, 0, 0}, 0, 0, K},
           {{255, 255, 255, 254}, 255, 0, C | M | Y}});
}

// Black replaces the three inks when all of them reach the threshold; if one falls short, the
// others print in their own planes.
TEST(HalftoneRules, BlackSubstitution) {
    Rig rig;
    check(rig, 1,
          {{{200, 200, 200, 0}, 150, 0, K},
           {{200, 100, 200, 0}, 150, 0, C | Y},
           {{200, 200, 100, 255}, 150, 0, C | M},  // K is not read
           {{200, 200, 200, 255}, 250, 0, 0},
           {{0, 0, 0, 0}, 0, 0, K}});
}

// Each RGB byte below 128 adds its ink to the colour index, so {255, 127, 128} is magenta only.
// The table level for that index is then compared with the screen.
TEST(HalftoneRules, EightColourUsesTheTableByColourIndex) {
    // P = 200, Q = 300: primaries at A = 200, secondaries at B = 150.
    Rig rig;
    rig.o.pixelStride = 3;
    check(rig, 0,
          {{{255, 255, 255}, 1, 0, 0},
           {{0, 255, 255}, 200, 0, C},
           {{0, 255, 255}, 201, 0, 0},
           {{255, 127, 128}, 200, 0, M},
           {{255, 255, 0}, 200, 0, Y},
           {{0, 0, 255}, 150, 0, C | M},
           {{0, 255, 0}, 150, 0, C | Y},
           {{255, 0, 0}, 151, 0, 0},
           {{0, 0, 0}, 100, 0, K},
           {{0, 0, 0}, 201, 0, 0}});
    // The channels come from the pixel layout: x, R, G, B.
    rig.o.channelOffset[0] = 1;
    rig.o.channelOffset[1] = 2;
    rig.o.channelOffset[2] = 3;
    check(rig, 0, {{{0, 255, 0, 0}, 150, 0, M | Y}, {{255, 0, 255, 255}, 200, 0, C}});
}

// Cyan and magenta take successive stretches of the threshold range instead of both starting at 0.
// K 20, C 100 and M 60 end at 20, 120 and 180, so T = 150 gives magenta and T = 200 nothing. For C
// 200 and M 100 the sum passes 256 by 44, and that excess is the stretch where both print.
TEST(HalftoneRules, StackedCyanAndMagenta) {
    Rig rig;
    const std::vector<DotCase> cases = {
        // C 200, M 100: over 44, C' 156, M' 56.
        {{200, 100, 0, 0}, 30, 0, C | M},
        {{200, 100, 0, 0}, 44, 0, C | M},
        {{200, 100, 0, 0}, 45, 0, C},
        {{200, 100, 0, 0}, 100, 0, C},
        {{200, 100, 0, 0}, 200, 0, C},
        {{200, 100, 0, 0}, 201, 0, M},
        {{200, 100, 0, 0}, 220, 0, M},
        {{200, 100, 0, 0}, 255, 0, M},
        // C 100, M 60, K 20: no overlap.
        {{100, 60, 0, 20}, 10, 0, K},
        {{100, 60, 0, 20}, 50, 0, C},
        {{100, 60, 0, 20}, 150, 0, M},
        {{100, 60, 0, 20}, 200, 0, 0},
        // Yellow reads the screen upside down, beside black.
        {{0, 0, 100, 0}, 156, 0, Y},
        {{0, 0, 100, 0}, 155, 0, 0},
        {{0, 0, 100, 200}, 160, 0, Y | K},
        {{0, 0, 0, 0}, 0, 0, K},
    };
    for (std::int32_t type : {6, 7, 8}) check(rig, type, cases);
}

// A dot must pass the screen and then have a tone level V of at least its thinning level. With V =
// 255, T1 = 0 drops magenta because it reads 256, and T1 = 1 keeps it because it reads 255.
TEST(HalftoneRules, InkLimitedKeepsDotsWhereTheThinningMatrixAllows) {
    Rig rig;
    std::fill(rig.tone.begin(), rig.tone.end(), 255);
    check(rig, 3,
          {{{200, 200, 200, 0}, 100, 0, C | Y},  // magenta reads 256 - T1
           {{200, 200, 200, 0}, 100, 1, C | M | Y},
           {{200, 200, 200, 0}, 100, 255, C | M | Y},
           {{200, 200, 200, 210}, 100, 255, K},
           {{0, 0, 0, 0}, 1, 0, 0}});
    std::fill(rig.tone.begin(), rig.tone.end(), 0);
    check(rig, 3,
          {{{200, 200, 200, 0}, 100, 0, C | Y},
           {{200, 200, 200, 0}, 100, 1, 0},
           {{0, 0, 0, 200}, 100, 0, K},
           {{0, 0, 0, 200}, 100, 1, 0}});
}

// The index is C + M + Y - 2K, so 300 - 100 = 200 finds a 255 entry and 299 - 100 = 199 finds a 0.
// T1 = 250 lies above the relief type 5 adds at V = 0, about 123 for an ink of 99, so both types
// give the same answer.
TEST(HalftoneRules, InkLimitedReadsTheToneTableAtTheInkSum) {
    // Sums below 0 (black above half of the rest) read entry 0.
    Rig rig;
    for (int i = 0; i < kToneTableSize; ++i) rig.tone[i] = (i == 0 || i >= 200) ? 255 : 0;
    for (std::int32_t type : {3, 5}) {
        check(rig, type,
              {{{100, 100, 100, 50}, 60, 250, C | M | Y},  // sum 200
               {{99, 100, 100, 50}, 60, 250, 0},           // sum 199
               {{0, 0, 0, 100}, 50, 250, K},               // sum -200
               {{10, 0, 0, 100}, 50, 250, K},              // sum -190
               {{255, 255, 255, 0}, 60, 250, C | M | Y}}); // sum 765
    }
}

// Relief fades from 255 at ink 0 to V at ink 192. Magenta at T1 = 127 proves the upright reading:
// inverted, it would read 129 and lose its dot.
TEST(HalftoneRules, ReliefRaisesTheKeepLevelForLightInks) {
    // V = 0: relief(96) = 255 * 96 / 192 = 127; above 192 the keep level is V.
    Rig rig;
    check(rig, 5,
          {{{96, 0, 0, 0}, 96, 127, C},
           {{96, 0, 0, 0}, 96, 128, 0},
           {{0, 96, 0, 0}, 96, 127, M},  // magenta reads the matrix upright here
           {{0, 96, 0, 0}, 96, 128, 0},
           {{0, 0, 96, 0}, 96, 0, Y},  // yellow keeps V
           {{0, 0, 96, 0}, 96, 1, 0},
           {{0, 0, 0, 96}, 96, 127, K},
           {{0, 0, 0, 96}, 96, 128, 0},
           {{200, 0, 0, 0}, 150, 0, C},
           {{200, 0, 0, 0}, 150, 1, 0},
           {{192, 0, 0, 0}, 150, 1, 0}});
    std::fill(rig.tone.begin(), rig.tone.end(), 100);
    // relief(0) = 255; relief(100) = 100 + 155 * 92 / 192 = 174.
    check(rig, 5, {{{100, 0, 0, 0}, 50, 174, C}, {{100, 0, 0, 0}, 50, 175, 0}});
}

// The grey byte is inverted before the comparison: 100 becomes 155, which reaches T = 155 but not
// 156.
TEST(HalftoneRules, Monochrome) {
    Rig rig;
    check(rig, 9,
          {{{255}, 0, 0, C},
           {{255}, 1, 0, 0},
           {{0}, 255, 0, C},
           {{100}, 155, 0, C},
           {{100}, 156, 0, 0}});
}

// Pixels below 128 share one level and the rest have level 0. The cases fit a dark level of 255 *
// (P & 255) / 100, so P = 50 gives 127, with a dot at T = 127 and none at 128.
TEST(HalftoneRules, FixedDensityMonochrome) {
    struct Case {
        std::uint16_t P;
        DotCase dot;
    };
    const Case cases[] = {
        {100, {{127}, 255, 0, C}}, {100, {{128}, 1, 0, 0}}, {100, {{128}, 0, 0, C}},
        {100, {{0}, 255, 0, C}},   {50, {{0}, 127, 0, C}},  {50, {{0}, 128, 0, 0}},
        {356, {{0}, 255, 0, C}},  // P & 255 = 100
        {0, {{0}, 1, 0, 0}},       {0, {{0}, 0, 0, C}},
    };
    for (const Case& k : cases) {
        Rig rig;
        rig.o.P = k.P;
        check(rig, 10, {k.dot});
    }
}

TEST(HalftoneFrame, MonochromeWritesPlaneZeroOnly) {
    for (std::int32_t type : {9, 10}) {
        Rig rig;
        const std::uint8_t dark[1] = {0};
        rig.o.P = 100;
        rig.run(type, dark, 1);
        EXPECT_EQ(rig.byte(0), 0x80);
        EXPECT_EQ(rig.byte(1), 0xFF);
        EXPECT_EQ(rig.byte(3), 0xFF);
    }
}

TEST(HalftoneFrame, BitOffsetKeepsTheLeadingBits) {
    Rig rig;
    // A threshold of 1 lets the three full inks print while black, at 0, stays without a dot.
    rig.set_screen(1, 1, {1});
    const std::uint8_t pixel[4] = {255, 255, 255, 0};
    rig.run(2, pixel, 1, 0, 0, 3);
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(rig.byte(k, 0), 0xF0) << k;  // 111 kept, dot at bit 4, rest cleared
        EXPECT_EQ(rig.byte(k, 1), 0xFF) << k;
    }
    EXPECT_EQ(rig.byte(3, 0), 0xE0);
}

TEST(HalftoneFrame, BytesFillFromTheTopBitAndEndCleared) {
    struct Case {
        std::uint32_t count;
        // In {3, 6} the top six bits 010101 stay, dots 1 and 0 complete 0x56, and the third dot
        // opens the next byte as 0x80. In {2, 6} the byte is exactly full, so the next one must
        // stay 0x55.
        std::int32_t bitOffset;
        std::vector<std::uint8_t> bytes;  // plane 0, first three bytes
    };
    // Input alternates dark and white: dots 1, 0, 1, 0, ...
    const Case cases[] = {
        {10, 0, {0xAA, 0x80, 0x55}}, {8, 0, {0xAA, 0x55, 0x55}},  {16, 0, {0xAA, 0xAA, 0x55}},
        {0, 0, {0x55, 0x55, 0x55}},  {0, 5, {0x50, 0x55, 0x55}},  {3, 6, {0x56, 0x80, 0x55}},
        {2, 6, {0x56, 0x55, 0x55}},  {1, 7, {0x55, 0x55, 0x55}},  {5, 2, {0x6A, 0x55, 0x55}},
    };
    for (const Case& k : cases) {
        Rig rig;
        std::memset(rig.planes, 0x55, sizeof rig.planes);
        rig.o.pixelStride = 1;
        std::vector<std::uint8_t> pixels(16);
        for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = (i % 2 == 0) ? 0 : 255;
        rig.run(9, pixels.data(), k.count, 0, 0, k.bitOffset);
        for (int i = 0; i < 3; ++i) {
            EXPECT_EQ(rig.byte(0, i), k.bytes[i]) << "count " << k.count << " offset " << k.bitOffset
                                                  << " byte " << i;
        }
        EXPECT_EQ(rig.byte(1, 0), 0x55);
    }
}

TEST(HalftoneFrame, CountZeroWithAnOffsetRewritesTheFirstByteOfEveryPlane) {
    Rig rig;
    // The null pixel pointer is part of the check: with a count of 0 no pixel may be read, yet the
    // three bits after the offset are cleared.
    rig.run(2, nullptr, 0, 0, 0, 5);
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(rig.byte(k, 0), 0xF8) << k;
        EXPECT_EQ(rig.byte(k, 1), 0xFF) << k;
    }
}

TEST(HalftoneFrame, EachPixelMakesRatioPlusOneDotsAcrossTheScreen) {
    Rig rig;
    rig.o.pixelStride = 1;
    rig.o.params.inputRatio = 2;
    // Four different thresholds make the column visible, so a column that restarted at each pixel
    // would change the result.
    rig.set_screen(4, 1, {10, 20, 30, 40});
    const std::uint8_t pixels[2] = {255 - 25, 255 - 35};
    // count 6 stands for 2 pixels of 3 dots; columns 2, 3, 0 | 1, 2, 3.
    rig.run(9, pixels, 6, 2);
    EXPECT_EQ(rig.byte(0, 0), 0x38);  // T 30 40 10 | 20 30 40 -> 0 0 1 | 1 1 0
    EXPECT_EQ(rig.byte(0, 1), 0xFF);

    // A negative ratio halftones two pixels per count, one dot each.
    rig.o.params.inputRatio = -1;
    // The inverted levels are 255, 0, 255, 0, so two counts yield dots 1010 and the other four
    // bits are cleared.
    const std::uint8_t four[4] = {0, 255, 0, 255};
    rig.run(9, four, 2, 0);
    EXPECT_EQ(rig.byte(0, 0), 0xA0);
}

TEST(HalftoneFrame, MatrixPhaseComesFromStartAndLine) {
    struct Case {
        std::uint32_t start, line;
        std::uint8_t expected;
    };
    // Screen rows {1, 255, 200} and {255, 1, 200}; dot where T <= 127.
    const Case cases[] = {
        {0, 0, 0x90}, {1, 0, 0x24}, {3, 0, 0x90}, {0, 1, 0x48}, {3, 5, 0x48}, {2, 4, 0x48},
        {0xFFFFFFFFu, 0xFFFFFFFFu, 0x48},  // 2^32 - 1 = 0 mod 3, = 1 mod 2
    };
    for (const Case& k : cases) {
        Rig rig;
        rig.o.pixelStride = 1;
        // Start and line are reduced by the matrix width and height as unsigned numbers. Start 1
        // on row 0 reads 255, 200, 1 twice, which gives 001001 and then 0x24.
        rig.set_screen(3, 2, {1, 255, 200, 255, 1, 200});
        const std::uint8_t pixels[6] = {128, 128, 128, 128, 128, 128};
        rig.run(9, pixels, 6, k.start, k.line);
        EXPECT_EQ(rig.byte(0, 0), k.expected) << k.start << "," << k.line;
    }
}

TEST(HalftoneFrame, ThinningKeepsItsOwnPhase) {
    // Screen 2 wide, thinning 3 wide and 2 high; V = 0 keeps cyan only where T1 = 0.
    Rig rig;
    // Every screen cell is 1, so the gaps in the result come from the thinning matrix alone. The
    // widths 2 and 3 differ so that one column counter shared by both matrices would show up.
    rig.set_screen(2, 1, {1, 1});
    rig.set_thinning(3, 2, {0, 255, 0, 255, 0, 255});
    const std::uint8_t pixels[24] = {255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0,
                                     255, 0, 0, 0, 255, 0, 0, 0, 255, 0, 0, 0};
    rig.run(3, pixels, 6, 1, 0);  // thinning columns 1 2 0 1 2 0
    EXPECT_EQ(rig.byte(0, 0), 0x6C);
    rig.run(3, pixels, 6, 1, 3);  // row 1: columns 1 2 0 -> 0 255 255
    EXPECT_EQ(rig.byte(0, 0), 0x90);
    // Full cyan lies above the relief range, so type 5 must give the same pattern as type 3.
    rig.run(5, pixels, 6, 1, 0);
    EXPECT_EQ(rig.byte(0, 0), 0x6C);
}

TEST(HalftoneFrame, InkTypesStepFourBytesAndGreyTypesThePixelStride) {
    Rig rig;
    rig.o.pixelStride = 3;
    rig.set_screen(1, 1, {100});
    const std::uint8_t grey[9] = {0, 255, 255, 255, 0, 0, 0, 255, 255};  // byte 0 of each: 0 255 0
    rig.run(9, grey, 3);
    EXPECT_EQ(rig.byte(0, 0), 0xA0);
    // Each four-byte pixel carries one ink, so the dots step across the planes. A three-byte step
    // would read the second pixel as 0, 0, 200 and print yellow instead of magenta.
    const std::uint8_t ink[12] = {200, 0, 0, 0, 0, 200, 0, 0, 0, 0, 200, 0};
    rig.run(2, ink, 3);
    EXPECT_EQ(rig.byte(0, 0), 0x80);
    EXPECT_EQ(rig.byte(1, 0), 0x40);
    EXPECT_EQ(rig.byte(2, 0), 0x20);
    EXPECT_EQ(rig.byte(3, 0), 0x00);
}

TEST(HalftoneFrame, TypesWithoutAFunction) {
    // Callers have to test the result for null, as type 4 has no function although its neighbours
    // do.
    for (std::int32_t type : {4, 11, -1, 100}) EXPECT_EQ(halftone_function_for(type), nullptr) << type;
    for (std::int32_t type : {0, 1, 2, 3, 5, 6, 7, 8, 9, 10})
        EXPECT_NE(halftone_function_for(type), nullptr) << type;
}

}  // namespace
}  // namespace kavrin::test
