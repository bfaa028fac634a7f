// Engine B resources: the list, grid and matrix protocol and every table
// built from them.
#include "engine_b_fixture.h"
#include "halftone_b/kernels.h"

namespace kavrin {
namespace {

using fault::Op;
using testing::EngineB;
using testing::LutFixture;
using testing::engine_b_params;
using testing::feed;
using testing::grid_resource;
using testing::list_resource;
using testing::matrix_resource;
using testing::ramp_matrix_4x4;

// Each cell holds its own row-major index, so a 16 x 16 matrix contains every value from 0 to 255
// exactly once.
std::vector<std::uint8_t> flat_matrix(std::uint8_t width, std::uint8_t height) {
    std::vector<std::int16_t> cells(static_cast<std::size_t>(width) * height);
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<std::int16_t>(i);
    return matrix_resource(width, height, cells);
}

// The stored list has room for sixteen entries including the closing -1, so fifteen numbers fit
// and a sixteenth is refused. An empty list is accepted, and its -1 becomes the next request at
// once.
TEST(EngineBList, LengthsAndTheFirstRequest) {
    struct Case {
        const char* name;
        std::vector<std::int16_t> list;
        ResultCode code;
        std::int32_t next;
    } cases[] = {
        {"fifteen numbers", {9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, -1}, RC_OK, 9},
        {"sixteen numbers", {9, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, -1},
         RC_RESOURCE_NOT_FOUND, -5},
        {"empty", {-1}, RC_OK, -1},
        {"no end inside the bytes", {9, 1, 2}, RC_RESOURCE_NOT_FOUND, -5},
        {"no bytes", {}, RC_RESOURCE_NOT_FOUND, -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LutFixture f;
        EngineB b(engine_b_params(1, 1), f.lut);
        // Counted after the object exists, so a refused list must leave behind no block of its
        // own.
        const std::size_t before = fault::live_blocks();
        // -5 stands in none of the lists, so finding it afterwards shows that a refused call left
        // the output alone.
        std::int32_t next = -5;
        EXPECT_EQ(feed(b.object, list_resource(c.list), &next), c.code);
        EXPECT_EQ(next, c.next);
        // A refused call is counted like an accepted one.
        EXPECT_EQ(b.o().resourceCallCount, 1);
        if (c.code != RC_OK) {
            EXPECT_EQ(fault::live_blocks(), before);
            continue;
        }
        // The size includes the closing -1, so the stored end marker is compared too.
        for (std::size_t i = 0; i < c.list.size(); ++i) EXPECT_EQ(b.o().resourceList[i], c.list[i]);
    }
}

// Without a length the list is read up to its -1.
TEST(EngineBList, UnboundedReadStopsAtTheEnd) {
    LutFixture f;
    EngineB b(engine_b_params(1, 1), f.lut);
    const auto list = list_resource({21, 22, -1, 99, 98});
    std::int32_t next = 0;
    ASSERT_EQ(engine_b_set_resource(b.object, ByteSpan{list.data(), kUnbounded}, &next), RC_OK);
    EXPECT_EQ(next, 21);
    EXPECT_EQ(b.o().resourceList[2], -1);
    // The 99 behind the -1 was not copied, so this entry still holds 0.
    EXPECT_EQ(b.o().resourceList[3], 0);
}

// The list's tail reads as 0: with 10, -1 entry 1 is -1 but entry 2 is 0.
TEST(EngineBList, ZeroFilledTailChoosesTheMatrix) {
    // 720x360 takes its matrix number from entry 2, where the 0 counts as an ordinary number and
    // is requested. 720x720 takes entry 1, where the -1 means there is no matrix to ask for, and
    // the grid call is refused without touching next.
    struct Case {
        std::int32_t x, y;
        ResultCode code;
        std::int32_t next;
    } cases[] = {{720, 360, RC_OK, 0}, {720, 720, RC_RESOURCE_NOT_FOUND, -5}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        LutFixture f;
        EngineB b(engine_b_params(1, 1, c.x, c.y), f.lut);
        std::int32_t next = 0;
        ASSERT_EQ(feed(b.object, list_resource({10, -1}), &next), RC_OK);
        EXPECT_EQ(next, 10);
        next = -5;
        EXPECT_EQ(feed(b.object, grid_resource(), &next), c.code);
        EXPECT_EQ(next, c.next);
    }
}

// The grid call names the matrix: entry 1 (6) for 720x720, entry 2 (7) for 720x360 and 1440x720.
// 720x540 gets entry 1 as well, and its misfit comes out only in the matrix call.
TEST(EngineBProtocol, MatrixChoiceByResolutionAndTheEnd) {
    struct Case {
        std::int32_t x, y;
        std::int32_t matrix;
    } cases[] = {{720, 720, 6}, {720, 360, 7}, {1440, 720, 7}, {720, 540, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x * 10000 + c.y);
        LutFixture f;
        EngineB b(engine_b_params(1, 1, c.x, c.y), f.lut);
        std::int32_t next = 0;
        ASSERT_EQ(feed(b.object, list_resource({5, 6, 7, -1}), &next), RC_OK);
        EXPECT_EQ(next, 5);
        ASSERT_EQ(feed(b.object, grid_resource(), &next), RC_OK);
        EXPECT_EQ(next, c.matrix);
        const ResultCode third = feed(b.object, ramp_matrix_4x4(), &next);
        // The matrix call sets next to -1 even when it is refused, as in the 720x540 row, so a
        // caller looping until -1 has to look at the code as well.
        EXPECT_EQ(next, -1);
        if (c.y == 540) {
            // Fits no row of spread limits; the buffers stay.
            EXPECT_EQ(third, RC_BAD_PARAMETER);
            EXPECT_NE(b.o().buffers[kSlotMatrix].block, nullptr);
            continue;
        }
        EXPECT_EQ(third, RC_OK);
        // A marker value: the surplus fourth call must return its code without writing next, yet
        // it is still counted below.
        next = 123;
        EXPECT_EQ(feed(b.object, ramp_matrix_4x4(), &next), RC_RESOURCE_NOT_FOUND);
        EXPECT_EQ(next, 123);
        EXPECT_EQ(b.o().resourceCallCount, 4);
    }
}

// The row is picked by kind, resolution and toneParams[0]. An unknown resolution is
// RC_BAD_PARAMETER, and a known one with an unknown tone value is RC_RESOURCE_NOT_FOUND. The last
// row has both wrong and shows that the resolution decides first. After either refusal the limits
// stay 0.
TEST(EngineBProtocol, SpreadLimitRows) {
    struct Case {
        std::int32_t kind, x, y, m;
        std::array<std::int32_t, 4> limits;
        ResultCode code;
    } cases[] = {
        {1, 720, 720, 250, {32, 9, 4, 2}, RC_OK},
        {1, 360, 360, 350, {37, 20, 5, 2}, RC_OK},
        {1, 720, 720, 500, {55, 22, 8, 3}, RC_OK},
        {1, 1440, 720, 250, {30, 8, 5, 2}, RC_OK},
        {1, 1440, 720, 350, {35, 18, 6, 3}, RC_OK},
        {1, 1440, 720, 500, {52, 20, 9, 4}, RC_OK},
        {3, 1440, 720, 500, {60, 32, 14, 7}, RC_OK},
        {5, 1440, 720, 250, {56, 22, 11, 4}, RC_OK},
        {1, 720, 360, 350, {59, 27, 12, 5}, RC_OK},
        {0, 720, 360, 500, {60, 32, 14, 7}, RC_OK},
        {1, 720, 720, 300, {0, 0, 0, 0}, RC_RESOURCE_NOT_FOUND},
        {1, 720, 540, 300, {0, 0, 0, 0}, RC_BAD_PARAMETER},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.kind << " " << c.x << "x" << c.y << " M=" << c.m);
        LutFixture f;
        f.lut.toneParams[0] = c.m;
        EngineB b(engine_b_params(c.kind, 1, c.x, c.y), f.lut);
        EXPECT_EQ(b.setup(), c.code);
        for (int i = 0; i < 4; ++i) EXPECT_EQ(b.o().spreadLimit[i], c.limits[i]);
    }
}

// A line takes two bytes for each column plus 30 spare cells at either end, rounded up to a
// multiple of 4: (64 + 60) x 2 = 248. Width 8130 gives 16380, and four of those, 65520 bytes,
// share one block. Width 8131 gives 16382, rounded to 16384, and four of those would make 65536,
// so each line gets its own block.
TEST(EngineBErrorLines, CountAndBlocksByKind) {
    struct Case {
        const char* name;
        std::int32_t kind, colorMode, variant;
        std::uint32_t lineWidth;
        int lines;
        bool oneBlock;
        std::uint32_t size;
    } cases[] = {
        {"kind 1 colour", 1, 1, 1, 64, 4, true, 248},
        {"kind 1 colour, wide line", 1, 1, 1, 10000, 4, false, 20120},
        {"four lines just fit one block", 1, 1, 1, 8130, 4, true, 16380},
        {"four lines one column too wide", 1, 1, 1, 8131, 4, false, 16384},
        {"kind 1 monochrome", 1, 0, 1, 1, 1, true, 124},
        {"other kind takes kind 1", 7, 1, 1, 64, 4, true, 248},
        {"kind 3 colour variant 0", 3, 1, 0, 64, 1, true, 248},
        {"kind 3 colour variant 1", 3, 1, 1, 64, 0, true, 0},
        {"kind 0 colour variant 2", 0, 1, 2, 64, 1, true, 248},
        {"kind 0 monochrome variant 0", 0, 0, 0, 64, 0, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LutFixture f;
        EngineB b(engine_b_params(c.kind, c.colorMode, 720, 720, c.lineWidth, c.variant), f.lut);
        std::int32_t next = 0;
        ASSERT_EQ(feed(b.object, list_resource({1, 2, 3, -1}), &next), RC_OK);
        EngineBObject& o = b.o();
        for (int k = 0; k < kErrorLineCount; ++k) {
            SCOPED_TRACE(k);
            const BufferSlot& s = o.buffers[kSlotErrorLine0 + k];
            // Unused slots must be entirely empty, with no pointer, block or size left in them.
            if (k >= c.lines) {
                EXPECT_EQ(s.pointer, nullptr);
                EXPECT_EQ(s.block, nullptr);
                EXPECT_EQ(s.size, 0u);
                continue;
            }
            ASSERT_NE(s.pointer, nullptr);
            // In the shared layout only slot 0 owns a block and the other slots merely point into
            // it, so releasing them must go by block and not by pointer.
            EXPECT_EQ(s.block != nullptr, k == 0 || !c.oneBlock);
            if (k > 0) {
                EXPECT_EQ(s.size, c.size);
            }
            if (k > 0 && c.oneBlock) {
                EXPECT_EQ(static_cast<std::uint8_t*>(s.pointer) -
                              static_cast<std::uint8_t*>(o.buffers[kSlotErrorLine0].pointer),
                          static_cast<std::ptrdiff_t>(k * c.size));
            }
            // The pointer stands at column 0 with the spare cells in front of it, which is why
            // negative columns are valid here. Both margins must start at 0 like the columns
            // themselves.
            const std::int16_t* line = error_line(o, k);
            for (std::int32_t x = -30; x < static_cast<std::int32_t>(c.lineWidth) + 30; ++x)
                ASSERT_EQ(line[x], 0);
        }
    }
}

TEST(EngineBGrid, MonochromeTakesTheGreyTable) {
    LutFixture f;
    f.lut.data = nullptr;  // monochrome work needs no grid
    EngineB b(engine_b_params(1, 0), f.lut);
    std::int32_t next = 0;
    ASSERT_EQ(feed(b.object, list_resource({1, 2, 3, -1}), &next), RC_OK);
    // The grid call still has to be made, because it moves the protocol on and names the matrix,
    // but in monochrome its bytes may be empty.
    const std::vector<std::uint8_t> nothing;
    ASSERT_EQ(feed(b.object, nothing, &next), RC_OK);
    EXPECT_EQ(next, 2);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(gray_levels(b.o())[i], 255 - i);
}

// Kind 0 builds its eight points from the source's corners and never reads the bytes.
TEST(EngineBGrid, KindZeroKeepsTheCorners) {
    LutFixture f({0, 128, 255});
    // 7 is odd, so any 256 consecutive bytes made this way are all different, and a point taken
    // from the wrong corner would show.
    for (std::size_t i = 0; i < f.data.size(); ++i) f.data[i] = static_cast<std::uint8_t>(i * 7 + 3);
    EngineB b(engine_b_params(0, 1), f.lut);
    std::int32_t next = 0;
    ASSERT_EQ(feed(b.object, list_resource({1, 2, 3, -1}), &next), RC_OK);
    const std::vector<std::uint8_t> nothing;
    ASSERT_EQ(feed(b.object, nothing, &next), RC_OK);
    // The object's own record is the one rewritten to a two-level grid: its data points at the
    // object's table and its dataBlock is cleared, so it no longer refers to the caller's block.
    const CmLut& lut = b.o().lut;
    EXPECT_EQ(lut.gridSize0, 2);
    EXPECT_EQ(lut.gridSize1, 2);
    EXPECT_EQ(lut.gridSize2, 2);
    EXPECT_EQ(lut.axis0[1], 255);
    EXPECT_EQ(lut.axis2[1], 255);
    EXPECT_EQ(lut.axis0[2], 255);  // entries past the grid keep their old values
    EXPECT_EQ(lut.dataBlock, nullptr);
    EXPECT_EQ(lut.data, lut_data(b.o()));
    EXPECT_EQ(f.lut.gridSize0, 3);  // the caller's record is untouched
    // Indices 0 and 2 are the two ends of the three-level source axes. The new table is stored
    // with the third axis running fastest and four channel bytes per point.
    for (int a = 0; a < 2; ++a)
        for (int g = 0; g < 2; ++g)
            for (int c = 0; c < 2; ++c)
                for (int k = 0; k < 4; ++k)
                    EXPECT_EQ(lut_data(b.o())[((a * 2 + g) * 2 + c) * 4 + k],
                              f.point(a * 2, g * 2, c * 2)[k]);
}

// Source levels 0, 64 and 255 are grid levels 0, 8 and 31 of the new grid.
TEST(EngineBGrid, GridLevelsReproduceSourcePointsExactly) {
    // The default grid levels rise in steps of 8 up to 240 and end at 255, so 64 is level 8. There
    // a source point carries the whole weight, and no rounding may show in the result.
    LutFixture f({0, 64, 255});
    for (std::size_t i = 0; i < f.data.size(); ++i)
        f.data[i] = static_cast<std::uint8_t>((i * 37 + 11) % 256);
    EngineB b(engine_b_params(1, 1), f.lut);
    std::int32_t next = 0;
    ASSERT_EQ(feed(b.object, list_resource({1, 2, 3, -1}), &next), RC_OK);
    ASSERT_EQ(feed(b.object, grid_resource(), &next), RC_OK);
    const int source[3] = {0, 1, 2}, target[3] = {0, 8, 31};
    for (int a = 0; a < 3; ++a)
        for (int g = 0; g < 3; ++g)
            for (int c = 0; c < 3; ++c)
                for (int k = 0; k < 4; ++k)
                    ASSERT_EQ(lut_entry32(lut_data(b.o()), target[a], target[g], target[c])[k],
                              f.point(source[a], source[g], source[c])[k]);
    EXPECT_EQ(b.o().lut.gridSize0, 32);
    EXPECT_EQ(b.o().lut.axis1[30], 240);
}

// Levels 8, 16 and 240 split into fractions 4, 8 and 120 of the single
// source cell; the ordering of the fractions picks the tetrahedron.
TEST(EngineBGrid, InteriorPointsUseTheirTetrahedron) {
    LutFixture f;
    // The corners holding 250 lie off both paths checked below, so a wrongly chosen tetrahedron
    // would pull the result away from 95.
    const std::uint8_t values[2][2][2] = {{{0, 100}, {250, 200}}, {{100, 250}, {200, 40}}};
    for (int a = 0; a < 2; ++a)
        for (int g = 0; g < 2; ++g)
            for (int c = 0; c < 2; ++c) f.point(a, g, c)[0] = values[a][g][c];
    EngineB b(engine_b_params(1, 1), f.lut);
    std::int32_t next = 0;
    ASSERT_EQ(feed(b.object, list_resource({1, 2, 3, -1}), &next), RC_OK);
    ASSERT_EQ(feed(b.object, grid_resource(), &next), RC_OK);
    // weights 8, 112, 4, 4 on 0, 100, 200, 40: (11200 + 800 + 160 + 64) / 128
    EXPECT_EQ(lut_entry32(lut_data(b.o()), 1, 2, 30)[0], 95);
    // The same fractions with the first and third axes exchanged. This path runs over corner 1,0,0
    // instead of 0,0,1, and both hold 100, so the sum is the same.
    EXPECT_EQ(lut_entry32(lut_data(b.o()), 30, 2, 1)[0], 95);
    // Level 255 on all three axes is the far corner itself, which passes through unmixed.
    EXPECT_EQ(lut_entry32(lut_data(b.o()), 31, 31, 31)[0], 40);
}

// Grid levels 1 and 3 of the single source cell leave remainders of a half
// or more: their fractions round up to 1 and 2 (of 128), and so do the sums.
TEST(EngineBGrid, InteriorFractionsAndSumsRoundToNearest) {
    LutFixture f;
    f.point(1, 0, 0)[0] = 255;
    f.point(1, 1, 0)[0] = 100;
    // A grid needs exactly 32 levels rising from 0 to 255: these three, the 28 multiples of 8 from
    // 24 to 240, and the closing 255.
    std::vector<std::uint8_t> levels = {0, 1, 3};
    for (int v = 24; v <= 240; v += 8) levels.push_back(static_cast<std::uint8_t>(v));
    levels.push_back(255);
    ASSERT_EQ(levels.size(), 32u);
    EngineB b(engine_b_params(1, 1), f.lut);
    std::int32_t next = 0;
    ASSERT_EQ(feed(b.object, list_resource({1, 2, 3, -1}), &next), RC_OK);
    ASSERT_EQ(feed(b.object, grid_resource(levels), &next), RC_OK);
    // (128 + 127) / 255 = 1 and (384 + 127) / 255 = 2, where plain division gives 0 and 1.
    // weights 127, 1 on 0, 255: (255 + 64) / 128 = 2
    EXPECT_EQ(lut_entry32(lut_data(b.o()), 1, 0, 0)[0], 2);
    // weights 126, 2 on 0, 255: (510 + 64) / 128 = 4
    EXPECT_EQ(lut_entry32(lut_data(b.o()), 2, 0, 0)[0], 4);
    // weights 126, 1, 1 on 0, 255, 100: (355 + 64) / 128 = 3
    EXPECT_EQ(lut_entry32(lut_data(b.o()), 2, 1, 0)[0], 3);
}

// weight is the share of the lower grid level on a scale of 255, rounded down. Level 12 lies
// halfway between 8 and 16: 4 x 255 / 8 = 127. The last gap is wider: level 250 gives 5 x 255 / 15
// = 85.
TEST(EngineBTables, GridIndexForTheTwoGrids) {
    {
        LutFixture f;
        EngineB b(engine_b_params(0, 1), f.lut);
        ASSERT_EQ(b.setup(), RC_OK);
        const GridIndexEntry* gi = grid_index(b.o());
        EXPECT_EQ(gi[0].lower, 0);
        EXPECT_EQ(gi[0].weight, 255);
        for (int v = 1; v < 255; ++v) {
            EXPECT_EQ(gi[v].lower, 0);
            EXPECT_EQ(gi[v].weight, 255 - v);
        }
        // The top level is its own lower point with full weight, not level 0 with weight 0, so a
        // lookup there puts nothing on a point beyond the grid.
        EXPECT_EQ(gi[255].lower, 1);
        EXPECT_EQ(gi[255].weight, 255);
    }
    LutFixture f;
    EngineB b(engine_b_params(1, 1), f.lut);
    ASSERT_EQ(b.setup(), RC_OK);
    const GridIndexEntry* gi = grid_index(b.o());
    struct Case {
        int level, lower, weight;
    } cases[] = {{8, 1, 255}, {12, 1, 127}, {15, 1, 31}, {240, 30, 255}, {250, 30, 85}, {255, 31, 255}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        EXPECT_EQ(gi[c.level].lower, c.lower);
        EXPECT_EQ(gi[c.level].weight, c.weight);
    }
}

// A dither level is (cells / 256) x v x 255 / dot value in whole numbers. Level 255 uses the
// largest cell instead of the factor and adds 1, which puts it above every cell in the matrix.
TEST(EngineBTables, DotValuesThresholdsAndDitherLevels) {
    LutFixture f;
    EngineB b(engine_b_params(1, 1), f.lut);
    ASSERT_EQ(b.setup(flat_matrix(16, 16)), RC_OK);
    EngineBObject& o = b.o();
    EXPECT_EQ(o.matrixWidth, 16);
    EXPECT_EQ(o.matrixHeight, 16);
    EXPECT_EQ(o.matrixCells, 256);
    EXPECT_EQ(matrix_cells(o)[255], 255);
    const std::int16_t* dv = dot_value(o);
    EXPECT_EQ(dv[0], 1275);
    EXPECT_EQ(dv[100], 631);
    EXPECT_EQ(dv[255], 255);
    // Dot values may stay level but must not rise as the level grows.
    for (int v = 1; v < 256; ++v) EXPECT_LE(dv[v], dv[v - 1]);
    const std::int16_t* et = ed_threshold(o);
    EXPECT_EQ(et[0], 128);
    EXPECT_EQ(et[1], 70);
    EXPECT_EQ(et[100], 166);
    EXPECT_EQ(et[254], 214);
    EXPECT_EQ(et[255], 128);
    const std::int16_t* dl = dither_level(o);
    EXPECT_EQ(dl[0], 0);
    EXPECT_EQ(dl[100], 40);   // 1 x 100 x 255 / 631
    EXPECT_EQ(dl[255], 256);  // 255 x 255 / 255 + 1
    // The grey table is left alone outside kinds 0 and 3.
    EXPECT_EQ(o.buffers[kSlotLutData].size, 32768u * 4);
}

TEST(EngineBTables, SmallMatrixDitherLevels) {
    // With 16 cells the factor 16 / 256 is cut to 0, so level 254 gets 0, while level 255 has its
    // own formula and reaches 16, one above the largest cell of 15.
    LutFixture f;
    EngineB b(engine_b_params(1, 1), f.lut);
    ASSERT_EQ(b.setup(ramp_matrix_4x4()), RC_OK);
    const std::int16_t* dl = dither_level(b.o());
    EXPECT_EQ(dl[254], 0);   // 16 / 256 is 0
    EXPECT_EQ(dl[255], 16);  // 255 x 15 / 255 + 1
}

// Kinds 0 and 3 run the grey table through the dither levels: entry 155 is grey 100, whose dither
// level is 40. Entry 0 is grey 255 and becomes 256. Kind 1 keeps the two tables apart.
TEST(EngineBTables, MonochromeDitherKindsComposeTheGreyTable) {
    for (std::int32_t kind : {0, 3, 1}) {
        SCOPED_TRACE(kind);
        LutFixture f;  // grey table 255 - i
        EngineB b(engine_b_params(kind, 0), f.lut);
        ASSERT_EQ(b.setup(flat_matrix(16, 16)), RC_OK);
        const std::int16_t* grey = gray_levels(b.o());
        const std::int16_t* dl = dither_level(b.o());
        if (kind == 1) {
            EXPECT_EQ(grey[155], 100);
            EXPECT_EQ(dl[100], 40);
            continue;
        }
        EXPECT_EQ(grey[0], 256);
        EXPECT_EQ(grey[155], 40);
        EXPECT_EQ(grey[255], 0);
        // After composing, the dither table reads the same as the grey table, so its index is now
        // the source grey and must not be inverted again.
        for (int v = 0; v < 256; ++v) EXPECT_EQ(dl[v], grey[v]);
    }
}

// Bad contents are refused with a code instead of reading or dividing out of bounds.
TEST(EngineBResources, BadContentsAreRefused) {
    // A grid resource has two header bytes, the count first, and then its 32 levels. Here level 5
    // drops to 0 below level 4.
    std::vector<std::uint8_t> falling = grid_resource();
    falling[2 + 5] = 0;
    std::vector<std::uint8_t> notToTop = grid_resource();
    notToTop[2 + 31] = 250;
    // One byte less cuts the last two-byte cell in half.
    std::vector<std::uint8_t> shortMatrix = ramp_matrix_4x4();
    shortMatrix.pop_back();
    std::vector<std::uint8_t> byteCells = ramp_matrix_4x4();
    byteCells[2] = 1;
    const std::vector<std::uint8_t> good = ramp_matrix_4x4();
    std::vector<std::uint8_t> cutGrid = grid_resource();
    std::vector<std::uint8_t> count31 = grid_resource();
    count31[0] = 31;
    cutGrid.resize(20);

    // failingCall is 2 for the grid and 3 for the matrix. released tells whether the refusal also
    // freed the error lines: most grid refusals do, but a grid that is cut short and the matrix
    // refusals keep them.
    struct Case {
        const char* name;
        std::int32_t colorMode;
        std::vector<std::uint8_t> grid, matrix;
        void (*spoil)(CmLut&);
        int failingCall;
        ResultCode code;
        bool released;
    } cases[] = {
        {"grid count 31", 1, count31, good, nullptr, 2, RC_BAD_OPTION, true},
        {"grid cut short", 1, cutGrid,
         good, nullptr, 2, RC_BAD_OPTION, false},
        {"grid levels fall", 1, falling, good, nullptr, 2, RC_BAD_OPTION, true},
        {"grid levels end below 255", 1, notToTop, good, nullptr, 2, RC_BAD_OPTION, true},
        {"no grid data", 1, grid_resource(), good, [](CmLut& l) { l.data = nullptr; }, 2, RC_BAD_PARAMETER, true},
        {"no data block", 1, grid_resource(), good, [](CmLut& l) { l.dataBlock = nullptr; }, 2, RC_BAD_PARAMETER, true},
        {"three channels", 1, grid_resource(), good, [](CmLut& l) { l.channelCount = 3; }, 2, RC_BAD_PARAMETER, true},
        {"source axis not rising", 1, grid_resource(), good, [](CmLut& l) { l.axis0[1] = 0; }, 2, RC_BAD_PARAMETER, true},
        {"source grid of 33", 1, grid_resource(), good, [](CmLut& l) { l.gridSize0 = 33; }, 2, RC_BAD_PARAMETER, true},
        {"matrix width 3", 1, grid_resource(), matrix_resource(3, 2, {0, 1, 2, 3, 4, 5}), nullptr, 3, RC_BAD_OPTION, false},
        {"matrix width 0", 1, grid_resource(), matrix_resource(0, 2, {}), nullptr, 3, RC_BAD_OPTION, false},
        {"matrix height 0", 1, grid_resource(), matrix_resource(4, 0, {}), nullptr, 3, RC_BAD_OPTION, false},
        {"one byte per cell", 1, grid_resource(), byteCells, nullptr, 3, RC_BAD_OPTION, false},
        {"matrix cut short", 1, grid_resource(), shortMatrix, nullptr, 3, RC_BAD_OPTION, false},
        {"matrix header only", 1, grid_resource(), {4, 4, 2}, nullptr, 3, RC_BAD_OPTION, false},
        {"percentage 0 at level 255", 1, grid_resource(), good, [](CmLut& l) { l.toneParams[1] = 0; }, 3, RC_BAD_PARAMETER, false},
        {"negative percentage", 0, grid_resource(), good, [](CmLut& l) { l.toneParams[1] = -40; }, 3, RC_BAD_PARAMETER, false},
        {"dot values past 16 bits", 1, grid_resource(), good, [](CmLut& l) { l.toneParams[1] = 30000; }, 3, RC_BAD_PARAMETER, false},
        {"monochrome axis not rising", 0, grid_resource(), good, [](CmLut& l) { l.axis0[1] = 0; }, 3, RC_BAD_PARAMETER, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LutFixture f;
        // The record is spoiled before the engine is created from it, and each row has a fresh
        // fixture, so no damage carries over to the next.
        if (c.spoil != nullptr) c.spoil(f.lut);
        EngineB b(engine_b_params(1, c.colorMode), f.lut);
        std::int32_t next = 0;
        ASSERT_EQ(feed(b.object, list_resource({1, 2, 3, -1}), &next), RC_OK);
        ResultCode rc = feed(b.object, c.grid, &next);
        // A row that fails at the matrix must first get its grid accepted, otherwise the code
        // checked below would belong to the wrong call.
        if (c.failingCall == 3) {
            ASSERT_EQ(rc, RC_OK);
            rc = feed(b.object, c.matrix, &next);
        }
        EXPECT_EQ(rc, c.code);
        EXPECT_EQ(b.o().buffers[kSlotErrorLine0].block == nullptr, c.released);
        // The object takes nothing more.
        EXPECT_EQ(feed(b.object, c.matrix, &next),
                  c.failingCall == 2 ? RC_NOT_EXPECTED : RC_RESOURCE_NOT_FOUND);
    }
}

// A 64-dot line allocates the shared error-line block, the table, the matrix and the dot values,
// in that order. At width 10000 the error lines are separate, so the third allocation still falls
// in the list call. Unlike some content refusals, each of these failures must free all the
// buffers.
TEST(EngineBResources, MemoryFailuresReleaseTheBuffers) {
    struct Case {
        const char* name;
        std::uint32_t lineWidth;
        Op op;
        int nth;  // counted from the list call
        int failingCall;
        ResultCode code;
    } cases[] = {
        {"error-line block", 64, Op::Allocate, 1, 1, RC_NO_MEMORY},
        {"third separate error line", 10000, Op::Allocate, 3, 1, RC_NO_MEMORY},
        {"second separate error line lock", 10000, Op::Lock, 2, 1, RC_LOCK_FAILED},
        {"table", 64, Op::Allocate, 2, 2, RC_NO_MEMORY},
        {"table lock", 64, Op::Lock, 2, 2, RC_LOCK_FAILED},
        {"matrix", 64, Op::Allocate, 3, 3, RC_NO_MEMORY},
        {"dot values", 64, Op::Allocate, 4, 3, RC_NO_MEMORY},
        {"dot values lock", 64, Op::Lock, 4, 3, RC_LOCK_FAILED},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LutFixture f;
        EngineB b(engine_b_params(1, 1, 720, 720, c.lineWidth), f.lut);
        // Taken with the object alive but before the first resource, so returning to this count
        // means that the buffers are gone and only the object is left.
        const std::size_t objectOnly = fault::live_blocks();
        fault::Scope scope;
        // Armed after creation, so the object's own allocations do not count towards nth.
        fault::fail_nth(c.op, c.nth);
        const ResultCode rc = b.setup();
        EXPECT_EQ(rc, c.code);
        // No call is counted after the failing one, so the counter names the call in which the
        // failure struck.
        EXPECT_EQ(b.o().resourceCallCount, c.failingCall);
        EXPECT_EQ(fault::live_blocks(), objectOnly);
    }
}

}  // namespace
}  // namespace kavrin
