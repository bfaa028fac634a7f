// The classes of both error spreads as rows of weights, and the one routine
// that applies a row.  A row is a compile-time constant, so applying it
// compiles to the same handful of additions as writing the cells out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <utility>

namespace kavrin {

// Adds n to a cell, wrapping modulo 65536.
inline void add(std::int16_t* cell, std::int32_t n) { *cell = static_cast<std::int16_t>(*cell + n); }

// Columns a spread reaches on each side of the dot.
inline constexpr int kSpreadLeft = 21, kSpreadRight = 23;
inline constexpr std::size_t kSpreadSpan = kSpreadLeft + 1 + kSpreadRight;

// Cell x + i - kSpreadLeft takes whole[i] * e + half[i] * (e >> 1); the dot's
// own cell (i = kSpreadLeft) is set to its shares plus the carry instead.
// The new carry is carryWhole * e + carryHalf * (e >> 1).
struct SpreadRow {
    std::int8_t whole[kSpreadSpan];
    std::int8_t half[kSpreadSpan];
    std::int8_t carryWhole;
    std::int8_t carryHalf;
};

struct Share {
    int column;  // relative to the dot
    int weight;
};

constexpr SpreadRow spread_row(std::initializer_list<Share> whole, int carryWhole,
                               std::initializer_list<Share> half = {}, int carryHalf = 0) {
    SpreadRow row{};
    for (const Share& s : whole) row.whole[s.column + kSpreadLeft] = static_cast<std::int8_t>(s.weight);
    for (const Share& s : half) row.half[s.column + kSpreadLeft] = static_cast<std::int8_t>(s.weight);
    row.carryWhole = static_cast<std::int8_t>(carryWhole);
    row.carryHalf = static_cast<std::int8_t>(carryHalf);
    return row;
}

namespace detail {

template <const SpreadRow& R, std::ptrdiff_t Stride, std::size_t... I>
inline std::int32_t apply_row(std::int16_t* c, std::int32_t e, std::int32_t carry, std::index_sequence<I...>) {
    const std::int32_t h = e >> 1;
    constexpr std::size_t own = kSpreadLeft;
    ((I != own && (R.whole[I] != 0 || R.half[I] != 0)
          ? add(c + (static_cast<std::ptrdiff_t>(I) - kSpreadLeft) * Stride, R.whole[I] * e + R.half[I] * h)
          : void()),
     ...);
    *c = static_cast<std::int16_t>(R.whole[own] * e + R.half[own] * h + carry);
    return R.carryWhole * e + R.carryHalf * h;
}

template <const SpreadRow& A, const SpreadRow& B, std::size_t... I>
inline std::int32_t apply_either(bool useA, std::int16_t* c, std::int32_t e, std::int32_t carry,
                                 std::index_sequence<I...>) {
    constexpr std::size_t own = kSpreadLeft;
    auto share = [&](std::size_t i) { return (useA ? A.whole[i] : B.whole[i]) * e; };
    ((I != own && (A.whole[I] != 0 || B.whole[I] != 0)
          ? add(c + static_cast<std::ptrdiff_t>(I) - kSpreadLeft, A.whole[I] == B.whole[I] ? A.whole[I] * e : share(I))
          : void()),
     ...);
    *c = static_cast<std::int16_t>(share(own) + carry);
    return (useA ? A.carryWhole : B.carryWhole) * e;
}

constexpr bool whole_only(const SpreadRow& r) {
    for (std::int8_t w : r.half)
        if (w != 0) return false;
    return r.carryHalf == 0;
}

}  // namespace detail

// Spreads e by the row around the column-0 cell c; returns the new carry.
// Neighbouring columns lie Stride cells apart.
template <const SpreadRow& R, std::ptrdiff_t Stride = 1>
inline std::int32_t apply_spread(std::int16_t* c, std::int32_t e, std::int32_t carry) {
    return detail::apply_row<R, Stride>(c, e, carry, std::make_index_sequence<kSpreadSpan>{});
}

// Row A where useA, else row B, chosen per cell by select rather than by a
// branch around two bodies.  Whole shares only.
template <const SpreadRow& A, const SpreadRow& B>
inline std::int32_t apply_spread_either(bool useA, std::int16_t* c, std::int32_t e, std::int32_t carry) {
    static_assert(detail::whole_only(A) && detail::whole_only(B));
    return detail::apply_either<A, B>(useA, c, e, carry, std::make_index_sequence<kSpreadSpan>{});
}

// ---- the standard spread: six classes by ink level, narrow for dense ink --------

inline constexpr SpreadRow kStandardA =  // dense ink, dot or not
    spread_row({{-2, 4}, {-1, 4}, {0, 8}, {1, 8}, {2, 4}}, 4);
inline constexpr SpreadRow kStandardB =  // no dot
    spread_row({{-2, 4}, {-1, 8}, {0, 8}, {1, 8}, {2, 4}}, 0);
inline constexpr SpreadRow kStandardC =
    spread_row({{-4, 2}, {-3, 2}, {-2, 2}, {-1, 4}, {0, 6}, {1, 4}, {2, 4}, {3, 2}, {4, 2}}, 4);
inline constexpr SpreadRow kStandardCFlag =
    spread_row({{-4, 2}, {-3, 2}, {-2, 2}, {-1, 4}, {0, 4}, {1, 4}, {2, 4}, {3, 2}, {4, 2}, {5, 2}}, 4);
inline constexpr SpreadRow kStandardD =
    spread_row({{-7, 1}, {-6, 1}, {-5, 2}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 3}, {0, 3},
                {1, 3}, {2, 3}, {3, 3}, {4, 1}, {5, 1}, {6, 1}, {7, 1}}, 3);
