// The lookup-table resource: an RGB -> ink grid with its header, axis
// tables and the two grey-axis tables, as the colour-matching object loads it.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace kavrin::driver {

struct LutResource {
    int gridSize = 17;           // points per axis, 2..32
    int channels = 4;            // bytes per grid point (C, M, Y, K)
    std::uint8_t tableType = 1;  // 1: ink table, 0 means no ink
    std::uint8_t diagonalKey = 50;  // 50: the composite grey axis may replace the grid's
    std::array<std::uint8_t, 3> dominantReduction{0, 0, 0};
    std::array<std::int8_t, 3> hueShift{0, 0, 0};
    std::int8_t saturationBoost = 0;
    std::array<std::int8_t, 3> pairReduction{0, 0, 0};
    std::array<std::int16_t, 5> toneParams{250, 100, 0, 0, 0};
    std::array<std::int16_t, 4> engineParams{200, 0, 300, 0};
    std::vector<std::uint8_t> axis;        // gridSize levels, 0 .. 255 rising
    std::vector<std::uint8_t> grid;        // gridSize^3 * channels, red slowest
    std::vector<std::uint8_t> blackOnly;   // gridSize ink values
    std::vector<std::uint8_t> composite;   // gridSize * channels
};

// Evenly spaced levels 0 .. 255, rounded.
std::vector<std::uint8_t> grid_levels(int gridSize);

// The resource bytes.
std::vector<std::uint8_t> encode_lut(const LutResource& lut);

}  // namespace kavrin::driver
