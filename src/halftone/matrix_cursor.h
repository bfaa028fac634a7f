// Where a band reads a threshold matrix: the row its raster line picks (line
// modulo the height), and a walk along that row from the band's start
// column (modulo the width) that goes back to column 0 past the last one.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrin {

template <typename Cell>
inline const Cell* matrix_row_of(const Cell* cells, std::uint32_t width, std::uint32_t height,
                                 std::uint32_t line) {
    return cells + static_cast<std::size_t>(line % height) * width;
}

template <typename Cell>
class MatrixCursor {
public:
    MatrixCursor(const Cell* cells, std::uint32_t width, std::uint32_t height, std::uint32_t line,
                 std::uint32_t column)
        : row_(matrix_row_of(cells, width, height, line)), width_(width), column_(column % width) {}

    Cell operator*() const { return row_[column_]; }

    // step columns on; past the last column the walk restarts at 0, whatever
    // the overshoot.
    void advance(std::uint32_t step = 1) {
        column_ += step;
        if (column_ >= width_) column_ = 0;
    }

private:
    const Cell* row_;
    std::uint32_t width_;
    std::uint32_t column_;
};

}  // namespace kavrin
