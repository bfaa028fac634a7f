#include "coverage_map.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "bit_count.h"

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
      sink_(std::move(row)), cellStart_(static_cast<std::size_t>(width_) + 1, std::max(0, dotsWide)),
      padded_(static_cast<std::size_t>(std::max(0, planes)) * ((stride_ + 7) / 8 * 8 + 8)),
      words_(static_cast<std::size_t>(std::max(0, planes)) * ((stride_ + 7) / 8 + 1)), before_(words_.size()),
      ink_(static_cast<std::size_t>(width_)), cellWidth_(static_cast<std::size_t>(width_)),
      rgb_(static_cast<std::size_t>(width_) * 3) {
    for (int x = dots_ - 1; x >= 0; --x) {
        const auto c = static_cast<std::size_t>(static_cast<std::int64_t>(x) * width_ / dots_);
        cellStart_[c] = x;
        ++cellWidth_[c];
    }
    rowEnd_ = row_start(1, lines_, height_);
}

namespace {

// Eight bytes from p, the first in the most significant position.
std::uint64_t load_big_endian(const std::uint8_t* p) {
    std::uint64_t v = 0;
    for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
    return v;
}

}  // namespace

void CoverageMap::line(const std::uint8_t* const* rows) {
    if (received_ >= lines_) return;
    // Each cell's dots as the difference of two counts from the line's
    // start: the whole words before a bound, by a running count, and the
    // bits of its own word before it.
    const std::size_t words = (stride_ + 7) / 8;
    const std::size_t padded = words * 8 + 8;
    for (int k = 0; k < planes_; ++k) {
        std::uint8_t* row = &padded_[static_cast<std::size_t>(k) * padded];
        std::memcpy(row, rows[k], stride_);
        std::uint64_t* word = &words_[static_cast<std::size_t>(k) * (words + 1)];
        std::uint64_t* before = &before_[static_cast<std::size_t>(k) * (words + 1)];
        std::uint64_t total = 0;
        for (std::size_t w = 0; w <= words; ++w) {
            word[w] = load_big_endian(row + w * 8);
            before[w] = total;
            total += count_ones(word[w]);
        }
    }
    auto upto = [&](int k, int x) {  // set bits of plane k's dots before x
        const std::size_t at = static_cast<std::size_t>(k) * (words + 1) + static_cast<std::size_t>(x) / 64;
        const unsigned shift = static_cast<unsigned>(x % 64);
        return before_[at] + (shift ? count_ones(words_[at] >> (64 - shift)) : 0u);
    };
    for (int c = 0; c < width_; ++c) {
        const int first = cellStart_[static_cast<std::size_t>(c)], end = cellStart_[static_cast<std::size_t>(c) + 1];
        std::uint64_t n = 0;
        for (int k = 0; k < planes_; ++k) n += upto(k, end) - upto(k, first);
        ink_[static_cast<std::size_t>(c)] += n;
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
