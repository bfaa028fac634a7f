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

// Lines a batch of compositing takes before its threads start: enough to
// outweigh waking them.
constexpr int kBatchLines = 32;

PrintSimulator::PrintSimulator(int dotsWide, int lines, int planes, int width, int height, RowSink row,
                               Compositing how, int threads)
    : dots_(dotsWide), lines_(lines), planes_(planes), height_(height),
      stride_((static_cast<std::size_t>(dotsWide) + 7) / 8), sink_(std::move(row)), how_(how),
      out_(width, sink_ ? 1 : height),
      column_(static_cast<std::size_t>(dotsWide)), cellStart_(static_cast<std::size_t>(width) + 1, dotsWide),
      sum_(static_cast<std::size_t>(width) * 3),
      count_(how == Compositing::Plain ? static_cast<std::size_t>(width) : 0),
      window_(how == Compositing::Plain ? 3 * planes * stride_ : 0, 0) {
    for (int x = dots_ - 1; x >= 0; --x) {
        column_[x] = static_cast<int>(static_cast<long long>(x) * width / dots_);
        cellStart_[static_cast<std::size_t>(column_[x])] = x;
    }
    // A cell no dot maps into (none, while width <= dots) starts where the next does.
    for (int c = width - 1; c >= 0; --c)
        cellStart_[static_cast<std::size_t>(c)] =
            std::min(cellStart_[static_cast<std::size_t>(c)], cellStart_[static_cast<std::size_t>(c) + 1]);
    rowEnd_ = std::min(lines_, std::max(static_cast<int>(static_cast<long long>(1) * lines_ / height), 1));
    schedule_.rowEnd = rowEnd_;
    if (how_ == Compositing::Plain) {
        if (lines_ == 0) emit_rows();
        return;
    }
    if (lines_ == 0) {  // every row paper
        composite_batch(0);
        return;
    }
    const int count = std::clamp(threads, 1, std::max(1, width));
    groups_.resize(static_cast<std::size_t>(count));
    for (int g = 0; g < count; ++g) {
        Group& group = groups_[static_cast<std::size_t>(g)];
        group.cell0 = static_cast<int>(static_cast<long long>(g) * width / count);
        group.cell1 = static_cast<int>(static_cast<long long>(g + 1) * width / count);
        const int d0 = cellStart_[static_cast<std::size_t>(group.cell0)];
        const int d1 = cellStart_[static_cast<std::size_t>(group.cell1)];
        if (d0 < d1) {
            group.byte0 = static_cast<std::size_t>(d0) / 8;
            group.byte1 = (static_cast<std::size_t>(d1) + 7) / 8;
        }
        group.index.resize((group.byte1 - group.byte0) * 8);
    }
    for (std::size_t g = 1; g < groups_.size(); ++g) workers_.emplace_back([this, g] { serve(g); });
}

PrintSimulator::~PrintSimulator() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& t : workers_) t.join();
}

void PrintSimulator::line(const std::uint8_t* const* rows) {
    if (how_ == Compositing::Plain) {
        // Slide the window: slot 2 takes the new line.
        std::memmove(window_.data(), window_.data() + planes_ * stride_, 2 * planes_ * stride_);
        for (int k = 0; k < planes_; ++k)
            std::memcpy(window_.data() + (2 * planes_ + k) * stride_, rows[k], stride_);
        ++received_;
        if (received_ >= 2) composite_plain(received_ - 2);
        return;
    }
    if (received_ >= lines_) return;
    const std::size_t lineBytes = static_cast<std::size_t>(planes_) * stride_;
    const std::size_t at = kept_.size();
    kept_.resize(at + lineBytes);
    for (int k = 0; k < planes_; ++k) std::memcpy(&kept_[at + static_cast<std::size_t>(k) * stride_], rows[k], stride_);
    ++received_;
    // A line is composited once the one below it is here.
    if (received_ - 1 - next_ >= kBatchLines) composite_batch(received_ - 1);
}