inline constexpr SpreadRow kStandardE =
    spread_row({{-10, 1}, {-9, 1}, {-8, 1}, {-7, 1}, {-6, 1}, {-5, 1}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 2},
                {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {11, 1}}, 2);
inline constexpr SpreadRow kStandardEFlag =
    spread_row({{-10, 1}, {-9, 1}, {-8, 1}, {-7, 1}, {-6, 1}, {-5, 1}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 2},
                {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}, 2);
// F: the widest; 30 of the 32 parts are passed on.
inline constexpr SpreadRow kStandardF =
    spread_row({{-14, 1}, {-13, 1}, {-12, 1}, {-11, 1}, {-10, 1}, {-9, 1}, {-8, 1}, {-7, 1}, {-6, 1},
                {-5, 1}, {-4, 1}, {-3, 1}, {-2, 1}, {-1, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1},
                {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}}, 1);
inline constexpr SpreadRow kStandardFFlag =
    spread_row({{-15, 1}, {-13, 1}, {-12, 1}, {-11, 1}, {-10, 1}, {-9, 1}, {-8, 1}, {-7, 1}, {-6, 1},
                {-5, 1}, {-4, 1}, {-3, 1}, {-2, 1}, {-1, 1}, {0, 1}, {1, 1}, {2, 1}, {3, 1}, {4, 1},
                {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}}, 1);

// ---- the wide spread (1440 x 720): a no-dot class and five by ink level ----------

inline constexpr SpreadRow kWideNoDot = spread_row({{-2, 4}, {-1, 8}, {0, 8}, {1, 4}, {2, 4}, {3, 4}}, 0);
inline constexpr SpreadRow kWideNoDotFlag = spread_row({{-3, 4}, {-2, 4}, {-1, 4}, {0, 8}, {1, 8}, {2, 4}}, 0);
inline constexpr SpreadRow kWide1 =
    spread_row({{-4, 2}, {-3, 2}, {-2, 4}, {-1, 4}, {0, 4}, {1, 4}, {2, 4}, {3, 2}, {4, 2}}, 4);
inline constexpr SpreadRow kWide2 =
    spread_row({{-7, 1}, {-6, 1}, {-5, 2}, {-4, 2}, {-3, 3}, {-2, 3}, {-1, 3}, {0, 2},
                {1, 3}, {2, 3}, {3, 3}, {4, 2}, {5, 2}, {6, 1}, {7, 1}}, 0);
