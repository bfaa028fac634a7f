// The colour error-diffusion kernels in SIMD lanes.  A chunk of dots runs in
// two passes: the first (one dot per 32-bit lane) reads each dot's pixel,
// grid nodes, table entry, matrix terms and flags; the second smooths the
// levels (four bytes of a scalar word), looks up their thresholds and dot
// values (one load a channel) and diffuses with a dot's channels in lanes.
// The
// nearness test compares a dot's nodes with those of the last non-white dot
// before it; in a step without white dots that is the lane before (the
// previous step's last lane for the first), compared as three bytes at once:
// a - b + 1 taken modulo 256 is at most 2 exactly when |a - b| <= 1, for
// nodes up to 32 and the start value -2.  A step with a white dot takes the
// plain pass, which carries the nodes over the white ones.
#undef HWY_TARGET_INCLUDE
#define HWY_TARGET_INCLUDE "halftone_b/color_error_diffusion_simd.cpp"
#include <hwy/foreach_target.h>  // IWYU pragma: keep
#include <hwy/cache_control.h>
#include <hwy/highway.h>

#include <cstddef>
#include <cstring>

#include "color_error_diffusion_dots.h"
#include "color_error_diffusion_fast.h"
#include "color_error_diffusion_simd.h"
#include "dot_source_loads-inl.h"
#include "halftone/packed_planes.h"
#include "spread_rows.h"