const std::uint8_t* PrintSimulator::stored(int y) const {
    return &kept_[static_cast<std::size_t>(y - first_) * static_cast<std::size_t>(planes_) * stride_];
}

template <class Emit>
void PrintSimulator::advance(Schedule& s, int next, Emit&& emit) const {
    while (s.oy < height_ && next >= s.rowEnd) {
        emit(s.rowLines);
        s.rowLines = 0;
        ++s.oy;
        const int yEnd = static_cast<int>(static_cast<long long>(s.oy + 1) * lines_ / height_);
        s.rowEnd = std::min(lines_, std::max(yEnd, next + 1));
    }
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

struct PrintSimulator::Batch {
    int first = 0, end = 0;  // lines
    Schedule start;
};

void PrintSimulator::composite_batch(int end) {
    Batch b{next_, end, schedule_};
    // The rows these lines complete, in order, as every group will find them.
    Schedule after = schedule_;
    std::size_t rows = 0;
    for (int y = next_; y < end; ++y) {
        ++after.rowLines;
        advance(after, y + 1, [&](long long) { ++rows; });
    }
    if (lines_ == 0) advance(after, 0, [&](long long) { ++rows; });
    const std::size_t rowBytes = static_cast<std::size_t>(out_.width) * 3;
    batchRows_.assign(rows * rowBytes, 255);
    if (!groups_.empty()) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batch_ = &b;
            busy_ = workers_.size();
            ++generation_;
        }
        changed_.notify_all();
        run_group(groups_[0], b);
        std::unique_lock<std::mutex> lock(mutex_);
        changed_.wait(lock, [&] { return busy_ == 0; });
    }
    for (std::size_t r = 0; r < rows; ++r) {
        const std::uint8_t* row = &batchRows_[r * rowBytes];
        if (sink_)
            sink_(row);
        else
            std::memcpy(out_.at(0, schedule_.oy + static_cast<int>(r)), row, rowBytes);
    }
    schedule_ = after;
    next_ = end;
    // Keep the last line composited: the next one's neighbour above.
    if (next_ >= 1 && next_ - 1 > first_) {
        const std::size_t drop = static_cast<std::size_t>(next_ - 1 - first_) * static_cast<std::size_t>(planes_) * stride_;
        kept_.erase(kept_.begin(), kept_.begin() + static_cast<std::ptrdiff_t>(drop));
        first_ = next_ - 1;
    }
}

void PrintSimulator::serve(std::size_t g) {
    std::uint64_t seen = 0;
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || generation_ != seen; });
        if (stopping_) return;
        seen = generation_;
        const Batch* b = batch_;
        lock.unlock();
        run_group(groups_[g], *b);
        lock.lock();
        if (--busy_ == 0) changed_.notify_all();
    }
}

