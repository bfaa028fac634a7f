#include "simulate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <bit>
#include <cstring>

#include "builtin_resources.h"

namespace kavrin::driver {
namespace {

double to_linear(double v) {
    v /= 255.0;
    return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
}

// Where each sRGB byte starts in linear light, found by bisection of the
// formula over the doubles, and a coarse grid into those starts: no cell
// of the grid holds more than one start (the curve rises at most 3300
// bytes over the range).
struct SrgbStarts {
    static constexpr int kCells = 8192;
    std::array<double, 257> start{};        // start[b]: first value giving b; start[256] past 1
    std::array<std::uint8_t, kCells + 1> low{};  // the byte at the first value of each cell
    SrgbStarts() {
        start[0] = 0;
        for (int b = 1; b < 256; ++b) {
            std::uint64_t lo = std::bit_cast<std::uint64_t>(0.0), hi = std::bit_cast<std::uint64_t>(1.0);
            while (hi - lo > 1) {  // positive doubles sort as their bits
                const std::uint64_t mid = lo + (hi - lo) / 2;
                (srgb_byte_plain(std::bit_cast<double>(mid)) >= b ? hi : lo) = mid;
            }
            start[b] = std::bit_cast<double>(hi);
        }
        start[256] = 2;
        for (int c = 0, b = 0; c <= kCells; ++c) {
            const double v = double(c) / kCells;
            while (b < 255 && start[b + 1] <= v) ++b;
            low[c] = static_cast<std::uint8_t>(b);
        }
    }
};

// Reflectance (linear light) of paper under each combination of the four
// inks, bit k set for ink k: the solid overprints of the profile the
// built-in tables come from.
const std::array<std::array<double, 3>, 16>& ink_mixtures() {
    static const auto table = [] {
        std::array<std::array<double, 3>, 16> t{};
        for (int mask = 0; mask < 16; ++mask)
            for (int c = 0; c < 3; ++c) t[mask][c] = to_linear(kSolidInkColours[mask][c]);
        return t;
    }();
    return table;
}

// An ink-jet dot is wider than its cell: each dot also covers this share of
// each of its four neighbouring cells (a lone dot covers 1.5 cells).
constexpr double kInkSpread = 0.125;

}  // namespace

std::uint8_t srgb_byte_plain(double v) {
    v = std::clamp(v, 0.0, 1.0);
    v = v <= 0.0031308 ? v * 12.92 : 1.055 * std::pow(v, 1 / 2.4) - 0.055;
    return static_cast<std::uint8_t>(std::lround(v * 255.0));
}

std::uint8_t srgb_byte(double v) {
    static const SrgbStarts t;
    if (!(v >= 0 && v <= 1)) return srgb_byte_plain(v);
    int b = t.low[static_cast<std::size_t>(v * SrgbStarts::kCells)];
    while (v >= t.start[b + 1]) ++b;
    // Within a hair of a start the formula decides, as it did for the table.
    constexpr double kNear = 1e-9;
    if (v - t.start[b] < kNear || t.start[b + 1] - v < kNear) return srgb_byte_plain(v);
    return static_cast<std::uint8_t>(b);
}

PrintSimulator::PrintSimulator(int dotsWide, int lines, int planes, int width, int height, RowSink row,
                               Compositing how)
    : dots_(dotsWide), lines_(lines), planes_(planes), height_(height),
      stride_((static_cast<std::size_t>(dotsWide) + 7) / 8), sink_(std::move(row)), how_(how),
      out_(width, sink_ ? 1 : height),
      column_(static_cast<std::size_t>(dotsWide)), cellStart_(static_cast<std::size_t>(width) + 1, dotsWide),
      index_(stride_ * 8), sum_(static_cast<std::size_t>(width) * 3),
      count_(static_cast<std::size_t>(width)), window_(3 * planes * stride_, 0) {
    for (int x = dots_ - 1; x >= 0; --x) {
        column_[x] = static_cast<int>(static_cast<long long>(x) * width / dots_);
        cellStart_[static_cast<std::size_t>(column_[x])] = x;
    }
    // A cell no dot maps into (none, while width <= dots) starts where the next does.
    for (int c = width - 1; c >= 0; --c)
        cellStart_[static_cast<std::size_t>(c)] =
            std::min(cellStart_[static_cast<std::size_t>(c)], cellStart_[static_cast<std::size_t>(c) + 1]);
    rowEnd_ = std::min(lines_, std::max(static_cast<int>(static_cast<long long>(1) * lines_ / height), 1));
    if (lines_ == 0) emit_rows();
}

void PrintSimulator::line(const std::uint8_t* const* rows) {
    // Slide the window: slot 2 takes the new line.
    std::memmove(window_.data(), window_.data() + planes_ * stride_, 2 * planes_ * stride_);
    for (int k = 0; k < planes_; ++k)
        std::memcpy(window_.data() + (2 * planes_ + k) * stride_, rows[k], stride_);
    ++received_;
    if (received_ >= 2) composite(received_ - 2);
}

// The light a dot position sends back, by the state of each ink there:
// 0..4 neighbouring dots of that ink and none of its own, or 5 its own dot.
// Index: state of cyan + 6 * magenta + 36 * yellow + 216 * black.
const std::vector<std::array<double, 3>>& position_colours() {
    static const auto table = [] {
        const auto& mix = ink_mixtures();
        std::vector<std::array<double, 3>> t(6 * 6 * 6 * 6);
        for (std::size_t i = 0; i < t.size(); ++i) {
            double cover[4];
            int mask = 0;
            bool partial = false;
            for (int k = 0, v = static_cast<int>(i); k < 4; ++k, v /= 6) {
                const int state = v % 6;
                cover[k] = state == 5 ? 1 : std::min(1.0, state * kInkSpread);
                if (state == 5) mask |= 1 << k;
                partial = partial || (state > 0 && state < 5);
            }
            if (!partial) {
                t[i] = mix[mask];
                continue;
            }
            t[i] = {0, 0, 0};
            for (int m = 0; m < 16; ++m) {
                double w = 1;
                for (int k = 0; k < 4 && w > 0; ++k) w *= (m & (1 << k)) ? cover[k] : 1 - cover[k];
                if (w > 0)
                    for (int c = 0; c < 3; ++c) t[i][c] += w * mix[m][c];
            }
        }
        return t;
    }();
    return table;
}

namespace {

// Four bits spread to four 16-bit lanes, the most significant bit in the
// lowest lane (the first dot of the four).
constexpr std::array<std::uint64_t, 16> kSpread = [] {
    std::array<std::uint64_t, 16> t{};
    for (int v = 0; v < 16; ++v)
        for (int i = 0; i < 4; ++i)
            if (v & (8 >> i)) t[v] |= std::uint64_t{1} << (16 * i);
    return t;
}();

// The states of four dots of one plane (own bit, and the three bits of
// their neighbour counts) in 16-bit lanes: 5 for its own dot, else the count.
inline std::uint64_t lane_states(unsigned own, unsigned n0, unsigned n1, unsigned n2) {
    const std::uint64_t count = kSpread[n0] | kSpread[n1] << 1 | kSpread[n2] << 2;
    const std::uint64_t mine = kSpread[own];
    return (count & ~(mine * 0xFFFF)) | mine * 5;
}

}  // namespace

void PrintSimulator::composite(int y) {
    if (how_ == Compositing::Plain) {
        composite_plain(y);
        return;
    }
    const auto& colours = position_colours();
    static constexpr std::uint64_t kWeight[4] = {1, 6, 36, 216};
    const bool mono = planes_ == 1;
    auto row = [&](int slot, int k) { return window_.data() + (slot * planes_ + k) * stride_; };
    const bool hasAbove = y > 0, hasBelow = y + 1 < lines_;
    // Each dot's neighbourhood index, eight dots a byte, four in a word.
    for (std::size_t byte = 0; byte < stride_; ++byte) {
        std::uint64_t first = 0, second = 0;
        for (int k = 0; k < planes_; ++k) {
            const std::uint8_t* cur = row(1, k);
            const unsigned c = cur[byte];
            const unsigned left = (c >> 1) | (byte > 0 ? (cur[byte - 1] & 1u) << 7 : 0u);
            const unsigned right = ((c << 1) & 0xFFu) | (byte + 1 < stride_ ? cur[byte + 1] >> 7 : 0u);
            const unsigned up = hasAbove ? row(0, k)[byte] : 0u, down = hasBelow ? row(2, k)[byte] : 0u;
            const unsigned t1 = left ^ right, c1 = left & right, t2 = up ^ down, c2 = up & down;
            const unsigned c3 = t1 & t2;
            const unsigned n0 = t1 ^ t2, n1 = c1 ^ c2 ^ c3, n2 = (c1 & c2) | (c3 & (c1 ^ c2));
            const std::uint64_t w = kWeight[mono ? 3 : k];
            first += lane_states(c >> 4, n0 >> 4, n1 >> 4, n2 >> 4) * w;
            second += lane_states(c & 15u, n0 & 15u, n1 & 15u, n2 & 15u) * w;
        }
        std::uint16_t* out = &index_[byte * 8];
        for (int i = 0; i < 4; ++i) {
            out[i] = static_cast<std::uint16_t>(first >> (16 * i));
            out[4 + i] = static_cast<std::uint16_t>(second >> (16 * i));
        }
    }
    // Each cell's dots in order, added as the plain way adds them.
    const int width = out_.width;
    for (int cell = 0; cell < width; ++cell) {
        double* sum = &sum_[static_cast<std::size_t>(cell) * 3];
        double r = sum[0], g = sum[1], b = sum[2];
        for (int x = cellStart_[cell], end = cellStart_[cell + 1]; x < end; ++x) {
            const auto& c = colours[index_[static_cast<std::size_t>(x)]];
            r += c[0];
            g += c[1];
            b += c[2];
        }
        sum[0] = r;
        sum[1] = g;
        sum[2] = b;
    }
    ++rowLines_;
    next_ = y + 1;
    emit_rows();
}

void PrintSimulator::composite_plain(int y) {
    const auto& colours = position_colours();
    static constexpr int kWeight[4] = {1, 6, 36, 216};
    const bool mono = planes_ == 1;
    // Line y sits in the middle slot of the window, its neighbours around it.
    auto row = [&](int slot, int k) { return window_.data() + (slot * planes_ + k) * stride_; };
    const bool hasAbove = y > 0, hasBelow = y + 1 < lines_;
    for (std::size_t byte = 0; byte < stride_; ++byte) {
        // Per plane, eight dots at once: their own bits and the count of
        // their four neighbours' bits (bits past the line's end are zero).
        unsigned own[4], n0[4], n1[4], n2[4];
        for (int k = 0; k < planes_; ++k) {
            const std::uint8_t* cur = row(1, k);
            const unsigned c = cur[byte];
            const unsigned left = (c >> 1) | (byte > 0 ? (cur[byte - 1] & 1u) << 7 : 0u);
            const unsigned right = ((c << 1) & 0xFFu) | (byte + 1 < stride_ ? cur[byte + 1] >> 7 : 0u);
            const unsigned up = hasAbove ? row(0, k)[byte] : 0u, down = hasBelow ? row(2, k)[byte] : 0u;
            const unsigned t1 = left ^ right, c1 = left & right, t2 = up ^ down, c2 = up & down;
            const unsigned c3 = t1 & t2;
            own[k] = c;
            n0[k] = t1 ^ t2;
            n1[k] = c1 ^ c2 ^ c3;
            n2[k] = (c1 & c2) | (c3 & (c1 ^ c2));
        }
        const int x0 = static_cast<int>(byte * 8);
        const int end = std::min(8, dots_ - x0);
        for (int j = 0; j < end; ++j) {
            const int bit = 7 - j;
            int index = 0;
            for (int k = 0; k < planes_; ++k) {
                const int state = (own[k] >> bit) & 1u
                                      ? 5
                                      : static_cast<int>(((n0[k] >> bit) & 1u) | ((n1[k] >> bit) & 1u) << 1 |
                                                         ((n2[k] >> bit) & 1u) << 2);
                index += state * kWeight[mono ? 3 : k];
            }
            const auto& c = colours[static_cast<std::size_t>(index)];
            const int ox = column_[x0 + j];
            double* sum = &sum_[static_cast<std::size_t>(ox) * 3];
            sum[0] += c[0];
            sum[1] += c[1];
            sum[2] += c[2];
            ++count_[ox];
        }
    }
    next_ = y + 1;
    emit_rows();
}

// Output rows whose lines are all summed.
void PrintSimulator::emit_rows() {
    while (oy_ < height_ && next_ >= rowEnd_) {
        const bool plain = how_ == Compositing::Plain;
        for (int ox = 0; ox < out_.width; ++ox) {
            std::uint8_t* p = out_.at(ox, sink_ ? 0 : oy_);
            const long long n = plain ? count_[ox] : rowLines_ * (cellStart_[ox + 1] - cellStart_[ox]);
            for (int c = 0; c < 3; ++c)
                p[c] = !n ? 255 : plain ? srgb_byte_plain(sum_[ox * 3 + c] / n) : srgb_byte(sum_[ox * 3 + c] / n);
        }
        if (sink_) sink_(out_.at(0, 0));
        std::fill(sum_.begin(), sum_.end(), 0.0);
        std::fill(count_.begin(), count_.end(), 0);
        rowLines_ = 0;
        ++oy_;
        const int yEnd = static_cast<int>(static_cast<long long>(oy_ + 1) * lines_ / height_);
        rowEnd_ = std::min(lines_, std::max(yEnd, next_ + 1));
    }
}

RgbImage PrintSimulator::finish() {
    if (received_ >= 1 && next_ < received_) {
        // The last line: move it to the middle slot, no line below.
        std::memmove(window_.data(), window_.data() + planes_ * stride_, 2 * planes_ * stride_);
        composite(received_ - 1);
    }
    emit_rows();
    if (sink_) return {};
    return std::move(out_);
}

RgbImage simulate_print(const PrintResult& print, int width, int height) {
    const int planes = static_cast<int>(print.planes.size());
    PrintSimulator sim(print.width, print.height, planes, width, height);
    std::vector<const std::uint8_t*> rows(static_cast<std::size_t>(planes));
    for (int y = 0; y < print.height; ++y) {
        for (int k = 0; k < planes; ++k) rows[k] = print.planes[k].row(y);
        sim.line(rows.data());
    }
    return sim.finish();
}

}  // namespace kavrin::driver
