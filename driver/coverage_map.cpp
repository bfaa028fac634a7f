#include "coverage_map.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace kavrin::driver {

namespace {

// First line of cell row r of `height` rows over `lines` lines.
int row_start(int r, int lines, int height) {
    return static_cast<int>(static_cast<std::int64_t>(r) * lines / height);
}

}  // namespace

CoverageMap::CoverageMap(int dotsWide, int lines, int planes, int width, int height, RowSink row)
    : dots_(dotsWide), lines_(lines), planes_(planes), width_(std::clamp(width, 1, std::max(1, dotsWide))),
      height_(std::clamp(height, 1, std::max(1, lines))), stride_((static_cast<std::size_t>(dotsWide) + 7) / 8),
      sink_(std::move(row)), column_(static_cast<std::size_t>(dotsWide)), byteCell_(stride_),
      ink_(static_cast<std::size_t>(width_)), cellWidth_(static_cast<std::size_t>(width_)),
      rgb_(static_cast<std::size_t>(width_) * 3) {
    for (int x = 0; x < dots_; ++x) {
        column_[static_cast<std::size_t>(x)] = static_cast<int>(static_cast<std::int64_t>(x) * width_ / dots_);
        ++cellWidth_[static_cast<std::size_t>(column_[static_cast<std::size_t>(x)])];
    }
    for (std::size_t b = 0; b < stride_; ++b) {
        const std::size_t first = b * 8, last = first + 7;
        byteCell_[b] = last < column_.size() && column_[first] == column_[last];
    }
    rowEnd_ = row_start(1, lines_, height_);
}

void CoverageMap::line(const std::uint8_t* const* rows) {
    if (received_ >= lines_) return;
    for (int k = 0; k < planes_; ++k) {
        const std::uint8_t* row = rows[k];
        for (std::size_t b = 0; b < stride_; ++b) {
            const std::uint8_t byte = row[b];
            if (!byte) continue;
            if (byteCell_[b]) {
                ink_[static_cast<std::size_t>(column_[b * 8])] += static_cast<unsigned>(std::popcount(byte));
                continue;
            }
            for (int bit = 0; bit < 8; ++bit) {
                const std::size_t x = b * 8 + static_cast<std::size_t>(bit);
                if (x < column_.size() && (byte & (0x80 >> bit))) ++ink_[static_cast<std::size_t>(column_[x])];
            }
        }
    }
    if (++received_ == rowEnd_) emit_row();
}

void CoverageMap::emit_row() {
    const std::uint64_t rowLines = static_cast<std::uint64_t>(row_start(row_ + 1, lines_, height_) -
                                                              row_start(row_, lines_, height_));
    for (int c = 0; c < width_; ++c) {
        const std::size_t i = static_cast<std::size_t>(c);
        const std::uint64_t positions = cellWidth_[i] * rowLines;
        const double percent = positions ? 100.0 * double(ink_[i]) / double(positions) : 0;
        peak_ = std::max(peak_, percent);
        totalInk_ += ink_[i];
        colour(percent, &rgb_[i * 3]);
        ink_[i] = 0;
    }
    if (sink_) sink_(rgb_.data());
    ++row_;
    rowEnd_ = row_ < height_ ? row_start(row_ + 1, lines_, height_) : lines_ + 1;
}

void CoverageMap::finish() {
    // A page cut short still gives whole rows: the missing lines count as paper.
    while (row_ < height_) emit_row();
}

double CoverageMap::mean() const {
    const double positions = double(dots_) * double(lines_);
    return positions > 0 ? 100.0 * double(totalInk_) / positions : 0;
}

void CoverageMap::colour(double percent, std::uint8_t* rgb) {
    // White, yellow (100 %), orange (200 %), red (300 %), dark violet (400 %).
    static const double stops[5][3] = {
        {255, 255, 255}, {255, 230, 60}, {250, 140, 20}, {215, 25, 30}, {80, 0, 90}};
    const double t = std::clamp(percent / 100.0, 0.0, 4.0);
    const int i = std::min(3, static_cast<int>(t));
    const double f = t - i;
    for (int k = 0; k < 3; ++k)
        rgb[k] = static_cast<std::uint8_t>(std::lround(stops[i][k] + (stops[i + 1][k] - stops[i][k]) * f));
}

}  // namespace kavrin::driver