// One group's cells over the batch's lines: their sums, and their pixels of
// the rows the lines complete.
void PrintSimulator::run_group(Group& g, const Batch& b) {
    const auto& colours = position_colours();
    static constexpr std::uint64_t kWeight[4] = {1, 6, 36, 216};
    const bool mono = planes_ == 1;
    const std::size_t rowBytes = static_cast<std::size_t>(out_.width) * 3;
    Schedule s = b.start;
    std::size_t r = 0;
    for (int y = b.first; y < b.end; ++y) {
        // A line cut short of the page's end sees itself below, as the window did.
        const std::uint8_t* cur = stored(y);
        const std::uint8_t* above = y > 0 ? stored(y - 1) : nullptr;
        const std::uint8_t* below = y + 1 < lines_ ? stored(std::min(y + 1, received_ - 1)) : nullptr;
        // Each dot's neighbourhood index, eight dots a byte, four in a word.
        for (std::size_t byte = g.byte0; byte < g.byte1; ++byte) {
            std::uint64_t first = 0, second = 0;
            for (int k = 0; k < planes_; ++k) {
                const std::size_t plane = static_cast<std::size_t>(k) * stride_;
                const std::uint8_t* row = cur + plane;
                const unsigned c = row[byte];
                const unsigned left = (c >> 1) | (byte > 0 ? (row[byte - 1] & 1u) << 7 : 0u);
                const unsigned right = ((c << 1) & 0xFFu) | (byte + 1 < stride_ ? row[byte + 1] >> 7 : 0u);
                const unsigned up = above ? above[plane + byte] : 0u, down = below ? below[plane + byte] : 0u;
                const unsigned t1 = left ^ right, c1 = left & right, t2 = up ^ down, c2 = up & down;
                const unsigned c3 = t1 & t2;
                const unsigned n0 = t1 ^ t2, n1 = c1 ^ c2 ^ c3, n2 = (c1 & c2) | (c3 & (c1 ^ c2));
                const std::uint64_t w = kWeight[mono ? 3 : k];
                first += lane_states(c >> 4, n0 >> 4, n1 >> 4, n2 >> 4) * w;
                second += lane_states(c & 15u, n0 & 15u, n1 & 15u, n2 & 15u) * w;
            }
            std::uint16_t* out = &g.index[(byte - g.byte0) * 8];
            for (int i = 0; i < 4; ++i) {
                out[i] = static_cast<std::uint16_t>(first >> (16 * i));
                out[4 + i] = static_cast<std::uint16_t>(second >> (16 * i));
            }
        }
        // Each cell's dots in order, added as the plain way adds them.
        const std::uint16_t* index = g.index.data() - g.byte0 * 8;
        for (int cell = g.cell0; cell < g.cell1; ++cell) {
            double* sum = &sum_[static_cast<std::size_t>(cell) * 3];
            double red = sum[0], green = sum[1], blue = sum[2];
            for (int x = cellStart_[cell], end = cellStart_[cell + 1]; x < end; ++x) {
                const auto& c = colours[index[static_cast<std::size_t>(x)]];
                red += c[0];
                green += c[1];
                blue += c[2];
            }
            sum[0] = red;
            sum[1] = green;
            sum[2] = blue;
        }
        ++s.rowLines;
        advance(s, y + 1, [&](long long rowLines) {
            std::uint8_t* row = &batchRows_[r++ * rowBytes];
            for (int cell = g.cell0; cell < g.cell1; ++cell) {
                double* sum = &sum_[static_cast<std::size_t>(cell) * 3];
                const long long n = rowLines * (cellStart_[cell + 1] - cellStart_[cell]);
                for (int c = 0; c < 3; ++c) row[cell * 3 + c] = !n ? 255 : srgb_byte(sum[c] / n);
                sum[0] = sum[1] = sum[2] = 0;
            }
        });
    }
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

// Plain: output rows whose lines are all summed.
void PrintSimulator::emit_rows() {
    while (oy_ < height_ && next_ >= rowEnd_) {
        for (int ox = 0; ox < out_.width; ++ox) {
            std::uint8_t* p = out_.at(ox, sink_ ? 0 : oy_);
            const long long n = count_[ox];
            for (int c = 0; c < 3; ++c) p[c] = !n ? 255 : srgb_byte_plain(sum_[ox * 3 + c] / n);
        }
        if (sink_) sink_(out_.at(0, 0));
        std::fill(sum_.begin(), sum_.end(), 0.0);
        std::fill(count_.begin(), count_.end(), 0);
        ++oy_;
        const int yEnd = static_cast<int>(static_cast<long long>(oy_ + 1) * lines_ / height_);
        rowEnd_ = std::min(lines_, std::max(yEnd, next_ + 1));
    }
}

RgbImage PrintSimulator::finish() {
    if (how_ == Compositing::Plain) {
        if (received_ >= 1 && next_ < received_) {
            // The last line: move it to the middle slot, no line below.
            std::memmove(window_.data(), window_.data() + planes_ * stride_, 2 * planes_ * stride_);
            composite_plain(received_ - 1);
        }
        emit_rows();
    } else if (next_ < received_) {
        composite_batch(received_);
    }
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
