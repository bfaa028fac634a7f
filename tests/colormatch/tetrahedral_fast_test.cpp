// The fast translation of long runs against the reference, at every SIMD
// level this processor runs: random tables (uneven axes, unequal sizes, 1 to
// 8 channels), every pixel layout, run lengths around the switch-over and the
// vector widths, and tables outside the record's invariants, which must be
// handed to the reference unchanged.
#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "colormatch/cell_tables.h"
#include "colormatch/tetrahedral.h"
#include "colormatch/tetrahedral_fast.h"
#include "colormatch/tetrahedral_simd.h"

namespace {

using kavrin::PixelLayout;

struct Table {
    CmLut lut{};
    std::vector<std::uint8_t> data;
};

// Strictly rising levels from 0 to 255 at n random positions.
std::vector<std::uint8_t> random_axis(std::mt19937& rng, int n) {
    std::vector<int> levels(254);
    for (int i = 0; i < 254; ++i) levels[i] = i + 1;
    std::shuffle(levels.begin(), levels.end(), rng);
    std::vector<std::uint8_t> axis = {0, 255};
    for (int i = 0; i < n - 2; ++i) axis.push_back(static_cast<std::uint8_t>(levels[i]));
    std::sort(axis.begin(), axis.end());
    return axis;
}

Table random_table(std::mt19937& rng, int n0, int n1, int n2, int ch) {
    Table t;
    t.lut.channelCount = ch;
    t.lut.gridSize0 = n0;
    t.lut.gridSize1 = n1;
    t.lut.gridSize2 = n2;
    const auto a0 = random_axis(rng, n0), a1 = random_axis(rng, n1), a2 = random_axis(rng, n2);
    std::copy(a0.begin(), a0.end(), t.lut.axis0);
    std::copy(a1.begin(), a1.end(), t.lut.axis1);
    std::copy(a2.begin(), a2.end(), t.lut.axis2);
    t.data.resize(static_cast<std::size_t>(n0) * n1 * n2 * ch);
    for (auto& b : t.data) b = static_cast<std::uint8_t>(rng());
    t.lut.data = t.data.data();
    return t;
}

std::vector<std::uint8_t> random_pixels(std::mt19937& rng, std::size_t bytes, const CmLut& lut) {
    std::vector<std::uint8_t> px(bytes);
    for (std::size_t i = 0; i < bytes; ++i) {
        switch (rng() % 4) {  // grid levels, their neighbours and the ends are the edge cases
            case 0: px[i] = lut.axis0[rng() % lut.gridSize0]; break;
            case 1: px[i] = static_cast<std::uint8_t>(lut.axis1[rng() % lut.gridSize1] + 1); break;
            case 2: px[i] = (rng() & 1) ? 0 : 255; break;
            default: px[i] = static_cast<std::uint8_t>(rng()); break;
        }
    }
    // Runs of repeated pixels, as in flat areas of a page.
    for (std::size_t i = 8; i + 8 < bytes; i += 97) std::copy_n(&px[i - 8], 8, &px[i]);
    return px;
}

// Every level's per-run routine and, where the level has one and the
// table suits it, its cell-table routine against the reference.
void expect_same(const CmLut& lut, const PixelLayout& layout, std::int32_t count,
                 const std::vector<std::uint8_t>& src, const char* what) {
    const std::size_t out = static_cast<std::size_t>(count) * lut.channelCount;
    std::vector<std::uint8_t> ref(out + 1, 0xA5);
    kavrin::tetra_run(lut, layout, count, src.data(), ref.data());
    kavrin::CellTables cells;
    kavrin::build_cell_tables(lut, cells);
    for (kavrin::SimdLevel level : kavrin::kSimdLevels) {
        if (!kavrin::simd_supported(level)) continue;
        std::vector<std::uint8_t> fast(out + 1, 0xA5);
        kavrin::tetra_run_for(level)(lut, layout, count, src.data(), fast.data());
        ASSERT_EQ(ref, fast) << what << " at " << kavrin::simd_level_name(level) << ": sizes "
                             << lut.gridSize0 << "x" << lut.gridSize1 << "x" << lut.gridSize2 << ", "
                             << lut.channelCount << " channels, layout " << layout.pixelBytes << "/"
                             << layout.redOffset << ", count " << count;
        // the level's cell routine, and at AVX-512 the byte-permute one, each over its own tables
        const kavrin::CellRun cellRuns[2] = {cells.usable ? kavrin::cell_run_for(level) : nullptr,
                                             level == kavrin::SimdLevel::avx3 && cells.wideUsable
                                                 ? kavrin::cell_run_vbmi()
                                                 : nullptr};
        for (int which = 0; which < 2; ++which) {
            if (cellRuns[which] == nullptr || !kavrin::cell_tables_match(lut, cells)) continue;
            std::fill(fast.begin(), fast.end(), 0xA5);
            cellRuns[which](lut, cells, layout, count, src.data(), fast.data());
            ASSERT_EQ(ref, fast) << what << " through the " << (which == 0 ? "cell" : "byte-lookup")
                                 << " tables at " << kavrin::simd_level_name(level) << ": sizes " << lut.gridSize0
                                 << "x" << lut.gridSize1 << "x" << lut.gridSize2 << ", layout "
                                 << layout.pixelBytes << "/" << layout.redOffset << ", count " << count;
        }
    }
}

// Evenly spaced levels as the resource makers round them (0, 16, 32, ...,
// 128, 143, ... for 17 points), or truncated.
std::vector<std::uint8_t> even_axis(int n, bool rounded) {
    std::vector<std::uint8_t> axis(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i)
        axis[static_cast<std::size_t>(i)] =
            static_cast<std::uint8_t>((i * 255 + (rounded ? (n - 1) / 2 : 0)) / (n - 1));
    return axis;
}

TEST(TetrahedralFast, MatchesReferenceOnRandomTablesAndRuns) {
    std::mt19937 rng(20261218);
    // The three layouts of the interface and one taken at run time.
    const PixelLayout layouts[] = {{3, 0, 1, 2}, {3, 2, 1, 0}, {4, 1, 2, 3}, {4, 3, 0, 2}};
    const std::int32_t counts[] = {0, 1, kavrin::kFastRunMinimum - 1, kavrin::kFastRunMinimum, 63, 64, 65,
                                   257, 2048};
    for (int round = 0; round < 60; ++round) {
        const int n = 2 + static_cast<int>(rng() % 31);
        const bool equal = round % 3 != 0;
        const int n1 = equal ? n : 2 + static_cast<int>(rng() % 31);
        const int n2 = equal ? n : 2 + static_cast<int>(rng() % 31);
        const int ch = round % 4 == 0 ? 1 + static_cast<int>(rng() % 8) : 4;
        const Table t = random_table(rng, n, n1, n2, ch);
        for (const PixelLayout& layout : layouts)
            for (std::int32_t count : counts) {
                const auto src = random_pixels(rng, static_cast<std::size_t>(count) * layout.pixelBytes + 1, t.lut);
                expect_same(t.lut, layout, count, src, "random table");
            }
    }
    // One random axis for all three (the routines that share equal axes'
    // tables), uneven widths whose divisors shift, up to 31 cells.
    for (int round = 0; round < 30; ++round) {
        const int n = 2 + static_cast<int>(rng() % 31);
        Table t = random_table(rng, n, n, n, 4);
        std::copy_n(t.lut.axis0, n, t.lut.axis1);
        std::copy_n(t.lut.axis0, n, t.lut.axis2);
        for (const PixelLayout& layout : layouts)
            for (std::int32_t count : counts) {
                const auto src = random_pixels(rng, static_cast<std::size_t>(count) * layout.pixelBytes + 1, t.lut);
                expect_same(t.lut, layout, count, src, "random table, equal axes");
            }
    }
}

TEST(TetrahedralFast, EveryLevelOfEveryAxisOfFullTables) {
    std::mt19937 rng(7);
    for (int n : {2, 17, 25, 32}) {
        const Table t = random_table(rng, n, n, n, 4);
        // All 256 levels on each axis against varied other components.
        std::vector<std::uint8_t> src(256 * 3 * 3);
        for (int axis = 0; axis < 3; ++axis)
            for (int v = 0; v < 256; ++v) {
                std::uint8_t* p = &src[(axis * 256 + v) * 3];
                for (int k = 0; k < 3; ++k) p[k] = static_cast<std::uint8_t>(k == axis ? v : rng());
            }
        expect_same(t.lut, {3, 0, 1, 2}, 256 * 3, src, "every level");
    }
}

TEST(TetrahedralFast, CellTablesMatchReferenceOnEvenAxes) {
    // the tables the module builds and loads: even axes, rounded or not,
    // every size, equal and unequal axes; plus engine A's 25-point grid
    std::mt19937 rng(20270101);
    const PixelLayout layouts[] = {{3, 0, 1, 2}, {3, 2, 1, 0}, {4, 1, 2, 3}, {4, 3, 0, 2}};
    const std::int32_t counts[] = {1, 7, 8, 15, 16, 17, 33, 2048};
    int usable = 0;
    for (int n = 2; n <= 32; ++n)
        for (int round = 0; round < 4; ++round) {
            const int sizes[3] = {n, round < 2 ? n : 2 + static_cast<int>(rng() % 31),
                                  round < 2 ? n : 2 + static_cast<int>(rng() % 31)};
            Table t = random_table(rng, sizes[0], sizes[1], sizes[2], 4);
            std::uint8_t* axes[3] = {t.lut.axis0, t.lut.axis1, t.lut.axis2};
            for (int k = 0; k < 3; ++k) {
                const auto axis = even_axis(sizes[k], round % 2 == 0);
                std::copy(axis.begin(), axis.end(), axes[k]);
            }
            kavrin::CellTables cells;
            kavrin::build_cell_tables(t.lut, cells);
            if (n == 17 || n == 32) usable += cells.usable ? 1 : 0;
            for (const PixelLayout& layout : layouts)
                for (std::int32_t count : counts) {
                    const auto src = random_pixels(rng, static_cast<std::size_t>(count) * layout.pixelBytes + 1, t.lut);
                    expect_same(t.lut, layout, count, src, "even axes");
                }
        }
    // the multiply and shift finds the cells of the built-in tables' axes
    // (some others, such as 31 rounded points, take the per-run path)
    EXPECT_EQ(usable, 2 * 4);
    Table grid25 = random_table(rng, 25, 25, 25, 4);
    const std::uint8_t levels25[25] = {0,   11,  21,  32,  43,  53,  64,  74,  85,  96,  106, 117, 128,
                                       138, 149, 159, 170, 181, 191, 202, 213, 223, 234, 244, 255};
    for (std::uint8_t* axis : {grid25.lut.axis0, grid25.lut.axis1, grid25.lut.axis2}) std::copy_n(levels25, 25, axis);
    if (kavrin::simd_supported(kavrin::SimdLevel::avx2)) {
        EXPECT_NE(kavrin::cell_run_for(kavrin::SimdLevel::avx2), nullptr);
    }
    kavrin::CellTables cells25;
    kavrin::build_cell_tables(grid25.lut, cells25);
    EXPECT_TRUE(cells25.usable);
    const auto src = random_pixels(rng, 3 * 2048 + 1, grid25.lut);
    expect_same(grid25.lut, {3, 0, 1, 2}, 2048, src, "engine A's grid");
}

// Uneven axes of up to 16 cells whose widths all divide without shift, as
// the AVX2 routine of byte-shuffled tables takes them (near-even widths, so
// that one multiplier finds every cell): each axis its own, so that no
// table of one axis stands in for another's, every layout and the run
// lengths around its 16- and 32-pixel steps and the bytes a step reads.
TEST(TetrahedralFast, ShortCellTablesMatchReference) {
    std::mt19937 rng(20270102);
    const std::uint8_t widths[] = {12, 13, 14, 15, 16, 18, 20, 21, 22, 24};
    const auto axis_of_widths = [&] {
        for (;;) {
            std::vector<std::uint8_t> axis = {0};
            int level = 0;
            while (255 - level > 24) {
                level += widths[rng() % std::size(widths)];
                axis.push_back(static_cast<std::uint8_t>(level));
            }
            const int last = 255 - level;
            if (axis.size() > 16 || std::find(std::begin(widths), std::end(widths), last) == std::end(widths)) continue;
            axis.push_back(255);
            return axis;
        }
    };
    const PixelLayout layouts[] = {{3, 0, 1, 2}, {3, 2, 1, 0}, {4, 1, 2, 3}, {4, 3, 0, 2}};
    const std::int32_t counts[] = {15, 16, 17, 31, 32, 33, 47, 48, 49, 65, 2048};
    for (int round = 0; round < 24; ++round) {
        const auto a0 = axis_of_widths(), a1 = axis_of_widths(), a2 = axis_of_widths();
        Table t = random_table(rng, static_cast<int>(a0.size()), static_cast<int>(a1.size()),
                               static_cast<int>(a2.size()), 4);
        std::copy(a0.begin(), a0.end(), t.lut.axis0);
        std::copy(a1.begin(), a1.end(), t.lut.axis1);
        std::copy(a2.begin(), a2.end(), t.lut.axis2);
        if (round % 4 == 0) {  // and equal axes, whose tables the routine shares
            std::copy(a0.begin(), a0.end(), t.lut.axis1);
            std::copy(a0.begin(), a0.end(), t.lut.axis2);
            t.lut.gridSize1 = t.lut.gridSize2 = t.lut.gridSize0;
            t.data.resize(a0.size() * a0.size() * a0.size() * 4);
            t.lut.data = t.data.data();
        }
        for (const PixelLayout& layout : layouts)
            for (std::int32_t count : counts) {
                const auto src = random_pixels(rng, static_cast<std::size_t>(count) * layout.pixelBytes + 1, t.lut);
                expect_same(t.lut, layout, count, src, "uneven axes of up to 16 cells");
            }
    }
    // the built-in grids' even axes of up to 17 points have their multiplier
    for (int n = 2; n <= 17; ++n)
        for (bool rounded : {false, true}) {
            Table t = random_table(rng, n, n, n, 4);
            const auto axis = even_axis(n, rounded);
            for (std::uint8_t* a : {t.lut.axis0, t.lut.axis1, t.lut.axis2}) std::copy(axis.begin(), axis.end(), a);
            kavrin::CellTables cells;
            kavrin::build_cell_tables(t.lut, cells);
            EXPECT_TRUE(cells.shortGuessFound) << n << " points" << (rounded ? ", rounded" : "");
        }
}

TEST(TetrahedralFast, CellTablesFollowChangesOfTheTable) {
    // tables built for one record are refused once its sizes or axes change
    std::mt19937 rng(5);
    Table t = random_table(rng, 17, 17, 17, 4);
    const auto axis = even_axis(17, true);
    for (std::uint8_t* a : {t.lut.axis0, t.lut.axis1, t.lut.axis2}) std::copy(axis.begin(), axis.end(), a);
    kavrin::CellTables cells;
    kavrin::build_cell_tables(t.lut, cells);
    ASSERT_TRUE(kavrin::cell_tables_match(t.lut, cells));
    CmLut changed = t.lut;
    changed.axis1[5] = static_cast<std::uint8_t>(changed.axis1[5] + 1);
    EXPECT_FALSE(kavrin::cell_tables_match(changed, cells));
    changed = t.lut;
    changed.gridSize2 = 16;
    changed.axis2[15] = 255;
    EXPECT_FALSE(kavrin::cell_tables_match(changed, cells));
    changed = t.lut;
    changed.axis0[20] = 7;  // past the used entries: no change
    EXPECT_TRUE(kavrin::cell_tables_match(changed, cells));
    changed.channelCount = 3;
    EXPECT_FALSE(kavrin::cell_tables_match(changed, cells));
}

// Tables the module never builds (an axis not starting at 0, one not
// reaching 255, a flat cell) go to the reference, whatever it makes of them.
TEST(TetrahedralFast, TablesOutsideTheInvariantsGoToTheReference) {
    std::mt19937 rng(11);
    const auto broken = [&](int which) {
        Table t = random_table(rng, 9, 9, 9, 4);
        switch (which) {
            case 0: t.lut.axis0[0] = 5; break;
            case 1: t.lut.axis1[8] = 200; break;
            default: t.lut.axis2[4] = t.lut.axis2[3]; break;
        }
        return t;
    };
    for (int which = 0; which < 3; ++which) {
        const Table t = broken(which);
        std::vector<std::uint8_t> src(3 * 300);
        for (auto& b : src) b = static_cast<std::uint8_t>(rng());
        expect_same(t.lut, {3, 0, 1, 2}, 300, src, "broken table");
    }
}

// The two identities the fast path rests on, over their whole domains.
TEST(TetrahedralFast, ReciprocalDivisionIsExact) {
    for (std::uint32_t d = 1; d <= 255; ++d) {
        const std::uint32_t r = kavrin::division_reciprocal(d);
        for (std::uint32_t n = 0; n <= 255 * d; ++n)
            ASSERT_EQ(kavrin::divide_by_reciprocal(n, r), n / d) << n << " / " << d;
    }
}

// The 16-bit divisor of the byte-lookup tables: where it is given, exact for
// every n <= 255 w; given for every width a grid of 3 or more even points
// has (the tables of the built-in resources and engine A's grid).
TEST(TetrahedralFast, WideDivisorIsExactWhereGiven) {
    for (std::uint32_t w = 1; w <= 255; ++w) {
        std::uint32_t mul = 0, shift = 0;
        if (!kavrin::wide_divisor(w, mul, shift)) {
            EXPECT_TRUE(w == 1 || w > 128) << "no divisor for width " << w;
            continue;
        }
        ASSERT_LT(mul, 1u << 16) << w;
        for (std::uint32_t n = 0; n <= 255 * w; ++n)
            ASSERT_EQ(((n * mul) >> 16) >> shift, n / w) << n << " / " << w;
    }
}

// Runs that end where the caller's bytes end, followed by an unmapped page:
// no routine reads or writes past them (the last, partial vector step
// included).
TEST(TetrahedralFast, RunsEndingAtAnUnmappedPageStayInside) {
    const auto page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
    const std::size_t span = 4 * page;  // three pages of room, the fourth unmapped
    void* block = mmap(nullptr, 2 * span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(block, MAP_FAILED);
    auto* base = static_cast<std::uint8_t*>(block);
    ASSERT_EQ(mprotect(base + span - page, page, PROT_NONE), 0);
    ASSERT_EQ(mprotect(base + 2 * span - page, page, PROT_NONE), 0);
    std::mt19937 rng(3);
    Table t = random_table(rng, 17, 17, 17, 4);
    const auto axis = even_axis(17, true);
    for (std::uint8_t* a : {t.lut.axis0, t.lut.axis1, t.lut.axis2}) std::copy(axis.begin(), axis.end(), a);
    const PixelLayout layouts[] = {{3, 0, 1, 2}, {4, 1, 2, 3}};
    for (const PixelLayout& layout : layouts)
        for (std::int32_t count : {1, 5, 17, 49, 50, 61, 255}) {
            const std::size_t in = static_cast<std::size_t>(count) * layout.pixelBytes, out = 4u * count;
            std::uint8_t* src = base + span - page - in;
            std::uint8_t* dst = base + 2 * span - page - out;
            for (std::size_t i = 0; i < in; ++i) src[i] = static_cast<std::uint8_t>(rng());
            std::vector<std::uint8_t> ref(out);
            kavrin::tetra_run(t.lut, layout, count, src, ref.data());
            kavrin::CellTables cells;
            kavrin::build_cell_tables(t.lut, cells);
            for (kavrin::SimdLevel level : kavrin::kSimdLevels) {
                if (!kavrin::simd_supported(level)) continue;
                std::memset(dst, 0, out);
                kavrin::tetra_run_for(level)(t.lut, layout, count, src, dst);
                EXPECT_TRUE(std::equal(ref.begin(), ref.end(), dst)) << kavrin::simd_level_name(level);
                const kavrin::CellRun cellRun = kavrin::cell_run_at(level, cells);
                if (cellRun == nullptr) continue;
                std::memset(dst, 0, out);
                cellRun(t.lut, cells, layout, count, src, dst);
                EXPECT_TRUE(std::equal(ref.begin(), ref.end(), dst)) << "cells at " << kavrin::simd_level_name(level);
            }
        }
    munmap(block, 2 * span);
}

TEST(TetrahedralFast, ScaledFractionIsExact) {
    for (std::uint32_t w = 1; w <= 255; ++w)
        for (std::uint32_t a = 0; a <= w; ++a) {
            const std::uint32_t f = ((a << 24) + w - 1) / w;
            for (std::uint32_t d = 1; d <= 255; ++d)
                ASSERT_EQ((f * d) >> 24, a * d / w) << a << " * " << d << " / " << w;
        }
}

}  // namespace
