/*
 * Tests the resampling of a colour table onto a 25-point grid. regrid looks up each combination of
 * the 25 levels in the old table by tetrahedral interpolation, puts the results in a new block and
 * swaps it in for the old one. The tests first pin down the levels and the interpolation weights,
 * using tables whose output bytes show the weight of each cell corner. They then check whole
 * tables, and that a failed or refused call leaves the table and the number of live blocks
 * unchanged.
 */
#include "halftone_a/regrid25.h"

#include <gtest/gtest.h>

#include "engine_a_fixture.h"

namespace kavrin::test {
namespace {

TEST(GridLevels, AreTheRoundedTwentyFourths) {
    // Adding 12, half the divisor, makes the integer division round to nearest: i = 1 gives 267 /
    // 24 = 11, i = 12 gives 3072 / 24 = 128 and i = 24 gives 6132 / 24 = 255.
    for (int i = 0; i < kGridLevelCount; ++i) EXPECT_EQ(kGridLevels[i], (i * 255 + 12) / 24) << i;
    EXPECT_EQ(kGridLevels[1], 11);
    EXPECT_EQ(kGridLevels[12], 128);
    EXPECT_EQ(kGridLevels[24], 255);
}

// A 2-point cube whose byte n is 100 only at the vertex numbered n
// (n = 4x + 2y + z): each output byte is then that vertex's weight.
void vertex_spike(int a, int b, int c, std::uint8_t* out) {
    for (int n = 0; n < 8; ++n) out[n] = (n == a * 4 + b * 2 + c) ? 100 : 0;
}

TEST(RegridInterpolate, PicksTheTetrahedronByTheOrderOfTheOffsets) {
    struct Case {
        std::uint8_t a, b, c;
        std::uint8_t weight[8];  // by vertex 000, 001, 010, 011, 100, 101, 110, 111
    };
    // Axis levels 0 and 255: D = 255 and the offsets equal the levels;
    // weights come out scaled by 100 / 255.
    auto w = [](int x) { return static_cast<std::uint8_t>(x * 100 / 255); };
    // The path goes from vertex 000 to 111, adding the axis with the largest offset first, and the
    // weights are the gaps between the sorted offsets. For 100, 200, 50: 000 gets 255 - 200 = 55,
    // 010 gets 200 - 100, 110 gets 100 - 50 and 111 gets 50. Equal offsets leave a gap of 0, so
    // 90, 90, 90 uses only the two ends.
    const Case cases[] = {
        {100, 200, 50, {w(55), 0, w(100), 0, 0, 0, w(50), w(50)}},   // fb > fa >= fc
        {100, 200, 150, {w(55), 0, w(50), w(50), 0, 0, 0, w(100)}},  // fb > fa, fc in (fa, fb]
        {100, 150, 200, {w(55), w(50), 0, w(50), 0, 0, 0, w(100)}},  // fc > fb > fa
        {100, 50, 200, {w(55), w(100), 0, 0, 0, w(50), 0, w(50)}},   // fb <= fa < fc
        {200, 50, 100, {w(55), 0, 0, 0, w(100), w(50), 0, w(50)}},   // fa >= fc > fb
        {200, 100, 50, {w(55), 0, 0, 0, w(100), 0, w(50), w(50)}},   // fa >= fb >= fc
        {90, 90, 90, {w(165), 0, 0, 0, 0, 0, 0, w(90)}},             // on the diagonal
    };
    LutHolder holder(2, 8, [](int a, int b, int c, std::uint8_t* out) { vertex_spike(a, b, c, out); });
    for (const Case& k : cases) {
        std::uint8_t out[8];
        regrid_interpolate(holder.lut, k.a, k.b, k.c, out);
        for (int n = 0; n < 8; ++n) {
            EXPECT_EQ(out[n], k.weight[n]) << int(k.a) << "," << int(k.b) << "," << int(k.c)
                                           << " vertex " << n;
        }
    }
}

TEST(RegridInterpolate, ScalesGreenAndBlueOffsetsToTheRedCell) {
    // Uneven axes: red cell 0..100 (D = 100), green 0..30, blue 0..200.
    LutHolder holder(3, 8, [](int a, int b, int c, std::uint8_t* out) {
        // Only the first cell carries spikes. Index 2 would clash in the vertex number: point 0,
        // 0, 2 gives 2, the same as 0, 1, 0.
        if (a < 2 && b < 2 && c < 2) {
            vertex_spike(a, b, c, out);
        } else {
            std::memset(out, 0, 8);
        }
    });
    // Three points are needed because each axis must end at 255 while the first cell keeps its
    // uneven width.
    const std::uint8_t red[3] = {0, 100, 255}, green[3] = {0, 30, 255}, blue[3] = {0, 200, 255};
    std::memcpy(holder.lut.axis0, red, 3);
    std::memcpy(holder.lut.axis1, green, 3);
    std::memcpy(holder.lut.axis2, blue, 3);
    // fa = 40, fb = 10 * 100 / 30 = 33, fc = 150 * 100 / 200 = 75: fb <= fa < fc.
    std::uint8_t out[8];
    regrid_interpolate(holder.lut, 40, 10, 150, out);
    // The sorted offsets are 75, 40 and 33, so 000 gets 100 - 75 = 25, 001 gets 75 - 40 = 35, 101
    // gets 40 - 33 = 7 and 111 gets 33. With D = 100 the spike of 100 makes each byte equal its
    // weight.
    const std::uint8_t expected[8] = {25, 35, 0, 0, 0, 7, 0, 33};
    for (int n = 0; n < 8; ++n) EXPECT_EQ(out[n], expected[n]) << "vertex " << n;
}

TEST(Regrid, SamplesTheOldGridAtTheTwentyFiveLevels) {
    // Linear in each axis, so the interpolation reproduces the levels exactly.
    LutHolder holder(2, 4, [](int a, int b, int c, std::uint8_t* out) {
        out[0] = static_cast<std::uint8_t>(255 * a);
        out[1] = static_cast<std::uint8_t>(255 * b);
        out[2] = static_cast<std::uint8_t>(255 * c);
        out[3] = 7;
    });
    // Kept only for comparing addresses; after regrid it points to released memory and must not be
    // read.
    const void* oldBlock = holder.lut.dataBlock;
    const std::size_t liveBefore = fault::live_blocks();
    ASSERT_EQ(regrid(holder.lut, kGridLevelCount, kGridLevels), RC_OK);
    EXPECT_NE(holder.lut.dataBlock, oldBlock);
    EXPECT_EQ(holder.lut.data, holder.lut.dataBlock);
    EXPECT_EQ(fault::live_blocks(), liveBefore);  // old block released, new one live
    EXPECT_EQ(holder.lut.gridSize0, 25);
    EXPECT_EQ(holder.lut.gridSize1, 25);
    EXPECT_EQ(holder.lut.gridSize2, 25);
    for (int i = 0; i < 25; ++i) {
        EXPECT_EQ(holder.lut.axis0[i], kGridLevels[i]);
        EXPECT_EQ(holder.lut.axis1[i], kGridLevels[i]);
        EXPECT_EQ(holder.lut.axis2[i], kGridLevels[i]);
    }
    for (int i = 25; i < 32; ++i) {
        EXPECT_EQ(holder.lut.axis0[i], 0xA0 + i);  // entries past the grid are kept
        EXPECT_EQ(holder.lut.axis1[i], 0xA0 + i);
        EXPECT_EQ(holder.lut.axis2[i], 0xA0 + i);
    }
    for (int i = 0; i < 25; ++i)
        for (int j = 0; j < 25; ++j)
            for (int k = 0; k < 25; ++k) {
                // The first axis varies slowest and each point has 4 bytes: i, j, k = 1, 2, 3 is
                // point (25 + 2) * 25 + 3 = 678, at byte 2712.
                const std::uint8_t* p = holder.lut.data + ((i * 25 + j) * 25 + k) * 4;
                ASSERT_EQ(p[0], kGridLevels[i]);
                ASSERT_EQ(p[1], kGridLevels[j]);
                ASSERT_EQ(p[2], kGridLevels[k]);
                ASSERT_EQ(p[3], 7);
            }
}

TEST(Regrid, CornersKeepTheOldCornerPoints) {
    LutHolder holder(17, 4, mixed_point);
    const std::vector<std::uint8_t> old = holder.data_copy();
    ASSERT_EQ(regrid(holder.lut, kGridLevelCount, kGridLevels), RC_OK);
    // The last points are number 15624 of the new grid and 4912 of the old one, both at level 255
    // on each axis. A sample that falls on an old point puts its whole weight there, so the bytes
    // match exactly.
    const std::size_t last25 = static_cast<std::size_t>(25 * 25 * 25 - 1) * 4;
    const std::size_t last17 = static_cast<std::size_t>(17 * 17 * 17 - 1) * 4;
    for (int n = 0; n < 4; ++n) {
        EXPECT_EQ(holder.lut.data[n], old[n]);
        EXPECT_EQ(holder.lut.data[last25 + n], old[last17 + n]);
    }
}

TEST(Regrid, RegriddingARegriddedTableChangesNoData) {
    LutHolder holder(17, 4, mixed_point);
    ASSERT_EQ(regrid(holder.lut, kGridLevelCount, kGridLevels), RC_OK);
    const std::vector<std::uint8_t> once = holder.data_copy();
    // This time each sample falls on a grid point, so no rounding can creep in and the data must
    // repeat byte for byte.
    ASSERT_EQ(regrid(holder.lut, kGridLevelCount, kGridLevels), RC_OK);
    EXPECT_EQ(holder.data_copy(), once);
}

TEST(Regrid, AFailureLeavesTheTableUnchanged) {
    struct Case {
        fault::Op op;
        ResultCode expected;
    };
    // The lock comes after the allocation, so in the second case the new block already exists and
    // must be released again; the live count below would show it otherwise.
    for (const Case k : {Case{fault::Op::Allocate, RC_NO_MEMORY}, Case{fault::Op::Lock, RC_LOCK_FAILED}}) {
        LutHolder holder(9, 4, mixed_point);
        const CmLut before = holder.lut;
        const std::vector<std::uint8_t> data = holder.data_copy();
        const std::size_t live = fault::live_blocks();
        {
            fault::Scope scope;
            fault::fail_nth(k.op, 1);
            EXPECT_EQ(regrid(holder.lut, kGridLevelCount, kGridLevels), k.expected);
        }
        EXPECT_EQ(std::memcmp(&before, &holder.lut, sizeof before), 0);
        EXPECT_EQ(holder.data_copy(), data);
        EXPECT_EQ(fault::live_blocks(), live);
    }
}

TEST(Regrid, RefusesAGridItCannotSearch) {
    // Axes that do not rise strictly to 255, no data, or too many channels
    // would make the cell search leave the table or divide by zero.
    struct Case {
        const char* what;
        std::function<void(CmLut&)> spoil;
    };
    // Each case spoils one property of a valid 9-point table, whose last index is 8. An axis array
    // has 32 entries, so 33 points would read past its end.
    const Case cases[] = {
        {"flat step", [](CmLut& l) { l.axis1[3] = l.axis1[2]; }},
        {"last below 255", [](CmLut& l) { l.axis2[8] = 250; }},
        {"first above 0", [](CmLut& l) { l.axis0[0] = 1; }},
        {"one point", [](CmLut& l) { l.gridSize0 = 1; }},
        {"33 points", [](CmLut& l) { l.gridSize1 = 33; }},
        {"no data", [](CmLut& l) { l.data = nullptr; }},
        {"nine channels", [](CmLut& l) { l.channelCount = 9; }},
    };
    for (const Case& k : cases) {
        LutHolder holder(9, 4, mixed_point);
        k.spoil(holder.lut);
        const CmLut before = holder.lut;
        const std::size_t live = fault::live_blocks();
        EXPECT_EQ(regrid(holder.lut, kGridLevelCount, kGridLevels), RC_FAILED) << k.what;
        EXPECT_EQ(std::memcmp(&before, &holder.lut, sizeof before), 0) << k.what;
        EXPECT_EQ(fault::live_blocks(), live) << k.what;
        // The "no data" case cleared this pointer; it is put back before the holder is destroyed.
        holder.lut.data = static_cast<std::uint8_t*>(holder.lut.dataBlock);
    }
}

}  // namespace
}  // namespace kavrin::test
