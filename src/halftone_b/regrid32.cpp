// Re-gridding by tetrahedral interpolation with fractions in 1/128 steps.
#include "regrid32.h"

#include <cstddef>

namespace kavrin {

namespace {

// Place of one input level on the source axis, worked out once per level so that the interpolation
// needs no search or division by cell width.
struct Split {
    std::int32_t cell;      // lower grid point
    std::int32_t fraction;  // 0..128 towards the upper one
};

// For each input level, its cell of the source axis and the fraction in it.
void build_split_table(const std::uint8_t* axis, std::int32_t n, Split table[256]) {
    // v runs on across the cells, so a strictly rising axis from 0 to 255 fills each of the 256
    // entries once.
    std::int32_t v = 0;
    for (std::int32_t b = 1; b < n && v < 256; ++b) {
        const std::int32_t lo = axis[b - 1], hi = axis[b];
        const std::int32_t d = hi - lo;
        // A level equal to a grid point opens the next cell with fraction 0. Level 255 has no next
        // cell, so it stays in the last one with fraction 128, which keeps cell + 1 a valid index.
        while (v < 256 && (v < hi || v == 255)) {
            // Adding d / 2 rounds to nearest: level 5 between 0 and 17 gives (640 + 8) / 17 = 38.
            table[v] = Split{b - 1, ((v - lo) * 128 + d / 2) / d};
            ++v;
        }
    }
}

}  // namespace

// The strict rise keeps the cell width, a divisor in the split table, above zero, and the fixed
// end values make the cells cover every byte value.
bool axis_is_valid(const std::uint8_t* axis, std::int32_t n) {
    if (n < 2 || n > 32) return false;
    if (axis[0] != 0 || axis[n - 1] != 255) return false;
    for (std::int32_t i = 1; i < n; ++i)
        if (axis[i] <= axis[i - 1]) return false;
    return true;
}

// The source's first axis and size serve all three dimensions, so the source must be a cube with
// equal axes. The target may differ per axis; out receives its points with the third index
// fastest, channelCount bytes each.
void regrid_lut(const CmLut& source, const CmLut& target, std::uint8_t* out) {
    const std::int32_t n = source.gridSize0;
    const std::size_t ch = static_cast<std::size_t>(source.channelCount);
    Split split[256];
    build_split_table(source.axis0, n, split);

    auto point = [&](std::int32_t a, std::int32_t b, std::int32_t c) {
        return source.data + static_cast<std::size_t>((a * n + b) * n + c) * ch;
    };

    for (std::int32_t a = 0; a < target.gridSize0; ++a) {
        for (std::int32_t b = 0; b < target.gridSize1; ++b) {
            for (std::int32_t c = 0; c < target.gridSize2; ++c) {
                const Split sx = split[target.axis0[a]];
                const Split sy = split[target.axis1[b]];
                const Split sz = split[target.axis2[c]];
                const std::int32_t kx = sx.cell, ky = sy.cell, kz = sz.cell;
                const std::int32_t fx = sx.fraction, fy = sy.fraction, fz = sz.fraction;

                // v0 and v3 are opposite corners of the cell, shared by all six tetrahedra; the
                // branches choose only the two corners between them.
                const std::uint8_t* v0 = point(kx, ky, kz);
                const std::uint8_t* v3 = point(kx + 1, ky + 1, kz + 1);
                const std::uint8_t* v1;
                const std::uint8_t* v2;
                std::int32_t w0, w1, w2, w3;
                // The path from v0 to v3 steps along the axis with the largest fraction first,
                // then the middle, then the smallest. The weights are the gaps between the sorted
                // fractions, so they are never negative and sum to 128. Fractions x 100, y 30, z
                // 60 give 28, 40, 30, 30. On a tie the corner that depends on the branch has
                // weight 0, so either branch gives the same result.
                if (fy > fx) {
                    if (fz <= fx) {
                        v1 = point(kx, ky + 1, kz);
                        v2 = point(kx + 1, ky + 1, kz);
                        w0 = 128 - fy, w1 = fy - fx, w2 = fx - fz, w3 = fz;
                    } else if (fz <= fy) {
                        v1 = point(kx, ky + 1, kz);
                        v2 = point(kx, ky + 1, kz + 1);
                        w0 = 128 - fy, w1 = fy - fz, w2 = fz - fx, w3 = fx;
                    } else {
                        v1 = point(kx, ky, kz + 1);
                        v2 = point(kx, ky + 1, kz + 1);
                        w0 = 128 - fz, w1 = fz - fy, w2 = fy - fx, w3 = fx;
                    }
                } else {
                    if (fz > fx) {
                        v1 = point(kx, ky, kz + 1);
                        v2 = point(kx + 1, ky, kz + 1);
                        w0 = 128 - fz, w1 = fz - fx, w2 = fx - fy, w3 = fy;
                    } else if (fz > fy) {
                        v1 = point(kx + 1, ky, kz);
                        v2 = point(kx + 1, ky, kz + 1);
                        w0 = 128 - fx, w1 = fx - fz, w2 = fz - fy, w3 = fy;
                    } else {
                        v1 = point(kx + 1, ky, kz);
                        v2 = point(kx + 1, ky + 1, kz);
                        w0 = 128 - fx, w1 = fx - fy, w2 = fy - fz, w3 = fz;
                    }
                }
                for (std::size_t j = 0; j < ch; ++j) {
                    // Adding 64 rounds to nearest, and as the weights sum to 128 the result cannot
                    // exceed 255. Corners 10, 20, 30, 40 with the weights 28, 40, 30, 30 sum to
                    // 3180 and give 25.
                    const std::int32_t sum = w0 * v0[j] + w1 * v1[j] + w2 * v2[j] + w3 * v3[j];
                    *out++ = static_cast<std::uint8_t>((sum + 64) / 128);
                }
            }
        }
    }
}

}  // namespace kavrin