HWY_BEFORE_NAMESPACE();
namespace kavrin {
namespace HWY_NAMESPACE {
#if HWY_TARGET != HWY_EMU128 && HWY_TARGET != HWY_SCALAR
namespace hn = hwy::HWY_NAMESPACE;

inline std::uint32_t packed_nodes(const std::int32_t n[3]) {
    return (static_cast<std::uint32_t>(n[0]) & 0xFF) | (static_cast<std::uint32_t>(n[1]) & 0xFF) << 8 |
           (static_cast<std::uint32_t>(n[2]) & 0xFF) << 16;
}

void prepare_dots_simd(const DotSource& s, std::uint32_t first, std::uint32_t count, DotInput* dots,
                       std::int32_t previous[3]) {
    const DU du;
    const DI di;
    const hn::Repartition<std::uint8_t, DU> d8;
    const std::size_t N = hn::Lanes(du);
    const VU byte = hn::Set(du, 0xFF);
    // The nodes of the dot before each lane's: this step's moved up a lane
    // (in registers: a store and an overlapping reload stalled), the last
    // of the step before in lane 0.
    HWY_ALIGN std::int32_t upIndex[hn::MaxLanes(DU())], lastIndex[hn::MaxLanes(DU())];
    for (std::size_t k = 0; k < N; ++k) {
        upIndex[k] = k == 0 ? 0 : static_cast<std::int32_t>(k - 1);
        lastIndex[k] = static_cast<std::int32_t>(N - 1);
    }
    const auto up = hn::SetTableIndices(du, upIndex), last = hn::SetTableIndices(du, lastIndex);
    const auto lane0 = hn::FirstN(du, 1);
    VU stepBefore = hn::Set(du, packed_nodes(previous));  // its last lane is what counts
    const auto sync = [&]() {  // previous from stepBefore
        const std::uint32_t n = hn::GetLane(hn::TableLookupLanes(stepBefore, last));
        previous[0] = static_cast<std::int32_t>(n & 0xFF);
        previous[1] = static_cast<std::int32_t>((n >> 8) & 0xFF);
        previous[2] = static_cast<std::int32_t>(n >> 16);
    };
    bool synced = true;
    std::uint32_t j = 0;
    for (; j + N <= count; j += static_cast<std::uint32_t>(N)) {
        const std::uint32_t i = first + j;
        const VU pixel = hn::ShiftRight<8>(load_pixels(s, i));
        const auto white = hn::Eq(pixel, hn::Set(du, 0xFFFFFF));
        if (!hn::AllFalse(du, white)) {
            if (!synced) sync();
            prepare_dots_plain(s, i, static_cast<std::uint32_t>(N), dots + j, previous);
            stepBefore = hn::Set(du, packed_nodes(previous));
            synced = true;
            continue;
        }
        const VU comp0 = hn::And(pixel, byte), comp1 = hn::And(hn::ShiftRight<8>(pixel), byte);
        const VU comp2 = hn::ShiftRight<16>(pixel);
        const VI m = load_matrix(s, s.start + i);
        const VI noise = hn::And(m, hn::Set(di, 0xFE));
        const DotNodes looked = look_up_nodes(s, comp0, comp1, comp2, noise);
        const VU entry = looked.entry, packed = looked.nodes;
        const VU before = hn::IfThenElse(lane0, hn::TableLookupLanes(stepBefore, last), hn::TableLookupLanes(packed, up));
        stepBefore = packed;
        synced = false;
        const auto close = hn::VecFromMask(d8, hn::Lt(hn::Add(hn::Sub(hn::BitCast(d8, packed), hn::BitCast(d8, before)),
                                                              hn::Set(d8, 1)),
                                                      hn::Set(d8, 3)));
        const auto near = hn::Eq(hn::And(hn::BitCast(du, close), hn::Set(du, 0xFFFFFF)), hn::Set(du, 0xFFFFFF));

        // As threshold_offset (kernels.h): +24 / +20 at or below 128, -20 / -24 above.
        const VI offset = hn::IfThenElse(hn::Gt(noise, hn::Set(di, 128)),
                                         hn::IfThenElse(hn::Gt(noise, hn::Set(di, 247)), hn::Set(di, -24), hn::Set(di, -20)),
                                         hn::IfThenElse(hn::Lt(noise, hn::Set(di, 8)), hn::Set(di, 24), hn::Set(di, 20)));
        const VU blackOut = s.blackKeepsPlanes01Empty ? hn::VecFromMask(du, hn::Eq(pixel, hn::Zero(du))) : hn::Zero(du);
        const VU zero0 = hn::Or(hn::VecFromMask(du, hn::Eq(comp0, byte)), blackOut);
        const VU zero1 = hn::Or(hn::VecFromMask(du, hn::Eq(comp1, byte)), blackOut);
        const VU flags = hn::Or(hn::Or(hn::And(hn::VecFromMask(du, near), hn::Set(du, kNear)),
                                       hn::And(hn::BitCast(du, hn::ShiftLeft<2>(hn::And(m, hn::Set(di, 1)))), hn::Set(du, kOdd))),
                                hn::Or(hn::And(zero0, hn::Set(du, kZero0)), hn::And(zero1, hn::Set(du, kZero1))));
        const VU terms = hn::Or(hn::And(hn::BitCast(du, m), hn::Set(du, 0xFFFF)),
                                hn::Or(hn::ShiftLeft<16>(hn::And(hn::BitCast(du, offset), byte)), hn::ShiftLeft<24>(flags)));
        hn::StoreInterleaved2(entry, terms, du, reinterpret_cast<std::uint32_t*>(dots + j));
    }
    if (!synced) sync();
    if (j < count) prepare_dots_plain(s, first + j, count - j, dots + j, previous);
}

// ---- the second pass: smoothing and diffusion -----------------------------------
//
// Lane k of a four-lane int16 group is plane k: channels 0, 1 and 3 carry
// their error cells, lane 2 (dithered) only its dot.  A chunk's three error
// lines are interleaved as one group a column; the cells the common
// classes touch stay in registers as a window sliding along the line; a
// dot where any channel takes another class writes the window back,
// spreads every channel with the plain class choice on the interleaved
// cells, and reloads it.  Shares are taken modulo 65536, as the int16 cells
// take them; only the rare classes halve the error, and they get it exact
// in 32 bits.

using D4 = hn::CappedTag<std::int16_t, 4>;
using V4 = hn::Vec<D4>;

struct alignas(16) LaneTerms {
    std::int16_t low[4];   // the level's threshold in lanes 0, 1, 3, its dither level in lane 2
    std::int16_t high[4];  // its dot value in lanes 0, 1, 3; 0 in lane 2
};

// Tables of a band, by level: a dot's terms take lane k from the entry of
// channel k's level, a blend of four loads.
struct LevelTerms {
    LaneTerms level[256];
};

// Built for every band (the object's tables may change between bands), so
// in lanes: an entry is four 32-bit words, two int16 lanes each.
void level_terms(EngineBObject& o, LevelTerms& t) {
    const DU du;
    const hn::Rebind<std::uint16_t, DU> d16;
    const std::size_t N = hn::Lanes(du);
    const auto* threshold = reinterpret_cast<const std::uint16_t*>(ed_threshold(o));
    const auto* dotValue = reinterpret_cast<const std::uint16_t*>(dot_value(o));
    const auto* ditherLevel = reinterpret_cast<const std::uint16_t*>(dither_level(o));
    static_assert(sizeof(LaneTerms) == 16 && sizeof(LevelTerms) == 256 * 16);
    auto* words = reinterpret_cast<std::uint32_t*>(t.level);
    for (std::size_t v = 0; v < 256; v += N) {
        const VU th = hn::PromoteTo(du, hn::LoadU(d16, threshold + v));
        const VU dv = hn::PromoteTo(du, hn::LoadU(d16, dotValue + v));
        const VU dl = hn::PromoteTo(du, hn::LoadU(d16, ditherLevel + v));
        const VU thHigh = hn::ShiftLeft<16>(th), dvHigh = hn::ShiftLeft<16>(dv);
        hn::StoreInterleaved4(hn::Or(th, thHigh), hn::Or(dl, thHigh), hn::Or(dv, dvHigh), dvHigh, du, words + 4 * v);
    }
}

// The error-free state carried from dot to dot (color_error_diffusion.cpp):
// the last non-white dot's smoothed levels as four bytes, and channel 3's
// level of the one before (1000 before the band's second dot).
struct Smoothing {
    std::uint32_t previous = 0x64646464u;  // 100 in every channel
    std::int32_t prevPrev3 = 1000;
};

// (p + b + r) >> 1 in each byte, r in bit 0 of each byte of roundUp (0 or
// 0x01010101), without carries between them: p + b = 2 (p & b) + (p ^ b).
inline std::uint32_t smooth_bytes(std::uint32_t p, std::uint32_t b, std::uint32_t roundUp) {
    const std::uint32_t x = p ^ b;
    return (p & b) + ((x >> 1) & 0x7F7F7F7Fu) + (x & roundUp);
}

// The rows the lanes take: for the standard spread rows A (dense ink, dot
// or not) and B (no dot) over columns -2 .. 2; for the wide spread the
// no-dot rows (one per flag, no carry) and class 1 (a dot above the first
// limit) over columns -4 .. 4; row C and class 2 (a dot above the second
// limit, about 3 % of a photograph's dots) add their outer columns in
// place.  A dot of another class takes the plain class choice on the
// interleaved cells.
template <bool Wide>
inline std::int32_t scalar_spread(std::int16_t* c, std::int32_t e, std::int32_t level, bool dot, std::int32_t carry,
                                  bool flag, bool loweredLimit, const std::int32_t limits[4]) {
    if constexpr (Wide) return wide_spread_at<4>(c, e, level, dot, carry, flag, limits);
    return standard_spread_at<4>(c, e, level, dot, carry, flag, loweredLimit, limits);
}

// What a dot's thresholds take by its offset (+24, +20, -20, -24, indexed
// by its byte): offset - 1 in lanes 0 and 3, -offset - 1 in lane 1; lane 2
// takes the matrix value.
struct BiasTable {
    alignas(8) std::int16_t lanes[256][4];
};
constexpr BiasTable make_bias() {
    BiasTable t{};
    for (int offset : {24, 20, -20, -24}) {
        std::int16_t* b = t.lanes[static_cast<std::uint8_t>(offset)];
        b[0] = b[3] = static_cast<std::int16_t>(offset - 1);
        b[1] = static_cast<std::int16_t>(-offset - 1);
    }
    return t;
}
inline constexpr BiasTable kBias = make_bias();

// By a non-white dot's kOdd, kZero0 and kZero1 bits and the black history
// in bit 0 (kWhite's, clear here): the lanes that keep their error (lane 3
// by the history, lane 2 never), and the spread flag in every lane.
struct FlagLanes {
    alignas(8) std::int16_t keep[32][4];
    alignas(8) std::int16_t flag[32][4];
};
constexpr FlagLanes make_flag_lanes() {
    static_assert(kWhite == 1 && kOdd == 4 && kZero0 == 8 && kZero1 == 16);
    FlagLanes t{};
    for (int i = 0; i < 32; ++i) {
        t.keep[i][0] = (i & kZero0) ? 0 : -1;
        t.keep[i][1] = (i & kZero1) ? 0 : -1;
        t.keep[i][3] = (i & 1) ? -1 : 0;
        for (auto& lane : t.flag[i]) lane = (i & kOdd) ? -1 : 0;
    }
    return t;
}
inline constexpr FlagLanes kFlagLanes = make_flag_lanes();

// Smooths and diffuses dots x0 .. x0 + count; cells points at column x0's
// group.  Two chains run side by side, the smoothing in four bytes of a
// scalar word and the errors in lanes.  The window of columns x - 4 ..
// x + 3 (x - 2 .. x + 1 for the standard spread) lives in named registers
// (an array of them went through the stack, and its store and reload sat
// in the chain from dot to dot).
template <bool Wide>
HWY_INLINE void diffuse_chunk(std::int16_t* cells, std::uint32_t count, const DotInput* dots, const LevelTerms& t,
                              Smoothing& smoothing, V4& carry, const std::int32_t limits[4], PackedPlanes& out) {
    constexpr std::ptrdiff_t L = Wide ? 4 : 2;  // window columns left of the dot; as many right
    const D4 d;
    const hn::Rebind<std::uint8_t, D4> d8;
    const hn::FixedTag<std::uint32_t, 1> d32;
    const hn::Twice<D4> d2;  // the low and high halves of a LaneTerms
    // lanes 1 and 3 of each half; lanes 2 and 3 of each half
    alignas(16) static constexpr std::int16_t kOdd4[8] = {0, -1, 0, -1, 0, -1, 0, -1};
    alignas(16) static constexpr std::int16_t kUpper2[8] = {0, 0, -1, -1, 0, 0, -1, -1};
    const auto odd4 = hn::MaskFromVec(hn::Load(d2, kOdd4)), upper2 = hn::MaskFromVec(hn::Load(d2, kUpper2));
    alignas(8) static constexpr std::int16_t kLane2[4] = {0, 0, -1, 0};
    const V4 lane2 = hn::Load(d, kLane2);
    // The first limit; -1 in lane 2, whose level is never below it, so the
    // dithered lane counts as dense.
    const V4 above = hn::InsertLane(hn::Set(d, static_cast<std::int16_t>(limits[0])), 2, std::int16_t{-1});
    const V4 aboveSecond = hn::Set(d, static_cast<std::int16_t>(limits[1]));
    // columns x - 4 .. x + 3; the standard spread uses l2 .. r1 only
    V4 l4 = hn::Zero(d), l3 = hn::Zero(d), r2 = hn::Zero(d), r3 = hn::Zero(d);
    if constexpr (Wide) {
        l4 = hn::LoadU(d, cells - 16);
        l3 = hn::LoadU(d, cells - 12);
        r2 = hn::LoadU(d, cells + 8);
        r3 = hn::LoadU(d, cells + 12);
    }
    V4 l2 = hn::LoadU(d, cells - 8), l1 = hn::LoadU(d, cells - 4);
    V4 own = hn::LoadU(d, cells), r1 = hn::LoadU(d, cells + 4);
    V4 c = carry;
    std::uint32_t previous = smoothing.previous;
    std::int32_t prevPrev3 = smoothing.prevPrev3;
    // The dots of an output byte gather in the lanes (a plane's bits in
    // its lane, the first dot highest) and go out as one word.
    std::uint32_t j = 0;
    while (j < count) {
        const std::uint32_t room = static_cast<std::uint32_t>(out.bits_left());
        const std::uint32_t n = count - j < room ? count - j : room;
        V4 bits = hn::Zero(d);
        for (const std::uint32_t byteEnd = j + n; j < byteEnd; ++j) {
            std::int16_t* at = cells + 4 * static_cast<std::size_t>(j);
            const DotInput& dotIn = dots[j];
            V4 far = hn::LoadU(d, at + 4 * L);  // column x + L, entering the window
            bits = hn::Add(bits, bits);
            if (dotIn.flags & kWhite) {
                own = hn::Zero(d);
                c = hn::Zero(d);
            } else {
                const std::uint32_t raw = dotIn.entry;
                const bool odd = (dotIn.flags & kOdd) != 0;
                const std::uint32_t s =
                    (dotIn.flags & kNear) != 0 ? smooth_bytes(previous, raw, odd ? 0u : 0x01010101u) : raw;
                // channel 3 keeps its error while black ink is on or was on
                // within the last two dots
                const std::int32_t prev3 = static_cast<std::int32_t>(previous >> 24);
                const bool history = (prevPrev3 | prev3 | static_cast<std::int32_t>(raw >> 24)) != 0;
                prevPrev3 = prev3;
                previous = s;
                const std::uint32_t s0 = s & 0xFF, s1 = (s >> 8) & 0xFF, s2 = (s >> 16) & 0xFF, s3 = s >> 24;
                const auto terms = hn::IfThenElse(
                    upper2, hn::IfThenElse(odd4, hn::Load(d2, t.level[s3].low), hn::Load(d2, t.level[s2].low)),
                    hn::IfThenElse(odd4, hn::Load(d2, t.level[s1].low), hn::Load(d2, t.level[s0].low)));
                const V4 threshold = hn::LowerHalf(d, terms), dotValue = hn::UpperHalf(d, terms);
                const V4 level = hn::PromoteTo(d, hn::BitCast(d8, hn::Set(d32, s)));
                const std::uint32_t lanesAt = (dotIn.flags & (kOdd | kZero0 | kZero1)) | (history ? 1u : 0u);
                const V4 keep = hn::Load(d, kFlagLanes.keep[lanesAt]);
                const V4 value = hn::And(hn::Add(level, hn::ShiftRight<5>(own)), keep);
                // lanes 0, 1, 3: value >= threshold -/+ offset; lane 2 (value
                // 0): its dither level above the matrix value, as 0 above
                // their difference (saturated, so its sign is exact).  All
                // of it is ready before the cell is, so the dot is one
                // compare after the value, and the error one blend after
                // the dot.
                const V4 bias =
                    hn::InsertLane(hn::Load(d, kBias.lanes[static_cast<std::uint8_t>(dotIn.offset)]), 2, dotIn.m);
                const V4 bar = hn::IfVecThenElse(lane2, hn::SaturatedSub(bias, threshold), hn::Add(threshold, bias));
                const V4 dot = hn::VecFromMask(d, hn::Gt(value, bar));
                const V4 e = hn::IfVecThenElse(dot, hn::Sub(value, dotValue), value);
                const V4 dense = hn::VecFromMask(d, hn::Gt(level, above));
                bits = hn::Sub(bits, dot);
                // A dot below the first limit: above the second (row C,
                // class 2) it stays in lanes; the rows below take the plain
                // choice.  One test on the common path for both.
                const V4 below = hn::AndNot(dense, dot);
                V4 mid = hn::Zero(d);
                bool midDot = false, rare = false;
                if (HWY_UNLIKELY(!hn::AllFalse(d, hn::MaskFromVec(below)))) {
                    const V4 second = hn::VecFromMask(d, hn::Gt(level, aboveSecond));
                    mid = hn::And(below, second);
                    rare = !hn::AllFalse(d, hn::MaskFromVec(hn::AndNot(second, below)));
                    midDot = !rare;
                }
                if (HWY_UNLIKELY(rare)) {
                    if constexpr (Wide) {
                        hn::StoreU(l4, d, at - 16);
                        hn::StoreU(l3, d, at - 12);
                        hn::StoreU(r2, d, at + 8);
                        hn::StoreU(r3, d, at + 12);
                    }
                    hn::StoreU(l2, d, at - 8);
                    hn::StoreU(l1, d, at - 4);
                    hn::StoreU(own, d, at);
                    hn::StoreU(r1, d, at + 4);
                    alignas(8) std::int16_t v[4], dotLanes[4], carries[4], dotValues[4];
                    hn::Store(value, d, v);
                    hn::Store(dot, d, dotLanes);
                    hn::Store(c, d, carries);
                    hn::Store(dotValue, d, dotValues);
                    const std::int32_t levels[4] = {static_cast<std::int32_t>(s0), static_cast<std::int32_t>(s1),
                                                    static_cast<std::int32_t>(s2), static_cast<std::int32_t>(s3)};
                    for (int k : {0, 1, 3}) {
                        const bool dotK = dotLanes[k] != 0;
                        const std::int32_t e = v[k] - (dotK ? dotValues[k] : 0);
                        carries[k] = static_cast<std::int16_t>(
                            scalar_spread<Wide>(at + k, e, levels[k], dotK, carries[k], odd, k != 1, limits));
                    }
                    c = hn::Load(d, carries);
                    if constexpr (Wide) {
                        l4 = hn::LoadU(d, at - 12);
                        l3 = hn::LoadU(d, at - 8);
                        r2 = hn::LoadU(d, at + 12);
                        r3 = hn::LoadU(d, at + 16);
                    }
                    l2 = hn::LoadU(d, at - 4);
                    l1 = hn::LoadU(d, at);
                    own = hn::LoadU(d, at + 4);
                    r1 = hn::LoadU(d, at + 8);
                    continue;
                }
                const V4 e2 = hn::ShiftLeft<1>(e), e4 = hn::ShiftLeft<2>(e), e8 = hn::ShiftLeft<3>(e);
                if constexpr (Wide) {
                    // The no-dot rows by the flag, without a branch on it: the
                    // matrix scatters it, and each choice is one blend after e.
                    const V4 flag = hn::Load(d, kFlagLanes.flag[lanesAt]);
                    const V4 ef = hn::And(flag, e4);  // the no-dot rows' flag shares
                    const V4 first = hn::And(dot, dense);  // class 1, else class 2 (mid) or no dot
                    if (HWY_UNLIKELY(midDot)) {
                        // Class 2 reaches x - 7 .. x + 7: the columns outside the
                        // window are added in place (x - 5 .. x - 7 left it,
                        // x + 5 .. x + 7 enter it later).
                        const V4 e3 = hn::Add(e2, e), m1 = hn::And(mid, e), m2 = hn::And(mid, e2);
                        const V4 edge = hn::And(hn::Or(first, mid), e2);
                        for (std::ptrdiff_t k : {-28, -24, 24, 28}) hn::StoreU(hn::Add(hn::LoadU(d, at + k), m1), d, at + k);
                        for (std::ptrdiff_t k : {-20, 20}) hn::StoreU(hn::Add(hn::LoadU(d, at + k), m2), d, at + k);
                        l4 = hn::Add(l4, edge);
                        l3 = hn::Add(l3, hn::IfVecThenElse(first, e2, hn::IfVecThenElse(mid, e3, ef)));
                        l2 = hn::Add(l2, hn::IfVecThenElse(mid, e3, e4));
                        l1 = hn::Add(l1, hn::IfVecThenElse(first, e4, hn::IfVecThenElse(mid, e3, hn::Sub(e8, ef))));
                        own = hn::Add(hn::IfVecThenElse(first, e4, hn::IfVecThenElse(mid, e2, e8)), c);
                        r1 = hn::Add(r1, hn::IfVecThenElse(first, e4, hn::IfVecThenElse(mid, e3, hn::Add(e4, ef))));
                        r2 = hn::Add(r2, hn::IfVecThenElse(mid, e3, e4));
                        r3 = hn::Add(r3, hn::IfVecThenElse(first, e2, hn::IfVecThenElse(mid, e3, hn::Sub(e4, ef))));
                        far = hn::Add(far, edge);
                    } else {
                        const V4 edge = hn::And(first, e2);
                        l4 = hn::Add(l4, edge);
                        l3 = hn::Add(l3, hn::IfVecThenElse(first, e2, ef));
                        l2 = hn::Add(l2, e4);
                        l1 = hn::Add(l1, hn::IfVecThenElse(hn::Or(first, flag), e4, e8));
                        own = hn::Add(hn::IfVecThenElse(first, e4, e8), c);
                        r1 = hn::Add(r1, hn::IfVecThenElse(hn::AndNot(first, flag), e8, e4));
                        r2 = hn::Add(r2, e4);
                        r3 = hn::Add(r3, hn::IfVecThenElse(first, e2, hn::AndNot(flag, e4)));
                        far = hn::Add(far, edge);
                    }
                    c = hn::And(first, e4);
                } else if (HWY_UNLIKELY(midDot)) {
                    // Row C reaches x - 4 .. x + 5: the columns outside the
                    // window are added in place, x + 5 only with the flag.
                    const V4 m2 = hn::And(mid, e2);
                    for (std::ptrdiff_t k : {-16, -12, 12, 16}) hn::StoreU(hn::Add(hn::LoadU(d, at + k), m2), d, at + k);
                    if (odd) hn::StoreU(hn::Add(hn::LoadU(d, at + 20), m2), d, at + 20);
                    const V4 carried = hn::Or(dense, mid);
                    l2 = hn::Add(l2, hn::IfVecThenElse(mid, e2, e4));
                    l1 = hn::Add(l1, hn::IfVecThenElse(carried, e4, e8));
                    own = hn::Add(hn::IfVecThenElse(mid, odd ? e4 : hn::Add(e4, e2), e8), c);
                    r1 = hn::Add(r1, hn::IfVecThenElse(mid, e4, e8));
                    far = hn::Add(far, e4);
                    c = hn::And(carried, e4);
                } else {
                    l2 = hn::Add(l2, e4);
                    l1 = hn::Add(l1, hn::IfVecThenElse(dense, e4, e8));
                    own = hn::Add(e8, c);
                    r1 = hn::Add(r1, e8);
                    far = hn::Add(far, e4);
                    c = hn::And(dense, e4);
                }
            }
            if constexpr (Wide) {
                hn::StoreU(l4, d, at - 16);  // column x - 4 is final
                l4 = l3;
                l3 = l2;
                l2 = l1;
                l1 = own;
                own = r1;
                r1 = r2;
                r2 = r3;
                r3 = far;
            } else {
                hn::StoreU(l2, d, at - 8);  // column x - 2 is final
                l2 = l1;
                l1 = own;
                own = r1;
                r1 = far;
            }
        }
        out.put_bits(hn::GetLane(hn::BitCast(d32, hn::DemoteTo(d8, bits))), static_cast<int>(n));
    }
    std::int16_t* end = cells + 4 * static_cast<std::size_t>(count);
    if constexpr (Wide) {
        hn::StoreU(l4, d, end - 16);
        hn::StoreU(l3, d, end - 12);
        hn::StoreU(r2, d, end + 8);
        hn::StoreU(r3, d, end + 12);
    }
    hn::StoreU(l2, d, end - 8);
    hn::StoreU(l1, d, end - 4);
    hn::StoreU(own, d, end);
    hn::StoreU(r1, d, end + 4);
    carry = c;
    smoothing.previous = previous;
    smoothing.prevPrev3 = prevPrev3;
}

// Columns from .. from + columns of the three error lines as groups of four
// (lane 2 zero), and back.
void interleave_lines(std::int16_t* const lines[3], std::ptrdiff_t from, std::size_t columns, std::int16_t* cells) {
    const hn::ScalableTag<std::int16_t> d;
    const std::size_t N = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + N <= columns; i += N) {
        const std::ptrdiff_t x = from + static_cast<std::ptrdiff_t>(i);
        hn::StoreInterleaved4(hn::LoadU(d, lines[0] + x), hn::LoadU(d, lines[1] + x), hn::Zero(d),
                              hn::LoadU(d, lines[2] + x), d, cells + 4 * i);
    }
    for (; i < columns; ++i) {
        const std::ptrdiff_t x = from + static_cast<std::ptrdiff_t>(i);
        std::int16_t* g = cells + 4 * i;
        g[0] = lines[0][x];
        g[1] = lines[1][x];
        g[2] = 0;
        g[3] = lines[2][x];
    }
}

void deinterleave_lines(const std::int16_t* cells, std::size_t columns, std::ptrdiff_t from, std::int16_t* const lines[3]) {
    const hn::ScalableTag<std::int16_t> d;
    const std::size_t N = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + N <= columns; i += N) {
        const std::ptrdiff_t x = from + static_cast<std::ptrdiff_t>(i);
        hn::Vec<decltype(d)> v0, v1, v2, v3;
        hn::LoadInterleaved4(d, cells + 4 * i, v0, v1, v2, v3);
        hn::StoreU(v0, d, lines[0] + x);
        hn::StoreU(v1, d, lines[1] + x);
        hn::StoreU(v3, d, lines[2] + x);
    }
    for (; i < columns; ++i) {
        const std::ptrdiff_t x = from + static_cast<std::ptrdiff_t>(i);
        const std::int16_t* g = cells + 4 * i;
        lines[0][x] = g[0];
        lines[1][x] = g[1];
        lines[2][x] = g[3];
    }
}

