// Kind-0 colour kernel (RGB reduced to three bits, eight table entries) and
// the monochrome ordered dither of kinds 0 and 3.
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

using Pixel = std::array<std::uint8_t, 3>;

// Runs two matrix kernels directly on hand-set tables and compares the printed dots bit by bit.
// The colour kernel reduces a pixel to three bits, takes four channel levels from that table entry
// and sets them against the matrix, two dots at a time, with a single last dot when the count is
// odd. The monochrome kernel turns its input into one level per dot and prints where the matrix
// value is below it. Both record the line number and leave lastEnd alone. With the ramp matrix,
// column x holds x, so a plane's bits show directly which matrix values printed.
HalftoneParams kind0_params(std::int32_t inputRatio = 0) {
    return engine_b_params(0, 1, 720, 720, 32, 1, inputRatio);
}

std::vector<std::uint8_t> repeat(Pixel pixel, int n) {
    return xrgb(std::vector<Pixel>(static_cast<std::size_t>(n), pixel));
}

TEST(Kind0Color, ComponentsAbove128AreLight) {
    // Entry k prints channel 3 on the k + 1 lowest matrix values (m = x).
    struct Case {
        Pixel pixel;
        std::uint32_t p3;
    } cases[] = {
        {{0, 0, 0}, 0x8000},       {{0, 0, 129}, 0xC000},     {{0, 129, 0}, 0xE000},
        {{128, 129, 129}, 0xF000}, {{129, 0, 0}, 0xF800},     {{255, 255, 128}, 0xFE00},
        {{128, 128, 128}, 0x8000}, {{129, 129, 129}, 0x0000}, {{255, 255, 255}, 0x0000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.pixel));
        KernelObject k(kind0_params(), ramp_row_16());
        // A different level in each entry makes the pattern reveal the entry used. Components
        // above 128 count 4, 2 and 1, so (255, 255, 128) reads entry 6 with level 7 and prints
        // columns 0 to 6, which is 0xFE00.
        for (int bits = 0; bits < 8; ++bits)
            KernelObject::set(k.entry8(bits), 0, 0, 0, static_cast<std::uint8_t>(bits + 1));
        Planes out(2);
        ASSERT_EQ(k.run(kind0_color, repeat(c.pixel, 16), out, 16, 0, 0), RC_OK);
        // Entry 7 has level 8, yet the two all-light rows expect 0: a pair of white pixels prints
        // nothing despite its entry.
        EXPECT_EQ(mask16(out, 3), c.p3);
        for (int plane = 0; plane < 3; ++plane) EXPECT_EQ(mask16(out, plane), 0u);
    }
}

