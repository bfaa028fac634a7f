#include "halftone_a/derived_tables.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace kavrin::test {
namespace {

std::vector<std::uint8_t> tone(std::uint16_t P, std::uint16_t Q) {
    std::vector<std::uint8_t> table(kToneTableSize, 0xEE);
    build_tone_table(P, Q, table.data());
    return table;
}

TEST(ToneTable, FallsThroughItsKneesForPBelow255) {
    // P = 200, Q = 300: L = 210, h = 127, e = 100, o = min(192, m = 191).
    const std::vector<std::uint8_t> t = tone(200, 300);
    for (int i = 0; i <= 180; ++i) EXPECT_EQ(t[i], 255) << i;
    EXPECT_EQ(t[181], 254);
    EXPECT_EQ(t[254], 200);
    EXPECT_EQ(t[255], 200);  // P at 255
    EXPECT_EQ(t[399], 191);
    EXPECT_EQ(t[400], 191);  // o at 2P
    EXPECT_EQ(t[539], 146);
    EXPECT_EQ(t[600], 127);  // h at 3P
    for (int i = 764; i < 768; ++i) EXPECT_EQ(t[i], 100) << i;
}

TEST(ToneTable, PFrom255UsesTheSecondRuleSet) {
    // P = 255, Q = 300: L = 210, h = 100, m = 150, o = 100 + 155 * 255 / 555 = 171 -> 150.
    const std::vector<std::uint8_t> t = tone(255, 300);
    for (int i = 0; i < 210; ++i) EXPECT_EQ(t[i], 255) << i;
    EXPECT_EQ(t[210], 150 + (210 - 510) * (150 - 255) / (510 - 210));
    EXPECT_EQ(t[509], 150 + (509 - 510) * (150 - 255) / (510 - 210));
    EXPECT_EQ(t[510], 150);
    EXPECT_EQ(t[700], 100 + (100 - 150) * (700 - 765) / 255);
    for (int i = 765; i < 768; ++i) EXPECT_EQ(t[i], 100) << i;  // h from 765 on
    // P = 300, Q = 1000: L = 700 is clamped to 255 after o = 241 is taken.
    const std::vector<std::uint8_t> big = tone(300, 1000);
    for (int i = 0; i < 255; ++i) EXPECT_EQ(big[i], 255) << i;
    EXPECT_EQ(big[400], 241 + (400 - 600) * (241 - 255) / (600 - 255));
}

TEST(ToneTable, DivisionsByZeroYieldZero) {
    // P = 0: h = m = 0 and the curve is 255 - i down to 255, then rises to e.
    const std::vector<std::uint8_t> zero = tone(0, 300);
    EXPECT_EQ(zero[0], 255);
    EXPECT_EQ(zero[100], 155);
    EXPECT_EQ(zero[254], 1);
    EXPECT_EQ(zero[255], 100 - 66);
    EXPECT_EQ(zero[767], 100);
    // 3P = 70 Q / 100 (P = 70, Q = 300): o falls back to h = 364.
    const std::vector<std::uint8_t> knee = tone(70, 300);
    EXPECT_EQ(knee[0], 255);
    EXPECT_EQ(knee[100], static_cast<std::uint8_t>(70 + (100 - 255) * (70 - 255) / (255 - 63)));
    EXPECT_EQ(knee[300], static_cast<std::uint8_t>(100 + (100 - 364) * (300 - 765) / (765 - 210)));
}

TEST(ToneTable, ProductsWrapAt32Bits) {
    // P = 1, Q = 65535: (e - h) * (255 - 765) exceeds 2^31 and wraps before
    // the division.
    EXPECT_EQ(tone(1, 65535)[255], 111);
}

TEST(GridSplitTable, SplitsEachLevelBetweenItsGridNeighbours) {
    std::uint8_t table[kGridSplitSize];
    build_grid_split_table(table);
    struct Row {
        int v, g, f;
    };
    const Row rows[] = {{0, 0, 0},    {1, 0, 23},    {10, 0, 231},  {11, 1, 0},  {127, 11, 231},
                        {128, 12, 0}, {254, 23, 231}, {255, 24, 0}, {244, 23, 0}, {243, 22, 229}};
    for (const Row& r : rows) {
        EXPECT_EQ(table[2 * r.v], r.g) << r.v;
        EXPECT_EQ(table[2 * r.v + 1], r.f) << r.v;
    }
    for (int v = 0; v < 255; ++v) EXPECT_LE(table[2 * v + 1], 254) << v;
}

TEST(EightColorTable, PrimariesTakeAAndSecondariesB) {
    std::uint8_t table[kEightColorSize];
    build_eight_color_table(0x1234 + 100, 300, table);  // A = 0x98, B = 150
    const std::uint8_t A = 0x98, B = 150;
    const std::uint8_t expected[4][8] = {
        {0, A, 0, B, 0, B, 0, 0},  // cyan
        {0, 0, A, B, 0, 0, B, 0},  // magenta
        {0, 0, 0, 0, A, B, B, 0},  // yellow
        {0, 0, 0, 0, 0, 0, 0, A},  // black
    };
    for (int row = 0; row < 4; ++row)
        for (int i = 0; i < 8; ++i) EXPECT_EQ(table[row * 8 + i], expected[row][i]) << row << "," << i;
    build_eight_color_table(100, 511, table);
    EXPECT_EQ(table[3], 255);
    build_eight_color_table(100, 512, table);
    EXPECT_EQ(table[3], 0);
}

}  // namespace
}  // namespace kavrin::test