template <bool Wide>
ResultCode colour_band_lanes(EngineBObject& o, const BandArgs& band, const BandWave* wave) {
    const std::uint32_t paired = band.count - (band.count & 1u);
    // Input bytes a dot, as init_dot_source reads them.
    const std::size_t perDot = o.params.inputRatio == 1 ? 2 : 4;
    // A chunk's pixels load while the work before its first pass runs; the
    // first pass otherwise waits on them.
    const auto prefetch_chunk = [&](std::uint32_t first) {
        const std::uint32_t end = paired - first < kChunk ? paired : first + kChunk;
        for (std::size_t b = first * perDot; b < end * perDot; b += 64) hwy::Prefetch(band.src + b);
    };
    prefetch_chunk(0);
    std::int16_t* lines[3] = {error_line(o, 0), error_line(o, 1), error_line(o, 2)};
    band_bookkeeping(o, wave, lines, 3, band);
    const WaveGate gate(wave);
    PackedPlanes out(band.planes, band.planeStride, band.bitOffset);
    const std::int32_t limits[4] = {o.spreadLimit[0], o.spreadLimit[1], o.spreadLimit[2], o.spreadLimit[3]};
    LevelTerms terms;
    level_terms(o, terms);
    DotSource source;
    init_dot_source(source, o, band);
    std::int32_t previous[3] = {-2, -2, -2};
    Smoothing smoothing;
    V4 carry = hn::Zero(D4());

    DotInput dots[kChunk];
    // Columns x0 - kSpreadLeft .. x0 + chunk + kSpreadRight of the chunk, a group each.
    alignas(16) std::int16_t cells[4 * (kChunk + kSpreadSpan)];
    for (std::uint32_t first = 0; first < paired; first += kChunk) {
        const std::uint32_t chunk = paired - first < kChunk ? paired - first : kChunk;
        prepare_dots_simd(source, first, chunk, dots, previous);

        const std::ptrdiff_t from = static_cast<std::ptrdiff_t>(band.start + first) - kSpreadLeft;
        const std::size_t columns = chunk + kSpreadSpan - 1;
        prefetch_chunk(first + chunk);
        gate.before(band.start + first + chunk);
        interleave_lines(lines, from, columns, cells);
        diffuse_chunk<Wide>(cells + 4 * kSpreadLeft, chunk, dots, terms, smoothing, carry, limits, out);
        deinterleave_lines(cells, columns, from, lines);
        gate.after(band.start + first + chunk);
    }
    gate.after(band.start + band.count);  // the odd last dot touches no cell

    if (band.count & 1u) {
        const std::size_t pixels = source.onePixelPerPair ? paired / 2 : paired;
        out.put(odd_last_dot_set(o, band, band.src + 4 * pixels));
    }
    out.finish();
    return RC_OK;
}