inline constexpr SpreadRow kWide3 =
    spread_row({{-10, 1}, {-9, 1}, {-8, 1}, {-7, 1}, {-6, 1}, {-5, 2}, {-4, 2}, {-3, 2}, {-2, 2}, {-1, 2},
                {0, 2}, {1, 2}, {2, 2}, {3, 2}, {4, 2}, {5, 2}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}}, 0);
inline constexpr SpreadRow kWide4 =
    spread_row({{-14, 1}, {-13, 1}, {-12, 1}, {-11, 1}, {-10, 1}, {-9, 1}, {-8, 1}, {-7, 1}, {-6, 1},
                {-5, 1}, {-4, 1}, {-3, 1}, {-2, 1}, {-1, 2}, {0, 1}, {1, 2}, {2, 1}, {3, 1}, {4, 1},
                {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}}, 1);
// 5: the widest, half shares (rounded down) on the far cells and the dot's own.
inline constexpr SpreadRow kWide5 =
    spread_row({{-9, 1}, {-8, 1}, {-7, 1}, {-6, 1}, {-5, 1}, {-4, 1}, {-3, 1}, {-2, 1}, {-1, 1},
                {1, 1}, {2, 1}, {3, 1}, {4, 1}, {5, 1}, {6, 1}, {7, 1}, {8, 1}, {9, 1}}, 0,
               {{-21, 1}, {-20, 1}, {-19, 1}, {-18, 1}, {-17, 1}, {-16, 1}, {-15, 1}, {-14, 1}, {-13, 1},
                {-12, 1}, {-11, 1}, {-10, 1}, {0, 1}, {10, 1}, {11, 1}, {12, 1}, {13, 1}, {14, 1}, {15, 1},
                {16, 1}, {17, 1}, {18, 1}, {19, 1}, {20, 1}, {21, 1}, {22, 1}, {23, 1}}, 1);

// ---- the class choice of both spreads, on cells Stride apart -------------------

// The standard spread's class by ink level, dot and flag (error_spread.h).
template <std::ptrdiff_t Stride>
inline std::int32_t standard_spread_at(std::int16_t* c, std::int32_t e, std::int32_t level, bool dot,
                                       std::int32_t carry, bool flag, bool loweredLimit,
                                       const std::int32_t limits[4]) {
    if (level > limits[0]) return apply_spread<kStandardA, Stride>(c, e, carry);
    if (!dot) return apply_spread<kStandardB, Stride>(c, e, carry);
    if (level > limits[1])
        return flag ? apply_spread<kStandardCFlag, Stride>(c, e, carry) : apply_spread<kStandardC, Stride>(c, e, carry);
    if (level > limits[2]) return apply_spread<kStandardD, Stride>(c, e, carry);
    if (level > limits[3] || (flag && loweredLimit && level > limits[3] - 1))
        return flag ? apply_spread<kStandardEFlag, Stride>(c, e, carry) : apply_spread<kStandardE, Stride>(c, e, carry);
    return flag ? apply_spread<kStandardFFlag, Stride>(c, e, carry) : apply_spread<kStandardF, Stride>(c, e, carry);
}

// The wide spread's class: no dot, else by ink level (wide_spread.h).
template <std::ptrdiff_t Stride>
inline std::int32_t wide_spread_at(std::int16_t* c, std::int32_t e, std::int32_t level, bool dot,
                                   std::int32_t carry, bool flag, const std::int32_t limits[4]) {
    if (!dot)
        return flag ? apply_spread<kWideNoDotFlag, Stride>(c, e, carry) : apply_spread<kWideNoDot, Stride>(c, e, carry);
    if (level > limits[0]) return apply_spread<kWide1, Stride>(c, e, carry);
    if (level > limits[1]) return apply_spread<kWide2, Stride>(c, e, carry);
    if (level > limits[2]) return apply_spread<kWide3, Stride>(c, e, carry);
    if (level > limits[3]) return apply_spread<kWide4, Stride>(c, e, carry);
    return apply_spread<kWide5, Stride>(c, e, carry);
}

}  // namespace kavrin
