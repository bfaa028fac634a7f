// Single-channel error diffusion: the dot decision, the spread chosen per
// dot, the error carried to the next line and across band cuts, input
// ratios, and the wide spread of 1440 x 720 dots per inch.
#include <map>
#include <utility>

#include "halftone_b/wide_spread.h"
#include "kernel_fixture.h"

namespace kavrin {
namespace {

using testing::engine_b_params;
using testing::KernelObject;
using testing::Planes;
using testing::row_matrix;

HalftoneParams standard_params() { return engine_b_params(1, 0, 720, 720, 16); }
HalftoneParams wide_params() { return engine_b_params(1, 0, 1440, 720, 16); }

// A row of eight matrix cells, all 0 except column 4.
std::vector<std::uint8_t> matrix_with_col4(std::int16_t m) {
    std::vector<std::int16_t> cells(8, 0);
    cells[4] = m;
    return row_matrix(cells);
}

// One dot at column 4 with a chosen incoming error: the threshold offset of
// the matrix noise, the rounding of the cell, and the spread row chosen by
// level, dot and spread flag, seen in the cells x - 1, x and x + 1 (the
// carry of a one-dot band is dropped).
struct SingleDot {
    const char* name;
    std::uint8_t byte;
    std::int16_t m;
    std::int16_t cellIn;
    bool dot;
    std::int16_t left, own, right;
};

void run_single_dots(const HalftoneParams& params, BandKernel kernel,
                     const std::vector<SingleDot>& cases) {
    for (const SingleDot& c : cases) {
        SCOPED_TRACE(c.name);
        KernelObject k(params, matrix_with_col4(c.m));
        k.cell(0, 4) = c.cellIn;
        Planes out(1, 0, 1);
        ASSERT_EQ(k.run(kernel, {c.byte}, out, 1, 4, 0), RC_OK);
        EXPECT_EQ(out.at(0, 0), c.dot ? 0x80 : 0x00);
        EXPECT_EQ(k.cell(0, 3), c.left);
        EXPECT_EQ(k.cell(0, 4), c.own);
        EXPECT_EQ(k.cell(0, 5), c.right);
    }
}

TEST(MonoErrorDiffusion, StandardDotDecisionAndSpreadRow) {
    // Thresholds: 128 + offset; a dot removes 255.  Limits 200, 150, 100, 50.
    run_single_dots(standard_params(), mono_error_diffusion_standard, {
        // e = -103, row C with the flag: 4e in x-1, x, x+1
        {"noise 0 gives +24: 152 reaches it", 152, 0, 0, true, -412, -412, -412},
        {"row C without the flag keeps 2e more at x", 152, 1, 0, true, -412, -618, -412},
        {"only the low byte counts: 256 is noise 0", 152, 256, 0, true, -412, -412, -412},
        // e = 151, row B: 8e in x-1, x, x+1
        {"noise 0: 151 stays below", 151, 0, 0, false, 1208, 1208, 1208},
        {"a cell of -1 rounds down to -1", 152, 0, -1, false, 1208, 1208, 1208},
        // row D: 3e
        {"noise 8 gives +20", 148, 8, 0, true, -321, -321, -321},
        {"noise 8, odd value: 147 stays below", 147, 9, 0, false, 1176, 1176, 1176},
        {"noise 128 gives +20; the cell adds 256 >> 5", 140, 128, 256, true, -321, -321, -321},
        {"noise 130 gives -20", 108, 130, 0, true, -441, -441, -441},
        {"noise 130: 107 stays below", 107, 131, 0, false, 856, 856, 856},
        {"noise 248 gives -24", 104, 248, 0, true, -453, -453, -453},
        {"noise 248: 103 stays below", 103, 249, 0, false, 824, 824, 824},
        // level 50 = last limit, e = -147
        {"last limit lowered under the flag: row E", 50, 130, 1856, true, -294, -294, -294},
        {"last limit kept without the flag: row F", 50, 131, 1856, true, -147, -147, -147},
        // e = 150: row A also without a dot (4e left, 8e at x and right)
        {"dense ink without a dot: row A", 220, 0, -2240, false, 600, 1200, 1200},
    });
}

TEST(MonoErrorDiffusion, WideDotDecisionAndSpreadClass) {
    // Flag set on even matrix values; the level matters only with a dot.
    run_single_dots(wide_params(), mono_error_diffusion_wide, {
        {"no dot above the first limit, flag set", 220, 0, -2240, false, 600, 1200, 1200},
        {"no dot above the first limit, flag clear", 220, 1, -2240, false, 1200, 1200, 600},
        {"class 1 (e = -54)", 201, 0, 0, true, -216, -216, -216},
        {"class 2 at the first limit (e = -55)", 200, 0, 0, true, -165, -110, -165},
        {"class 5 at the last limit, flag set (h = -74)", 50, 130, 1856, true, -147, -74, -147},
        {"class 5 at the last limit, flag clear", 50, 131, 1856, true, -147, -74, -147},
    });
}

TEST(MonoErrorDiffusion, ErrorTravelsToTheNextLine) {
    KernelObject k(standard_params(), row_matrix({0, 0, 0, 0}));
    Planes out(1, 0, 1);
    // Line 0: 220 prints (e = -35, row A).
    ASSERT_EQ(k.run(mono_error_diffusion_standard, {220}, out, 1, 0, 0), RC_OK);
    EXPECT_EQ(out.at(0, 0), 0x80);
    const std::map<int, int> afterLine0 = {{-3, 0}, {-2, -140}, {-1, -140}, {0, -280},
                                           {1, -280}, {2, -140}, {3, 0}};
    for (const auto& [x, v] : afterLine0) EXPECT_EQ(k.cell(0, x), v) << "column " << x;

    // Line 1: 160 + (-280 >> 5) = 151 misses the threshold 152.
    ASSERT_EQ(k.run(mono_error_diffusion_standard, {160}, out, 1, 0, 1), RC_OK);
    EXPECT_EQ(out.at(0, 0), 0x00);
    const std::map<int, int> afterLine1 = {{-2, 464}, {-1, 1068}, {0, 1208}, {1, 928}, {2, 464}};
    for (const auto& [x, v] : afterLine1) EXPECT_EQ(k.cell(0, x), v) << "column " << x;

    // Without the error the same byte prints.
    KernelObject fresh(standard_params(), row_matrix({0, 0, 0, 0}));
    ASSERT_EQ(fresh.run(mono_error_diffusion_standard, {160}, out, 1, 0, 1), RC_OK);
    EXPECT_EQ(out.at(0, 0), 0x80);
}

TEST(MonoErrorDiffusion, WhiteDotDropsItsErrorAndTheCarry) {
    KernelObject k(standard_params(), row_matrix({0, 0, 0, 0}));
    k.cell(0, 1) = 500;  // owed to column 1, dropped by its level 0
    Planes out(1, 0, 1);
    ASSERT_EQ(k.run(mono_error_diffusion_standard, {220, 0, 100}, out, 3, 0, 0), RC_OK);
    EXPECT_EQ(out.at(0, 0), 0x80);
    // Column 2 (95, no dot, row B) gets no carry from column 1; column 1
    // holds only column 2's share.
    const std::map<int, int> expected = {{-2, -140}, {-1, -140}, {0, 100}, {1, 760},
                                         {2, 760},   {3, 760},   {4, 380}, {5, 0}};
    for (const auto& [x, v] : expected) EXPECT_EQ(k.cell(0, x), v) << "column " << x;
}

TEST(MonoErrorDiffusion, BandCutDropsTheCarry) {
    // 220 then 160 on one line: as one band the second dot's own cell gets the
    // carry of the first (-140); cut between them it does not.
    const std::map<int, int> common = {{-2, -140}, {-1, 464}, {0, 928}, {2, 1068}, {3, 604}};
    for (bool cut : {false, true}) {
        SCOPED_TRACE(cut ? "two bands" : "one band");
        KernelObject k(standard_params(), row_matrix({0, 0, 0, 0}));
        Planes out(1, 0, 1);
        if (cut) {
            ASSERT_EQ(k.run(mono_error_diffusion_standard, {220}, out, 1, 0, 0), RC_OK);
            ASSERT_EQ(k.run(mono_error_diffusion_standard, {160}, out, 1, 1, 0), RC_OK);
        } else {
            ASSERT_EQ(k.run(mono_error_diffusion_standard, {220, 160}, out, 2, 0, 0), RC_OK);
        }
        for (const auto& [x, v] : common) EXPECT_EQ(k.cell(0, x), v) << "column " << x;
        EXPECT_EQ(k.cell(0, 1), cut ? 1208 : 1068);
        EXPECT_EQ(k.o().lastEnd, 2u);
    }
}

TEST(MonoErrorDiffusion, InputRatios) {
    // Matrix 0 everywhere: a level prints when level + error reaches 152.
    struct Case {
        const char* name;
        std::int32_t ratio;
        std::vector<std::uint8_t> src;  // exactly the bytes the band may read
        std::uint32_t count;
        std::uint8_t bits;
    } cases[] = {
        {"-1 takes the larger byte (second)", -1, {10, 200}, 1, 0x80},
        {"-1 takes the larger byte (first)", -1, {200, 10}, 1, 0x80},
        {"-1 with both below", -1, {10, 100}, 1, 0x00},
        // 220 prints twice (the second at 211 after the first's error), then
        // 160 - 16 misses.
        {"1: a byte covers two dots, odd count reads half a byte", 1, {220, 160}, 3, 0xC0},
        {"0: one byte per dot", 0, {220, 160, 0}, 3, 0x80},
        {"2: one byte per dot", 2, {220, 160, 0}, 3, 0x80},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HalftoneParams p = standard_params();
        p.inputRatio = c.ratio;
        KernelObject k(p, row_matrix({0, 0, 0, 0}));
        Planes out(1, 0, 1);
        ASSERT_EQ(k.run(mono_error_diffusion_standard, c.src, out, c.count, 0, 0), RC_OK);
        EXPECT_EQ(out.at(0, 0), c.bits);
    }
}

TEST(MonoErrorDiffusion, PlaneWriterKeepsBitsBeforeTheOffset) {
    struct Case {
        std::uint32_t count;
        std::uint8_t expected;
    } cases[] = {
        {0, 0xE0},  // nothing halftoned, the first byte is still rewritten
        {2, 0xF8},  // two dots on masks 16 and 8
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        KernelObject k(standard_params(), row_matrix({0, 0, 0, 0}));
        Planes out(1, 0xFF, 1);
        ASSERT_EQ(k.run(mono_error_diffusion_standard, {220, 220}, out, c.count, 0, 0, 3), RC_OK);
        EXPECT_EQ(out.at(0, 0), c.expected);
    }
}

TEST(MonoErrorDiffusion, BookkeepingRunsBeforeTheDots) {
    KernelObject k(standard_params(), row_matrix({0, 0, 0, 0}));
    k.cell(0, 5) = 3200;  // +100, stale once lines are skipped
    Planes out(1, 0, 1);
    ASSERT_EQ(k.run(mono_error_diffusion_standard, {100}, out, 1, 5, 3), RC_OK);
    EXPECT_EQ(out.at(0, 0), 0x00);  // 100 alone; with the stale error it would print
    EXPECT_EQ(k.o().lastLine, 3u);
    EXPECT_EQ(k.o().lastEnd, 6u);
}

TEST(MonoErrorDiffusion, WideSpreadStaysInTheSpareCells) {
    // Class 5 at both ends of a 16-column line: 21 cells left of column 0,
    // 23 right of column 15.
    for (std::uint32_t x : {0u, 15u}) {
        SCOPED_TRACE(x);
        KernelObject k(wide_params(), row_matrix({130, 130, 130, 130}));
        const int col = static_cast<int>(x);
        k.cell(0, col) = 1856;  // 50 + 58 = 108 prints: e = -147, h = -74
        Planes out(1, 0, 1);
        ASSERT_EQ(k.run(mono_error_diffusion_wide, {50}, out, 1, x, 0), RC_OK);
        EXPECT_EQ(out.at(0, 0), 0x80);
        EXPECT_EQ(k.cell(0, col - 21), -74);
        EXPECT_EQ(k.cell(0, col - 22), 0);
        EXPECT_EQ(k.cell(0, col + 23), -74);
        EXPECT_EQ(k.cell(0, col + 24), 0);
    }
}

TEST(MonoErrorDiffusion, WideCarryGoesIntoTheNextDotsOwnCell) {
    KernelObject k(wide_params(), row_matrix({0, 0, 0, 0}));
    Planes out(1, 0, 1);
    // 201 prints (class 1, e = -54, carry -216); 100 - 7 = 93 does not
    // (no-dot class, flag set, e = 93), its own cell is carry + 8e = 528.
    ASSERT_EQ(k.run(mono_error_diffusion_wide, {201, 100}, out, 2, 0, 0), RC_OK);
    EXPECT_EQ(out.at(0, 0), 0x80);
    const std::map<int, int> expected = {{-5, 0},   {-4, -108}, {-3, -108}, {-2, 156},
                                         {-1, 156}, {0, 156},   {1, 528},   {2, 528},
                                         {3, 264},  {4, -108},  {5, 0}};
    for (const auto& [x, v] : expected) EXPECT_EQ(k.cell(0, x), v) << "column " << x;
}

TEST(MonoErrorDiffusion, ArgumentElevenIsRefusedBeforeAnything) {
    int dummy = 0;
    for (BandKernel kernel : {mono_error_diffusion_standard, mono_error_diffusion_wide}) {
        KernelObject k(standard_params(), row_matrix({0, 0, 0, 0}));
        k.o().lastLine = 7;
        k.o().lastEnd = 3;
        k.cell(0, 0) = 1234;
        Planes out(1, 0xAA, 1);
        EXPECT_EQ(k.run(kernel, {220}, out, 1, 0, 9, 3, &dummy), RC_UNEXPECTED_BUFFER);
        EXPECT_EQ(out.at(0, 0), 0xAA);
        EXPECT_EQ(k.cell(0, 0), 1234);
        EXPECT_EQ(k.o().lastLine, 7u);
        EXPECT_EQ(k.o().lastEnd, 3u);
    }
}

TEST(MonoErrorDiffusion, DispatcherChecksComeBeforeArgumentEleven) {
    int dummy = 0;
    const HalftoneParams kinds[] = {standard_params(), wide_params(),
                                    engine_b_params(0, 0, 720, 720, 16),
                                    engine_b_params(3, 0, 720, 720, 16)};
    for (const HalftoneParams& p : kinds) {
        SCOPED_TRACE(p.kind * 10000 + p.xResolution);
        KernelObject k(p, row_matrix({0, 0, 0, 0}));
        const std::vector<std::uint8_t> src(16, 220);
        Planes out(2, 0, 1);
        BandArgs band = testing::band_args(src.data(), out, 16, 0, 0);
        band.extraBuffer = &dummy;
        EXPECT_EQ(engine_b_band(k.engine.object, band), RC_UNEXPECTED_BUFFER);
        band.start = 1;  // one past lineWidth
        EXPECT_EQ(engine_b_band(k.engine.object, band), RC_BAND_OUT_OF_RANGE);
        band.start = 0;
        band.bandFlags = 1;
        EXPECT_EQ(engine_b_band(k.engine.object, band), RC_BAD_FLAGS);
        band.bandFlags = 0;
        band.extraBuffer = nullptr;
        EXPECT_EQ(engine_b_band(k.engine.object, band), RC_OK);  // start + count = lineWidth
    }
}

// ---- the wide spread on its own -------------------------------------------------

// Weights of one class: multiples of e per column offset, columns that get
// h = e >> 1, and the own cell and carry as (e multiple, h multiple).
struct WideClass {
    const char* name;
    std::int32_t level;
    bool dot;
    bool flag;
    std::map<int, int> eWeights;
    std::vector<int> hColumns;
    std::pair<int, int> own;
    std::pair<int, int> carry;
};

std::map<int, int> weights(std::initializer_list<std::pair<std::pair<int, int>, int>> ranges) {
    std::map<int, int> w;
    for (const auto& [range, weight] : ranges)
        for (int k = range.first; k <= range.second; ++k) w[k] += weight;
    return w;
}

std::vector<int> columns(int from, int to) {
    std::vector<int> c;
    for (int k = from; k <= to; ++k) c.push_back(k);
    return c;
}

TEST(WideSpread, EveryClassCellByCell) {
    // Limits 200, 150, 100, 50.
    const std::vector<int> class5h = [] {
        std::vector<int> c = columns(-21, -10);
        for (int k : columns(10, 23)) c.push_back(k);
        return c;
    }();
    const WideClass classes[] = {
        {"no dot, flag set", 255, false, true,
         weights({{{1, 1}, 8}, {{2, 2}, 4}, {{-3, -1}, 4}}), {}, {8, 0}, {0, 0}},
        {"no dot, flag clear", 0, false, false,
         weights({{{1, 3}, 4}, {{-2, -2}, 4}, {{-1, -1}, 8}}), {}, {8, 0}, {0, 0}},
        {"class 1", 201, true, false,
         weights({{{1, 2}, 4}, {{3, 4}, 2}, {{-4, -3}, 2}, {{-2, -1}, 4}}), {}, {4, 0}, {4, 0}},
        {"class 2", 200, true, true,
         weights({{{1, 3}, 3}, {{4, 5}, 2}, {{6, 7}, 1}, {{-7, -6}, 1}, {{-5, -4}, 2},
                  {{-3, -1}, 3}}),
         {}, {2, 0}, {0, 0}},
        {"class 3", 150, true, false,
         weights({{{1, 5}, 2}, {{6, 10}, 1}, {{-10, -6}, 1}, {{-5, -1}, 2}}), {}, {2, 0}, {0, 0}},
        {"class 4", 100, true, true,
         weights({{{1, 1}, 2}, {{2, 14}, 1}, {{-14, -2}, 1}, {{-1, -1}, 2}}), {}, {1, 0}, {1, 0}},
        {"class 5, flag set", 50, true, true, weights({{{1, 9}, 1}, {{-9, -1}, 1}}), class5h,
         {0, 1}, {0, 1}},
        {"class 5, flag clear", 50, true, false, weights({{{1, 9}, 1}, {{-9, -1}, 1}}), class5h,
         {0, 1}, {0, 1}},
    };
    const std::int32_t limits[4] = {200, 150, 100, 50};
    for (const WideClass& c : classes) {
        for (std::int32_t e : {7, -7}) {
            SCOPED_TRACE(std::string(c.name) + (e > 0 ? ", e = 7" : ", e = -7"));
            const std::int32_t h = e >> 1;  // 3 and -4
            std::vector<std::int16_t> cells(100, 1);
            std::int16_t* line = cells.data() + 30;  // column 0
            const std::uint32_t x = 20;
            const std::int32_t carry = wide_spread(line, x, e, c.level, c.dot, 100, c.flag, limits);
            EXPECT_EQ(carry, c.carry.first * e + c.carry.second * h);
            EXPECT_EQ(line[x], 100 + c.own.first * e + c.own.second * h);
            for (int k = -30; k <= 30; ++k) {
                if (k == 0) continue;
                int expected = 1;
                if (auto it = c.eWeights.find(k); it != c.eWeights.end())
                    expected += it->second * e;
                for (int hc : c.hColumns)
                    if (hc == k) expected += h;
                EXPECT_EQ(line[static_cast<int>(x) + k], expected) << "offset " << k;
            }
        }
    }
}

TEST(WideSpread, CellsWrapModulo65536) {
    std::vector<std::int16_t> cells(100, 32000);
    std::int16_t* line = cells.data() + 30;
    const std::int32_t limits[4] = {200, 150, 100, 50};
    // class 1, e = 1000: +1 gets 4000, the own cell is stored as carry + 4000.
    const std::int32_t carry = wide_spread(line, 20, 1000, 255, true, 30000, false, limits);
    EXPECT_EQ(carry, 4000);
    EXPECT_EQ(line[21], static_cast<std::int16_t>(32000 + 4000));
    EXPECT_EQ(line[21], -29536);
    EXPECT_EQ(line[20], static_cast<std::int16_t>(30000 + 4000));
}

}  // namespace
}  // namespace kavrin
