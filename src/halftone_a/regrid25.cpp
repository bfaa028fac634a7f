/*
 * Samples a three-input lookup table by tetrahedral interpolation and swaps its grid for one with
 * the same levels on all three axes. regrid checks the table with regrid_source_ok, then calls
 * regrid_interpolate for each combination of levels; that finds the enclosing cell on each axis
 * and blends four of its corners. The interpolator does no checking itself, so the table must have
 * passed regrid_source_ok first. The old grid and axes are read until the last point is done and
 * only then replaced.
 */
#include "halftone_a/regrid25.h"

#include <cstring>

#include "base/memory_block.h"

namespace kavrin {

const std::uint8_t kGridLevels[kGridLevelCount] = {0,   11,  21,  32,  43,  53,  64,  74,  85,
                                                   96,  106, 117, 128, 138, 149, 159, 170, 181,
                                                   191, 202, 213, 223, 234, 244, 255};

namespace {

// Bounds both the axis entries that axis_ok reads and the levels that regrid copies over the axes.
constexpr int kMaxAxis = 32;
// Also sizes the stack buffer in regrid, so the channel check must use the same limit.
constexpr int kMaxChannels = 8;

bool axis_ok(const std::uint8_t* axis, std::int32_t size) {
    if (size < 2 || size > kMaxAxis) return false;
    if (axis[0] != 0 || axis[size - 1] != 255) return false;
    for (std::int32_t i = 1; i < size; ++i) {
        if (axis[i] <= axis[i - 1]) return false;
    }
    return true;
}

// Smallest index from 1 up whose level is not below v; the last used entry
// is 255, so the search ends inside the table.
std::uint32_t cell_of(const std::uint8_t* axis, std::int32_t size, std::uint8_t v) {
    // A value equal to a level lands at the top of the cell below it: with levels 0, 128, 255, v =
    // 128 gives 1 and v = 129 gives 2. Starting at 1 keeps index i - 1 valid for v = 0.
    std::uint32_t i = 1;
    while (static_cast<std::int32_t>(i) < size - 1 && axis[i] < v) ++i;
    return i;
}

}  // namespace

bool regrid_source_ok(const CmLut& lut) {
    return lut.channelCount >= 1 && lut.channelCount <= kMaxChannels && lut.data != nullptr && axis_ok(lut.axis0, lut.gridSize0) &&
           axis_ok(lut.axis1, lut.gridSize1) && axis_ok(lut.axis2, lut.gridSize2);
}

void regrid_interpolate(const CmLut& lut, std::uint8_t a, std::uint8_t b, std::uint8_t c,
                        std::uint8_t* out) {
    const std::uint32_t i = cell_of(lut.axis0, lut.gridSize0, a);
    const std::uint32_t j = cell_of(lut.axis1, lut.gridSize1, b);
    const std::uint32_t k = cell_of(lut.axis2, lut.gridSize2, c);

    // Offsets inside the cell, all on the red axis's scale.
    const std::uint32_t D = static_cast<std::uint32_t>(lut.axis0[i] - lut.axis0[i - 1]);
    const std::uint32_t fa = static_cast<std::uint32_t>(a - lut.axis0[i - 1]);
    // Multiplying before dividing keeps the precision: 5 steps into a cell 20 wide, with D = 10,
    // gives 5 * 10 / 20 = 2, rounded down. Neither fb nor fc can exceed D, so the unsigned weights
    // below cannot wrap.
    const std::uint32_t fb = static_cast<std::uint32_t>(b - lut.axis1[j - 1]) * D /
                             static_cast<std::uint32_t>(lut.axis1[j] - lut.axis1[j - 1]);
    const std::uint32_t fc = static_cast<std::uint32_t>(c - lut.axis2[k - 1]) * D /
                             static_cast<std::uint32_t>(lut.axis2[k] - lut.axis2[k - 1]);

    struct Vertex {
        std::uint32_t x, y, z;
    };
    Vertex v[4];
    std::uint32_t w[4];
    // The order of the three offsets picks one of six tetrahedra. Its corners run from the cell's
    // low corner to its high one, stepping first along the axis with the largest offset; the
    // weights are the gaps between the sorted offsets and add up to D. With D = 10, fa = 6, fb =
    // 8, fc = 1 they are 2, 2, 5, 1.
    if (fb > fa) {
        if (fa >= fc) {
            v[0] = {0, 0, 0}; v[1] = {0, 1, 0}; v[2] = {1, 1, 0}; v[3] = {1, 1, 1};
            w[0] = D - fb; w[1] = fb - fa; w[2] = fa - fc; w[3] = fc;
        } else if (fb >= fc) {
            v[0] = {0, 0, 0}; v[1] = {0, 1, 0}; v[2] = {0, 1, 1}; v[3] = {1, 1, 1};
            w[0] = D - fb; w[1] = fb - fc; w[2] = fc - fa; w[3] = fa;
        } else {
            v[0] = {0, 0, 0}; v[1] = {0, 0, 1}; v[2] = {0, 1, 1}; v[3] = {1, 1, 1};
            w[0] = D - fc; w[1] = fc - fb; w[2] = fb - fa; w[3] = fa;
        }
    } else if (fa < fc) {
        v[0] = {0, 0, 0}; v[1] = {0, 0, 1}; v[2] = {1, 0, 1}; v[3] = {1, 1, 1};
        w[0] = D - fc; w[1] = fc - fa; w[2] = fa - fb; w[3] = fb;
    } else if (fb < fc) {
        v[0] = {0, 0, 0}; v[1] = {1, 0, 0}; v[2] = {1, 0, 1}; v[3] = {1, 1, 1};
        w[0] = D - fa; w[1] = fa - fc; w[2] = fc - fb; w[3] = fb;
    } else {
        // Ties may fall in either neighbouring case, because the corner on which the two differ
        // gets weight 0.
        v[0] = {0, 0, 0}; v[1] = {1, 0, 0}; v[2] = {1, 1, 0}; v[3] = {1, 1, 1};
        w[0] = D - fa; w[1] = fa - fb; w[2] = fb - fc; w[3] = fc;
    }

    const std::uint32_t n1 = static_cast<std::uint32_t>(lut.gridSize1);
    const std::uint32_t n2 = static_cast<std::uint32_t>(lut.gridSize2);
    const std::uint32_t channels = static_cast<std::uint32_t>(lut.channelCount);
    const std::uint8_t* p[4];
    for (int q = 0; q < 4; ++q) {
        const std::uint32_t red = i - 1 + v[q].x;
        const std::uint32_t green = j - 1 + v[q].y;
        const std::uint32_t blue = k - 1 + v[q].z;
        // The third axis varies fastest and a point's channels lie together: with 25 levels per
        // axis and 4 channels, point (1, 2, 3) starts at ((1 * 25 + 2) * 25 + 3) * 4 = 2712.
        p[q] = lut.data + static_cast<std::size_t>(((red * n1 + green) * n2 + blue) * channels);
    }
    for (std::uint32_t n = 0; n < channels; ++n) {
        const std::uint32_t sum = w[0] * p[0][n] + w[1] * p[1][n] + w[2] * p[2][n] + w[3] * p[3][n];
        // The weights total D, so the quotient is at most 255 and fits the byte; the fraction is
        // dropped.
        out[n] = static_cast<std::uint8_t>(sum / D);
    }
}

// The levels become the new axes as given, so a table that is to be sampled again needs levels
// that pass axis_ok, as kGridLevels does.
ResultCode regrid(CmLut& lut, int levelCount, const std::uint8_t* levels) {
    if (levelCount < 1 || levelCount > kMaxAxis || levels == nullptr) return RC_FAILED;
    if (!regrid_source_ok(lut)) return RC_FAILED;

    const std::size_t channels = static_cast<std::size_t>(lut.channelCount);
    const std::size_t points = static_cast<std::size_t>(levelCount) * levelCount * levelCount;
    void* block = nullptr;
    const ResultCode rc = mem_acquire(points * channels, true, &block);
    if (rc != RC_OK) return rc;

    auto* grid = static_cast<std::uint8_t*>(block);
    std::uint8_t* out = grid;
    // The nesting must match the layout regrid_interpolate reads, with the third axis innermost.
    for (int i = 0; i < levelCount; ++i) {
        for (int j = 0; j < levelCount; ++j) {
            for (int k = 0; k < levelCount; ++k) {
                std::uint8_t value[kMaxChannels];
                regrid_interpolate(lut, levels[i], levels[j], levels[k], value);
                std::memcpy(out, value, channels);
                out += channels;
            }
        }
    }

    // The old block belongs to the colour-matching object; a refused release
    // cannot be undone here, so the new grid is installed regardless.
    if (lut.dataBlock != nullptr) mem_release(lut.dataBlock);
    // The axes can change only now, since each sample above was located through the old ones.
    std::memcpy(lut.axis0, levels, static_cast<std::size_t>(levelCount));
    std::memcpy(lut.axis1, levels, static_cast<std::size_t>(levelCount));
    std::memcpy(lut.axis2, levels, static_cast<std::size_t>(levelCount));
    lut.gridSize0 = levelCount;
    lut.gridSize1 = levelCount;
    lut.gridSize2 = levelCount;
    lut.data = grid;
    lut.dataBlock = block;
    return RC_OK;
}

}  // namespace kavrin

