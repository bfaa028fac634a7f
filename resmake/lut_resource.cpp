/*
 * Packs a lookup table into one byte block: a fixed header, then the axis, grid and grey-axis
 * tables end to end. encode_lut checks the table sizes against the grid before writing, since the
 * block stores only the point and channel counts and no table offsets. grid_levels makes evenly
 * spaced axis levels.
 */
#include "lut_resource.h"

#include <stdexcept>

namespace kavrin::driver {

// gridSize must be at least 2, as gridSize - 1 divides. Adding half the divisor rounds to nearest:
// with 17 points, level 1 is (255 + 8) / 16 = 16 and the last is 255.
std::vector<std::uint8_t> grid_levels(int gridSize) {
    std::vector<std::uint8_t> levels(static_cast<std::size_t>(gridSize));
    for (int i = 0; i < gridSize; ++i)
        levels[i] = static_cast<std::uint8_t>((i * 255 + (gridSize - 1) / 2) / (gridSize - 1));
    return levels;
}

namespace {
void put_be16(std::vector<std::uint8_t>& out, std::size_t at, std::int16_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    out[at] = static_cast<std::uint8_t>(u >> 8);
    out[at + 1] = static_cast<std::uint8_t>(u & 0xFF);
}
}  // namespace

std::vector<std::uint8_t> encode_lut(const LutResource& lut) {
    const auto n = static_cast<std::size_t>(lut.gridSize);
    const auto ch = static_cast<std::size_t>(lut.channels);
    if (n < 2 || n > 32 || ch < 1 || n * ch > 192)
        throw std::invalid_argument("lookup table: grid of 2..32 points, at most 192 bytes a row");
    if (lut.axis.size() != n || lut.grid.size() != n * n * n * ch || lut.blackOnly.size() != n ||
        lut.composite.size() != n * ch)
        throw std::invalid_argument("lookup table: table sizes do not match the grid");

    // Header bytes not set below stay 0. With 17 points and 4 channels the block is 76 + 51 +
    // 19652 + 17 + 68 = 19864 bytes.
    std::vector<std::uint8_t> out(76, 0);
    const char magic[] = "KAVRIN LUT 1";  // identification only; never read
    for (std::size_t i = 0; i + 1 < sizeof magic; ++i) out[i] = static_cast<std::uint8_t>(magic[i]);
    out[15] = lut.diagonalKey;
    out[24] = lut.tableType;
    for (int i = 0; i < 3; ++i) {
        out[32 + i] = lut.dominantReduction[i];
        out[36 + i] = static_cast<std::uint8_t>(lut.hueShift[i]);
        out[42 + i] = static_cast<std::uint8_t>(lut.pairReduction[i]);
    }
    out[39] = static_cast<std::uint8_t>(lut.saturationBoost);
    for (int i = 0; i < 5; ++i) put_be16(out, 48 + 2 * i, lut.toneParams[i]);
    for (int i = 0; i < 4; ++i) put_be16(out, 64 + 2 * i, lut.engineParams[i]);
    out[72] = out[73] = out[74] = static_cast<std::uint8_t>(n);
    out[75] = static_cast<std::uint8_t>(ch);
    // One copy of the axis for each of red, green and blue, which share their levels here.
    for (int a = 0; a < 3; ++a) out.insert(out.end(), lut.axis.begin(), lut.axis.end());
    out.insert(out.end(), lut.grid.begin(), lut.grid.end());
    out.insert(out.end(), lut.blackOnly.begin(), lut.blackOnly.end());
    out.insert(out.end(), lut.composite.begin(), lut.composite.end());
    return out;
}

}  // namespace kavrin::driver
