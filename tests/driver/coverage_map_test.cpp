// The ink-coverage map: cells of the page, ink summed over the planes.
#include <gtest/gtest.h>

#include <vector>

#include "coverage_map.h"

using kavrin::driver::CoverageMap;

TEST(CoverageMap, SumsTheInkOfEachAreaOverThePlanes) {
    // 20 x 4 dots in 2 x 2 cells of 10 x 2 dots: the left cells of line 0
    // and 1 full cyan, the right cells half black (every other dot), bottom
    // row of cells no ink.  Cells do not start on byte boundaries (dot 10).
    const int dots = 20, lines = 4, planes = 4;
    const std::size_t stride = 3;
    std::vector<std::vector<std::uint8_t>> rgbRows;
    CoverageMap map(dots, lines, planes, 2, 2, [&](const std::uint8_t* rgb) { rgbRows.emplace_back(rgb, rgb + 6); });
    for (int y = 0; y < lines; ++y) {
        std::vector<std::uint8_t> rows(planes * stride, 0);
        if (y < 2) {
            rows[0] = 0xFF;           // cyan dots 0..7
            rows[1] = 0xC0;           // cyan dots 8, 9
            rows[3 * stride + 1] = 0x2A;  // black dots 10, 12, 14
            rows[3 * stride + 2] = 0xAA;  // black dots 16, 18
        }
        const std::uint8_t* p[4] = {&rows[0], &rows[stride], &rows[2 * stride], &rows[3 * stride]};
        map.line(p);
    }
    map.finish();
    ASSERT_EQ(rgbRows.size(), 2u);
    EXPECT_DOUBLE_EQ(map.peak(), 100.0);
    EXPECT_DOUBLE_EQ(map.mean(), 100.0 * (20 + 10) / 80);
    std::uint8_t full[3], half[3], none[3];
    CoverageMap::colour(100, full);
    CoverageMap::colour(50, half);
    CoverageMap::colour(0, none);
    EXPECT_EQ(std::vector<std::uint8_t>(rgbRows[0].begin(), rgbRows[0].begin() + 3), std::vector<std::uint8_t>(full, full + 3));
    EXPECT_EQ(std::vector<std::uint8_t>(rgbRows[0].begin() + 3, rgbRows[0].end()), std::vector<std::uint8_t>(half, half + 3));
    EXPECT_EQ(std::vector<std::uint8_t>(rgbRows[1].begin(), rgbRows[1].begin() + 3), std::vector<std::uint8_t>(none, none + 3));
    EXPECT_EQ(none[0], 255);
    EXPECT_EQ(none[2], 255) << "no ink is white";
}

TEST(CoverageMap, AShortPageStillGivesEveryRow) {
    std::size_t rows = 0;
    CoverageMap map(16, 10, 1, 4, 5, [&](const std::uint8_t*) { ++rows; });
    std::vector<std::uint8_t> line(2, 0xFF);
    const std::uint8_t* p[1] = {line.data()};
    for (int y = 0; y < 3; ++y) map.line(p);
    map.finish();
    EXPECT_EQ(rows, 5u);
    EXPECT_DOUBLE_EQ(map.peak(), 100.0);
}
