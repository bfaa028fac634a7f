// Tetrahedral interpolation on hand-built records.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <random>
#include <vector>

#include "colormatch/tetrahedral.h"

using namespace kavrin;

namespace {

struct Table {
    CmLut lut{};
    std::vector<std::uint8_t> grid;

    Table(const std::vector<std::uint8_t>& axis, int ch) {
        const int n = static_cast<int>(axis.size());
        lut.gridSize0 = lut.gridSize1 = lut.gridSize2 = n;
        lut.channelCount = ch;
        std::copy(axis.begin(), axis.end(), lut.axis0);
        std::copy(axis.begin(), axis.end(), lut.axis1);
        std::copy(axis.begin(), axis.end(), lut.axis2);
        grid.assign(static_cast<std::size_t>(n * n * n * ch), 0);
        lut.data = grid.data();
    }
    std::uint8_t* at(int a, int b, int c) {
        const int n = lut.gridSize0;
        return grid.data() + ((a * n + b) * n + c) * lut.channelCount;
    }
    std::vector<std::uint8_t> run(int r, int g, int b) const {
        std::vector<std::uint8_t> out(static_cast<std::size_t>(lut.channelCount));
        tetra_pixel(lut, static_cast<std::uint8_t>(r), static_cast<std::uint8_t>(g),
                    static_cast<std::uint8_t>(b), out.data());
        return out;
    }
};

// A single cell, 8 channels: channel u*4 + v*2 + w is 255 at vertex
// V(u, v, w) and 0 elsewhere, so with d = 255 each output is that vertex's
// weight.
TEST(Tetrahedral, WeightsOfEachTetrahedron) {
    Table t({0, 255}, 8);
    for (int u = 0; u < 2; ++u)
        for (int v = 0; v < 2; ++v)
            for (int w = 0; w < 2; ++w) t.at(u, v, w)[u * 4 + v * 2 + w] = 255;

    struct Case {
        int x, y, z;
        std::array<int, 8> w;  // weights of V000, V001, V010, V011, V100, V101, V110, V111
    } cases[] = {
        {200, 100, 50, {55, 0, 0, 0, 100, 0, 50, 50}},   // Y <= X, Z <= Y
        {200, 50, 100, {55, 0, 0, 0, 100, 50, 0, 50}},   // Y < Z <= X
        {100, 50, 200, {55, 100, 0, 0, 0, 50, 0, 50}},   // Y <= X < Z
        {100, 200, 50, {55, 0, 100, 0, 0, 0, 50, 50}},   // Z <= X < Y
        {50, 200, 100, {55, 0, 100, 50, 0, 0, 0, 50}},   // X < Z <= Y
        {50, 100, 200, {55, 100, 0, 50, 0, 0, 0, 50}},   // X < Y < Z
        {90, 90, 90, {165, 0, 0, 0, 0, 0, 0, 90}},       // grey: only the diagonal
        {0, 0, 0, {255, 0, 0, 0, 0, 0, 0, 0}},
        {255, 255, 255, {0, 0, 0, 0, 0, 0, 0, 255}},
        {255, 0, 255, {0, 0, 0, 0, 0, 255, 0, 0}},
    };
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> out = t.run(c.x, c.y, c.z);
        for (int k = 0; k < 8; ++k)
            EXPECT_EQ(out[static_cast<std::size_t>(k)], c.w[static_cast<std::size_t>(k)])
                << c.x << "," << c.y << "," << c.z << " vertex " << k;
    }
}

// Y and Z are scaled to the width of the axis-0 cell, so the cell a grid
// level falls into shows in the truncation: 100 lies at the top of the cell
// 0..100, not at the bottom of 100..255.
TEST(Tetrahedral, InputOnAGridLevelUsesTheCellBelow) {
    Table t({0, 100, 255}, 1);
    t.at(1, 1, 1)[0] = 201;
    // Cell below (d = 100): weights 50 / 50 of V(1,0,0) = 0 and V(1,1,1) = 201 -> 100.
    // Cell above (d = 155) would give 77 * 201 / 155 = 99.
    EXPECT_EQ(t.run(100, 50, 50)[0], 100);
}

TEST(Tetrahedral, GridLevelsReproduceGridPointsAndResultsStayWithinVertices) {
    const std::vector<std::uint8_t> axis = {0, 3, 40, 41, 128, 200, 254, 255};
    Table t(axis, 3);
    std::mt19937 rng(7);
    for (auto& b : t.grid) b = static_cast<std::uint8_t>(rng());
    const int n = static_cast<int>(axis.size());
    for (int a = 0; a < n; ++a)
        for (int b = 0; b < n; ++b)
            for (int c = 0; c < n; ++c) {
                const std::vector<std::uint8_t> out = t.run(axis[a], axis[b], axis[c]);
                const std::uint8_t* p = t.at(a, b, c);
                ASSERT_EQ(std::vector<std::uint8_t>(p, p + 3), out) << a << "," << b << "," << c;
            }
    // Off the levels the result lies between the cell's extremes.
    for (int i = 0; i < 2000; ++i) {
        const int x[3] = {static_cast<int>(rng() % 256), static_cast<int>(rng() % 256),
                          static_cast<int>(rng() % 256)};
        int cell[3];
        for (int k = 0; k < 3; ++k) {
            cell[k] = 1;
            while (axis[static_cast<std::size_t>(cell[k])] < x[k]) ++cell[k];
        }
        const std::vector<std::uint8_t> out = t.run(x[0], x[1], x[2]);
        for (int ch = 0; ch < 3; ++ch) {
            int lo = 255, hi = 0;
            for (int u = 0; u < 2; ++u)
                for (int v = 0; v < 2; ++v)
                    for (int w = 0; w < 2; ++w) {
                        const int val = t.at(cell[0] - 1 + u, cell[1] - 1 + v, cell[2] - 1 + w)[ch];
                        lo = std::min(lo, val);
                        hi = std::max(hi, val);
                    }
            ASSERT_GE(out[static_cast<std::size_t>(ch)], lo);
            ASSERT_LE(out[static_cast<std::size_t>(ch)], hi);
        }
    }
}

TEST(Tetrahedral, RunHonoursTheLayoutAndPacksTheOutput) {
    Table t({0, 255}, 2);
    for (int u = 0; u < 2; ++u)
        for (int v = 0; v < 2; ++v)
            for (int w = 0; w < 2; ++w) {
                t.at(u, v, w)[0] = static_cast<std::uint8_t>(u * 255);  // follows red
                t.at(u, v, w)[1] = static_cast<std::uint8_t>(w * 255);  // follows blue
            }
    const std::uint8_t bgr[] = {10, 20, 30, 40, 50, 60};  // pixels (r30 b10), (r60 b40)
    std::uint8_t out[4] = {};
    tetra_run(t.lut, PixelLayout{3, 2, 1, 0}, 2, bgr, out);
    EXPECT_EQ(out[0], 30);
    EXPECT_EQ(out[1], 10);
    EXPECT_EQ(out[2], 60);
    EXPECT_EQ(out[3], 40);
}

}  // namespace
