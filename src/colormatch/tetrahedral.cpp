// Tetrahedral interpolation: each cell of the grid is split into six
// tetrahedra along its main diagonal; the order of the three fractions picks
// one, and the result is a weighted sum of its four vertices.
#include "colormatch/tetrahedral.h"

namespace kavrin {
namespace {

struct Cell {
    std::int32_t index;  // upper grid index of the cell, 1..size-1
    std::int32_t lo;
    std::int32_t hi;
};

// The first index from 1 whose level is not below x: a level equal to a grid
// level lies at the top of the cell below it, level 0 at the bottom of the
// first cell.  The search never leaves the used entries of the axis.
Cell find_cell(const std::uint8_t* axis, std::int32_t size, std::int32_t x) {
    std::int32_t i = 1;
    while (i < size - 1 && axis[i] < x) ++i;
    return Cell{i, axis[i - 1], axis[i]};
}

}  // namespace

void tetra_pixel(const CmLut& lut, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                 std::uint8_t* out) {
    const std::int32_t x0 = red, x1 = green, x2 = blue;
    const Cell c0 = find_cell(lut.axis0, lut.gridSize0, x0);
    const Cell c1 = find_cell(lut.axis1, lut.gridSize1, x1);
    const Cell c2 = find_cell(lut.axis2, lut.gridSize2, x2);

    // Fractions in units of the axis-0 cell width.
    const std::int32_t d = c0.hi - c0.lo;
    const std::int32_t X = x0 - c0.lo;
    const std::int32_t Y = (x1 - c1.lo) * d / (c1.hi - c1.lo);
    const std::int32_t Z = (x2 - c2.lo) * d / (c2.hi - c2.lo);

    const std::int32_t ch = lut.channelCount;
    const std::int32_t s1 = lut.gridSize1;
    const std::int32_t s2 = lut.gridSize2;
    // Byte offset of vertex V(u, v, w) of the cell.
    auto vertex = [&](std::int32_t u, std::int32_t v, std::int32_t w) {
        const std::int32_t a = c0.index - 1 + u;
        const std::int32_t b = c1.index - 1 + v;
        const std::int32_t c = c2.index - 1 + w;
        return lut.data + static_cast<std::int64_t>((a * s1 + b) * s2 + c) * ch;
    };

    const std::uint8_t* v000 = vertex(0, 0, 0);
    const std::uint8_t* v111 = vertex(1, 1, 1);
    const std::uint8_t* p1;
    const std::uint8_t* p2;
    std::int32_t w0, w1, w2, w3;  // weights of v000, p1, p2, v111
    if (Y <= X) {
        if (Z <= Y) {
            p1 = vertex(1, 0, 0); p2 = vertex(1, 1, 0);
            w0 = d - X; w1 = X - Y; w2 = Y - Z; w3 = Z;
        } else if (Z <= X) {
            p1 = vertex(1, 0, 0); p2 = vertex(1, 0, 1);
            w0 = d - X; w1 = X - Z; w2 = Z - Y; w3 = Y;
        } else {
            p1 = vertex(0, 0, 1); p2 = vertex(1, 0, 1);
            w0 = d - Z; w1 = Z - X; w2 = X - Y; w3 = Y;
        }
    } else {
        if (Z <= X) {
            p1 = vertex(0, 1, 0); p2 = vertex(1, 1, 0);
            w0 = d - Y; w1 = Y - X; w2 = X - Z; w3 = Z;
        } else if (Z <= Y) {
            p1 = vertex(0, 1, 0); p2 = vertex(0, 1, 1);
            w0 = d - Y; w1 = Y - Z; w2 = Z - X; w3 = X;
        } else {
            p1 = vertex(0, 0, 1); p2 = vertex(0, 1, 1);
            w0 = d - Z; w1 = Z - Y; w2 = Y - X; w3 = X;
        }
    }

    for (std::int32_t k = 0; k < ch; ++k) {
        const std::int32_t sum = v000[k] * w0 + p1[k] * w1 + p2[k] * w2 + v111[k] * w3;
        out[k] = static_cast<std::uint8_t>(sum / d);
    }
}

void tetra_run(const CmLut& lut, const PixelLayout& layout, std::int32_t count,
               const std::uint8_t* src, std::uint8_t* dst) {
    for (std::int32_t p = 0; p < count; ++p) {
        const std::uint8_t* px = src + static_cast<std::int64_t>(p) * layout.pixelBytes;
        tetra_pixel(lut, px[layout.redOffset], px[layout.greenOffset], px[layout.blueOffset],
                    dst + static_cast<std::int64_t>(p) * lut.channelCount);
    }
}

}  // namespace kavrin