ResultCode standard_kernel(EngineBObject& o, const BandArgs& band) {
    return colour_band_lanes<false>(o, band, nullptr);
}
ResultCode standard_wave_kernel(EngineBObject& o, const BandArgs& band, const BandWave* wave) {
    return colour_band_lanes<false>(o, band, wave);
}
ResultCode wide_kernel(EngineBObject& o, const BandArgs& band) { return colour_band_lanes<true>(o, band, nullptr); }
ResultCode wide_wave_kernel(EngineBObject& o, const BandArgs& band, const BandWave* wave) {
    return colour_band_lanes<true>(o, band, wave);
}
#endif
}  // namespace HWY_NAMESPACE
}  // namespace kavrin
HWY_AFTER_NAMESPACE();

#if HWY_ONCE
namespace kavrin {

BandKernel color_error_diffusion_simd_for(SimdLevel level, bool wide) {
    constexpr BandKernel kStandard[] = KAVRIN_SIMD_BY_LEVEL(standard_kernel);
    constexpr BandKernel kWide[] = KAVRIN_SIMD_BY_LEVEL(wide_kernel);
    const BandKernel kernel = (wide ? kWide : kStandard)[static_cast<std::size_t>(level)];
    if (kernel != nullptr) return kernel;
    return wide ? &color_error_diffusion_1440_fast : &color_error_diffusion_fast;
}

WaveKernel color_error_diffusion_simd_wave_for(SimdLevel level, bool wide) {
    constexpr WaveKernel kStandard[] = KAVRIN_SIMD_BY_LEVEL(standard_wave_kernel);
    constexpr WaveKernel kWide[] = KAVRIN_SIMD_BY_LEVEL(wide_wave_kernel);
    const WaveKernel kernel = (wide ? kWide : kStandard)[static_cast<std::size_t>(level)];
    if (kernel != nullptr) return kernel;
    return wide ? &color_error_diffusion_1440_fast_wave : &color_error_diffusion_fast_wave;
}

}  // namespace kavrin
#endif

