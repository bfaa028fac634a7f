#include "coverage_map.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>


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
      before_(static_cast<std::size_t>(std::max(0, planes)) * (stride_ + 1)),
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

// kTopBits[s][b]: set bits among the s most significant of byte b.
constexpr auto kTopBits = [] {
    std::array<std::array<std::uint8_t, 256>, 9> t{};
    for (int s = 0; s <= 8; ++s)
        for (unsigned b = 0; b < 256; ++b) t[s][b] = static_cast<std::uint8_t>(std::popcount((b << s) >> 8));
    return t;
}();

}  // namespace

void CoverageMap::line(const std::uint8_t* const* rows) {
    if (received_ >= lines_) return;
    // Each cell's dots as the difference of the counts before its bounds:
    // the whole bytes before a bound by a running count, the bits of its
    // own byte by a table.  A cell ends where the next begins, so each bound
    // is counted once, over the planes together.
    for (int k = 0; k < planes_; ++k) {
        const std::uint8_t* row = rows[k];
        std::uint32_t* before = &before_[static_cast<std::size_t>(k) * (stride_ + 1)];
        std::uint32_t total = 0;
        for (std::size_t i = 0; i < stride_; ++i) {
            before[i] = total;
            total += kTopBits[8][row[i]];
        }
        before[stride_] = total;
    }
    auto upto = [&](int x) {  // set bits before dot x, over the planes
        const std::size_t byte = static_cast<std::size_t>(x) / 8;
        const unsigned shift = static_cast<unsigned>(x % 8);
        std::uint64_t n = 0;
        for (int k = 0; k < planes_; ++k)
            n += before_[static_cast<std::size_t>(k) * (stride_ + 1) + byte] +
                 (shift ? kTopBits[shift][rows[k][byte]] : 0u);
        return n;
    };
    std::uint64_t start = upto(cellStart_[0]);
    for (int c = 0; c < width_; ++c) {
        const std::uint64_t end = upto(cellStart_[static_cast<std::size_t>(c) + 1]);
        ink_[static_cast<std::size_t>(c)] += end - start;
        start = end;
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
        if (const std::uint8_t* painted = paint(positions, ink_[i]))
            std::memcpy(&rgb_[i * 3], painted, 3);
        else
            colour(percent, &rgb_[i * 3]);
        ink_[i] = 0;
    }
    if (sink_) sink_(rgb_.data());
    ++row_;
    rowEnd_ = row_ < height_ ? row_start(row_ + 1, lines_, height_) : lines_ + 1;
}

// A cell's colour by its dots with ink, from a table of every count for its
// number of positions: a page's cells have a few such numbers, and the map
// paints millions of cells.  None where the table would be large.
const std::uint8_t* CoverageMap::paint(std::uint64_t positions, std::uint64_t ink) {
    constexpr std::uint64_t kMostCounts = 1u << 14;
    const std::uint64_t counts = positions * static_cast<std::uint64_t>(planes_) + 1;
    if (!positions || counts > kMostCounts || ink >= counts) return nullptr;
    auto it = std::find_if(paints_.begin(), paints_.end(), [&](const Paint& p) { return p.positions == positions; });
    if (it == paints_.end()) {
        constexpr std::size_t kTables = 8;
        if (paints_.size() == kTables) paints_.erase(paints_.begin());
        Paint p{positions, std::vector<std::uint8_t>(counts * 3)};
        for (std::uint64_t n = 0; n < counts; ++n) colour(100.0 * double(n) / double(positions), &p.rgb[n * 3]);
        paints_.push_back(std::move(p));
        it = paints_.end() - 1;
    }
    return &it->rgb[ink * 3];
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