TEST(Kind0Color, PairRuleOnOneMatrix) {
    // With 13 + 2 = 15, channel 0 still fits above channel 3 and takes m = 2 to 14. With 14 + 3 =
    // 17 it is counted from the top instead, r = 15 - m < 14, so it covers m = 2 to 15 and shares
    // column 2 with channel 3.
    struct Case {
        const char* name;
        std::uint8_t l0, l1, l2, l3;
        std::uint32_t p0, p1, p2, p3;
    } cases[] = {
        {"3 low, 0 above it, 1 and 2 from the top", 6, 8, 6, 4, 0x0FC0, 0x00FF, 0x003F, 0xF000},
        {"L0 + L3 = C1 stays apart", 13, 0, 0, 2, 0x3FFE, 0, 0, 0xC000},
        {"L0 + L3 = C1 + 2 wraps from the top and meets 3", 14, 0, 0, 3, 0x3FFF, 0, 0, 0xE000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelObject k(kind0_params(), ramp_row_16());
        KernelObject::set(k.entry8(0), c.l0, c.l1, c.l2, c.l3);
        Planes out(2);
        ASSERT_EQ(k.run(kind0_color, repeat({0, 0, 0}, 16), out, 16, 0, 0), RC_OK);
        // In the first row channel 3 takes m < 4 and channel 0 the next six values, m = 4 to 9.
        // Channels 1 and 2 both count down from the top, r < 8 and r < 6, so they overlap each
        // other and channel 1 also overlaps channel 0.
        EXPECT_EQ(mask16(out, 0), c.p0);
        EXPECT_EQ(mask16(out, 1), c.p1);
        EXPECT_EQ(mask16(out, 2), c.p2);
        EXPECT_EQ(mask16(out, 3), c.p3);
    }
}

TEST(Kind0Color, EqualLevelsOfOneAndTwoPartAtTheOddLastDot) {
    // L1 = L2 = 4: in the pairs both take r = 15 - m < 4 (columns 12, 13);
    // the last dot (column 14, r = 1) gives channel 1 only.
    KernelObject k(kind0_params(), ramp_row_16());
    KernelObject::set(k.entry8(0), 0, 4, 4, 0);
    Planes out(2);
    ASSERT_EQ(k.run(kind0_color, repeat({0, 0, 0}, 15), out, 15, 0, 0), RC_OK);
    // Bit 0x0002 is column 14, the dot left over after seven pairs. It appears in plane 1 only,
    // although level 4 of channel 2 would cover r = 1 as well.
    EXPECT_EQ(mask16(out, 1), 0x000Eu);
    EXPECT_EQ(mask16(out, 2), 0x000Cu);
}

TEST(Kind0Color, OddLastDotHasNoWhiteTest) {
    KernelObject k(kind0_params(), ramp_row_16());
    KernelObject::set(k.entry8(7), 0, 0, 0, 8);
    Planes out(1);
    ASSERT_EQ(k.run(kind0_color, repeat({200, 200, 200}, 3), out, 3, 0, 0), RC_OK);
    // Three white pixels make one pair and one last dot. The pair stays empty although m = 0 and 1
    // are below level 8; the last dot has m = 2 and prints.
    EXPECT_EQ(out.at(3, 0), 0x20);  // only the last dot
}

TEST(Kind0Color, MatrixColumnsWrapInPairsAndAtTheLastDot) {
    // Sixteen columns wide: column 17 is matrix column 1, column 18 column 2.
    struct Case {
        std::uint32_t start, count;
        std::uint8_t p3;
    } cases[] = {
        {16, 2, 0xC0},  // pair at columns 16, 17
        {17, 1, 0x80},  // odd last dot at column 17
        {18, 1, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start);
        KernelObject k(kind0_params(), ramp_row_16());
        KernelObject::set(k.entry8(0), 0, 0, 0, 2);
        Planes out(1);
        ASSERT_EQ(k.run(kind0_color, repeat({0, 0, 0}, static_cast<int>(c.count)), out, c.count,
                        c.start, 0),
                  RC_OK);
        // The bit position counts from the band's first dot, not from the column, so start 17
        // still writes 0x80. The start only picks the matrix column: 17 mod 16 = 1, and m = 1 is
        // below level 2.
        EXPECT_EQ(out.at(3, 0), c.p3);
    }
}

TEST(Kind0Color, InputPerPair) {
    // Entry 0 covers everything with channel 3; entry 4 (red light) puts
    // channel 2 on r < 16 (last dot: after channel 1's empty range).
    struct Case {
        const char* name;
        std::int32_t ratio;
        std::vector<Pixel> pixels;  // exactly what the band may read
        std::uint32_t count;
        std::uint8_t p2, p3;
    } cases[] = {
        {"ratio 1: one pixel per pair, one for the last dot", 1, {{0, 0, 0}, {200, 0, 0}}, 3,
         0x20, 0xC0},
        {"ratio 0: the second dot's own pixel", 0, {{0, 0, 0}, {200, 0, 0}}, 2, 0x40, 0x80},
        {"ratio 0: reduced bits equal", 0, {{0, 0, 0}, {100, 5, 128}}, 2, 0x00, 0xC0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelObject k(kind0_params(c.ratio), ramp_row_16());
        KernelObject::set(k.entry8(0), 0, 0, 0, 16);
        KernelObject::set(k.entry8(4), 0, 0, 16, 0);
        Planes out(1);
        ASSERT_EQ(k.run(kind0_color, xrgb(c.pixels), out, c.count, 0, 0), RC_OK);
        // With ratio 1, three dots need two pixels: the black one covers dots 0 and 1 (0xC0 in
        // plane 3) and the red one the last dot (0x20 in plane 2). With ratio 0, (100, 5, 128) has
        // no component above 128, so it reduces to the same entry as black.
        EXPECT_EQ(out.at(2, 0), c.p2);
        EXPECT_EQ(out.at(3, 0), c.p3);
    }
}

TEST(Kind0Color, RecordsTheLineOnly) {
    KernelObject k(kind0_params(), ramp_row_16());
    k.o().lastEnd = 9;
    Planes out(1);
    int dummy = 0;
    // A non-null extra buffer is accepted here, whereas mono_ordered_dither refuses it.
    ASSERT_EQ(k.run(kind0_color, repeat({0, 0, 0}, 2), out, 2, 0, 33, 0, &dummy), RC_OK);
    EXPECT_EQ(k.o().lastLine, 33u);
    EXPECT_EQ(k.o().lastEnd, 9u);
}

// ---- monochrome ordered dither ------------------------------------------------------

HalftoneParams mono_params(std::int32_t kind, std::int32_t inputRatio = 0) {
    return engine_b_params(kind, 0, 720, 720, 16, 1, inputRatio);
}

// Matrix values -5, 3, 8, 15 in columns 0..3; hand-set composed levels.
KernelObject& with_levels(KernelObject& k) {
    // Bytes not set here keep the level v = byte that KernelObject stored. Level 16 lies above the
    // highest matrix value, 15, so it prints in all columns.
    std::int16_t* level = dither_level(k.o());
    level[0] = 0;
    level[10] = 4;
    level[128] = 8;
    level[129] = 9;
    level[200] = 12;
    level[255] = 16;
    return k;
}
// The -5 is below level 0, so a plain comparison would print there; it is needed to show that
// level 0 never gives a dot.
const std::vector<std::int16_t> kMonoMatrix = {-5, 3, 8, 15};

TEST(MonoOrderedDither, LevelOfAByte) {
    // Kind 0 reduces the byte to 0 or 255 first, so 128 gets level 0 and 129 gets level 16. Kind 3
    // looks up the byte itself: 129 gives level 9, just above m = 8 in column 2, while 128 gives 8
    // and misses it.
    struct Case {
        const char* name;
        std::int32_t kind;
        std::uint8_t byte;
        std::uint32_t column;
        bool dot;
    } cases[] = {
        {"kind 0: 128 is dark, takes level[0]", 0, 128, 1, false},
        {"kind 0: 129 takes level[255]", 0, 129, 1, true},
        {"kind 0: level[255] = 16 covers m = 15", 0, 129, 3, true},
        {"kind 3: level of the byte itself", 3, 128, 1, true},
        {"kind 3: m equal to the level prints nothing", 3, 128, 2, false},
        {"kind 3: 129", 3, 129, 2, true},
        {"level 0 prints nothing on a negative matrix value", 3, 0, 0, false},
        {"kind 0: level 0 on a negative matrix value", 0, 5, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelObject k(mono_params(c.kind), row_matrix(kMonoMatrix));
        with_levels(k);
        Planes out(1, 0, 1);
        ASSERT_EQ(k.run(mono_ordered_dither, {c.byte}, out, 1, c.column, 0), RC_OK);
        // The single dot is the first of the band, so it lands in 0x80 whatever its matrix column.
        EXPECT_EQ(out.at(0, 0), c.dot ? 0x80 : 0x00);
    }
}

TEST(MonoOrderedDither, InputRatios) {
    // Ratio -1 reads two bytes per dot: of 10 and 200 it takes 10, whose level 4 misses m = 8.
    // With ratio 1, byte 200 (level 12) covers columns 1 and 2 and prints on m = 3 and 8; byte 10
    // is left for column 3, where m = 15 is too high, so the result is 0xC0.
    struct Case {
        const char* name;
        std::int32_t ratio;
        std::vector<std::uint8_t> src;  // exactly what the band may read
        std::uint32_t start, count;
        std::uint8_t bits;
    } cases[] = {
        // column 2, m = 8: level 4 misses, level 12 would print
        {"-1 takes the smaller byte (first)", -1, {10, 200}, 2, 1, 0x00},
        {"-1 takes the smaller byte (second)", -1, {200, 10}, 2, 1, 0x00},
        {"-1 with both high", -1, {200, 255}, 2, 1, 0x80},
        // columns 1..3 (m = 3, 8, 15)
        {"1: a byte covers two dots, odd count", 1, {200, 10}, 1, 3, 0xC0},
        {"0: one byte per dot", 0, {200, 10, 200}, 1, 3, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KernelObject k(mono_params(3, c.ratio), row_matrix(kMonoMatrix));
        with_levels(k);
        Planes out(1, 0, 1);
        ASSERT_EQ(k.run(mono_ordered_dither, c.src, out, c.count, c.start, 0), RC_OK);
        EXPECT_EQ(out.at(0, 0), c.bits);
    }
}

TEST(MonoOrderedDither, ArgumentElevenIsRefusedBeforeAnything) {
    int dummy = 0;
    KernelObject k(mono_params(3), row_matrix(kMonoMatrix));
    with_levels(k);
    k.o().lastLine = 4;
    Planes out(1, 0x5A, 1);
    // Byte 255 has level 16 and would print in column 1, so an unchanged 0x5A shows that the
    // refusal comes before any output, and lastLine 4 that it comes before the line is recorded.
    EXPECT_EQ(k.run(mono_ordered_dither, {255}, out, 1, 1, 6, 2, &dummy), RC_UNEXPECTED_BUFFER);
    EXPECT_EQ(out.at(0, 0), 0x5A);
    EXPECT_EQ(k.o().lastLine, 4u);
}

TEST(MonoOrderedDither, RecordsTheLineOnly) {
    KernelObject k(mono_params(0), row_matrix(kMonoMatrix));
    k.o().lastEnd = 5;
    Planes out(1, 0xFF, 1);
    // The empty vector reaches the kernel as a null src, so with count 0 no input may be read; the
    // line is recorded all the same.
    ASSERT_EQ(k.run(mono_ordered_dither, {}, out, 0, 3, 12, 2), RC_OK);
    EXPECT_EQ(k.o().lastLine, 12u);
    EXPECT_EQ(k.o().lastEnd, 5u);
    // The two bits before bitOffset 2 keep their ones and the other six are cleared, so 0xFF
    // becomes 0xC0.
    EXPECT_EQ(out.at(0, 0), 0xC0);  // count 0 still rewrites the first byte
}

}  // namespace
}  // namespace kavrin
