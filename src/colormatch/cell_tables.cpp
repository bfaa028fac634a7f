// Exactness of the cell path.  The cell of level x is the reference's
// (first index from 1 whose level is not below x, less one); the guess is
// accepted only if it is that cell or the one below for every level, which
// the search below ensures and the build checks once more.  With a = x - lo,
// w the cell width and d the axis-0 width, a * d / w = (a d m) >> 24 for
// m = ceil(2^24 / w): m w = 2^24 + e with e < w, so the product overshoots
// a d / w by a d e / (w 2^24) < 1 / w (a d e <= 65025 * 254 < 2^24), too
// little to reach the next integer; a d m <= 255 2^24 + 65025 < 2^32.  The
// division of the sum by d is tetrahedral_fast.cpp's.
#include "colormatch/cell_tables.h"

#include <algorithm>
#include <cstring>

#include "colormatch/tetrahedral_fast.h"

namespace kavrin {
namespace {

bool axis_rises(const std::uint8_t* axis, std::int32_t size) {
    if (axis[0] != 0 || axis[size - 1] != 255) return false;
    for (std::int32_t i = 1; i < size; ++i)
        if (axis[i] <= axis[i - 1]) return false;
    return true;
}

// The reference's cell of x, less one: 0 .. size - 2.
std::int32_t cell_of(const std::uint8_t* axis, std::int32_t size, std::int32_t x) {
    std::int32_t i = 1;
    while (i < size - 1 && axis[i] < x) ++i;
    return i - 1;
}

// A multiplier and offset whose guess is the cell or the one below for
// every level and never past the last cell; tried outwards from the
// uniform grid's slope.  For each multiplier the offsets that work form an
// interval, narrowed level by level.
bool find_guess(const std::int32_t* cell, std::int32_t size, CellAxis& a) {
    const std::int64_t last = size - 2;
    const std::int64_t slope = (std::int64_t{1} << 16) * (size - 1) / 255;
    for (std::int64_t step = 0; step < 2048; ++step) {
        const std::int64_t m = slope + (step % 2 == 0 ? step / 2 : -(step / 2 + 1));
        if (m < 1) continue;
        std::int64_t lo = 0, hi = (last + 1) << 16;  // offsets: lo <= K < hi
        for (std::int64_t x = 0; x < 256 && lo < hi; ++x) {
            const std::int64_t c = cell[x];
            lo = std::max(lo, ((c - 1) << 16) - x * m);
            hi = std::min(hi, ((c + 1) << 16) - x * m);
            hi = std::min(hi, ((last + 1) << 16) - x * m);
        }
        if (lo < hi) {
            a.multiplier = static_cast<std::uint32_t>(m);
            a.offset = static_cast<std::uint32_t>(lo);
            return true;
        }
    }
    return false;
}

bool build_axis(const std::uint8_t* axis, std::int32_t size, std::int32_t stride, bool first, CellAxis& a) {
    std::int32_t cell[256];
    for (std::int32_t x = 0; x < 256; ++x) cell[x] = cell_of(axis, size, x);
    if (!find_guess(cell, size, a)) return false;
    std::fill(std::begin(a.top), std::end(a.top), 255u);
    std::fill(std::begin(a.place), std::end(a.place), 0u);
    std::fill(std::begin(a.scale), std::end(a.scale), 0u);
    for (std::int32_t c = 0; c + 1 < size; ++c) {
        const std::uint32_t lo = axis[c], hi = axis[c + 1], w = hi - lo;
        a.top[c] = hi;
        a.place[c] = static_cast<std::uint32_t>(c * stride) | lo << 24;
        a.scale[c] = first ? (division_reciprocal(w) - 1) | w << 24 : ((1u << 24) + w - 1) / w;
    }
    for (std::uint32_t x = 0; x < 256; ++x) {  // the guess and its step, as the kernels take them
        std::uint32_t c = (x * a.multiplier + a.offset) >> 16;
        if (c > static_cast<std::uint32_t>(size - 2)) return false;
        if (x > a.top[c]) ++c;
        if (c != static_cast<std::uint32_t>(cell[x])) return false;
    }
    return true;
}

// A 16-bit multiplier m whose (x m) >> 16 is the cell of x or the one
// below for every level, never past the last cell; tried outwards from the
// uniform grid's slope.
bool find_short_guess(const std::uint8_t* axis, std::int32_t size, std::uint32_t& multiplier) {
    std::int32_t cell[256];
    for (std::int32_t x = 0; x < 256; ++x) cell[x] = cell_of(axis, size, x);
    const std::int64_t slope = (std::int64_t{1} << 16) * (size - 1) / 255;
    for (std::int64_t step = 0; step < 4096; ++step) {
        const std::int64_t m = slope + (step % 2 == 0 ? step / 2 : -(step / 2 + 1));
        if (m < 1 || m > 0xFFFF) continue;
        bool fits = true;
        for (std::int64_t x = 0; x < 256 && fits; ++x) {
            const std::int64_t g = (x * m) >> 16;
            fits = g <= size - 2 && (g == cell[x] || g + 1 == cell[x]);
        }
        if (fits) {
            multiplier = static_cast<std::uint32_t>(m);
            return true;
        }
    }
    return false;
}

// The byte-lookup tables of one axis; false where a width has no 16-bit
// divisor.
bool build_wide_axis(const std::uint8_t* axis, std::int32_t size, int k, WideTables& w) {
    for (std::int32_t x = 0; x < 256; ++x) w.cell[k][x] = static_cast<std::uint8_t>(cell_of(axis, size, x));
    for (std::int32_t c = 0; c + 1 < size; ++c) {
        const std::uint32_t lo = axis[c], width = static_cast<std::uint32_t>(axis[c + 1]) - lo;
        std::uint32_t mul = 0, shift = 0;
        if (!wide_divisor(width, mul, shift)) return false;
        w.low[k][c] = lo * 0x10001u;
        w.mul[k][c] = mul * 0x10001u;
        w.shift[k][c] = shift * 0x10001u;
        w.shifted = w.shifted || shift != 0;
        if (k == 0) w.width[c] = width * 0x10001u;
    }
    return true;
}

}  // namespace

bool wide_divisor(std::uint32_t w, std::uint32_t& mul, std::uint32_t& shift) {
    if (w == 0) return false;
    for (std::uint64_t s = 0; s < 16; ++s) {
        const std::uint64_t power = std::uint64_t{1} << (16 + s);
        const std::uint64_t m = (power + w - 1) / w;
        if (m > 0xFFFF) return false;
        if ((m * w - power) * 255 * w < power) {
            mul = static_cast<std::uint32_t>(m);
            shift = static_cast<std::uint32_t>(s);
            return true;
        }
    }
    return false;
}

void build_cell_tables(const CmLut& lut, CellTables& t) {
    t = CellTables{};
    t.channelCount = lut.channelCount;
    t.gridSize[0] = lut.gridSize0;
    t.gridSize[1] = lut.gridSize1;
    t.gridSize[2] = lut.gridSize2;
    const std::uint8_t* axes[3] = {lut.axis0, lut.axis1, lut.axis2};
    for (int k = 0; k < 3; ++k) {
        if (t.gridSize[k] < 2 || t.gridSize[k] > 32) return;
        std::memcpy(t.axis[k], axes[k], 32);
    }
    if (t.channelCount != 4) return;
    t.stride[0] = t.gridSize[1] * t.gridSize[2] * 4;
    t.stride[1] = t.gridSize[2] * 4;
    t.stride[2] = 4;
    for (int k = 0; k < 3; ++k) {
        if (!axis_rises(axes[k], t.gridSize[k])) return;
        t.cells = std::max(t.cells, t.gridSize[k] - 1);
    }
    bool guess = true, wide = true;
    for (int k = 0; k < 3; ++k) {
        guess = guess && build_axis(axes[k], t.gridSize[k], t.stride[k], k == 0, t.axes[k]);
        wide = wide && build_wide_axis(axes[k], t.gridSize[k], k, t.wide);
    }
    t.usable = guess;
    t.wideUsable = wide;
    t.shortGuessFound = t.cells <= 16;
    for (int k = 0; k < 3 && t.shortGuessFound; ++k)
        t.shortGuessFound = find_short_guess(axes[k], t.gridSize[k], t.shortGuess[k]);
    t.sameAxes = t.gridSize[1] == t.gridSize[0] && t.gridSize[2] == t.gridSize[0] &&
                 std::memcmp(t.axis[0], t.axis[1], static_cast<std::size_t>(t.gridSize[0])) == 0 &&
                 std::memcmp(t.axis[0], t.axis[2], static_cast<std::size_t>(t.gridSize[0])) == 0;
}

bool cell_tables_match(const CmLut& lut, const CellTables& t) {
    if (!(t.usable || t.wideUsable) || lut.channelCount != t.channelCount || lut.gridSize0 != t.gridSize[0] ||
        lut.gridSize1 != t.gridSize[1] || lut.gridSize2 != t.gridSize[2])
        return false;
    return std::memcmp(lut.axis0, t.axis[0], static_cast<std::size_t>(t.gridSize[0])) == 0 &&
           std::memcmp(lut.axis1, t.axis[1], static_cast<std::size_t>(t.gridSize[1])) == 0 &&
           std::memcmp(lut.axis2, t.axis[2], static_cast<std::size_t>(t.gridSize[2])) == 0;
}

}  // namespace kavrin
