// The four-ink halftone rules with their decisions made by compares and bit
// operations instead of branches (a dot decision against a screen is as good
// as random to a branch predictor), and the plane bits kept in registers.
// The frame is the reference's: the same matrix phases, repetitions, first
// and last bytes.
#include "halftone_a/halftone_functions_fast.h"

#include <cstring>

#include "halftone/matrix_cursor.h"
#include "halftone/packed_planes.h"
#include "halftone_a/derived_tables.h"
#include "halftone_a/halftone_functions.h"

namespace kavrin {
namespace {

inline std::uint32_t ge(int a, int b) { return a >= b ? 1u : 0u; }

// Bit 8k set where byte k of a is at least byte k of b (unsigned), for all
// four bytes at once: the low seven bits compare by a subtraction that
// cannot borrow across bytes, the top bits decide where they differ.
inline std::uint32_t bytes_at_least(std::uint32_t a, std::uint32_t b) {
    constexpr std::uint32_t kHigh = 0x80808080u;
    const std::uint32_t low = (a | kHigh) - (b & ~kHigh);  // top bit: low seven bits of a >= of b
    const std::uint32_t ge = (a & ~b) | (~(a ^ b) & low);
    return (ge & kHigh) >> 7;
}

// a when the condition holds, else b, by masks rather than a branch.
inline std::uint32_t choose(std::uint32_t condition, std::uint32_t a, std::uint32_t b) {
    const std::uint32_t mask = 0u - condition;
    return (a & mask) | (b & ~mask);
}

// One pixel's dots for each of its repetitions.  A rule turns the pixel's
// four bytes C | M << 8 | Y << 16 | K << 24 into its per-pixel state once,
// then gives the dots of each threshold pair: bit 8k for plane k where
// kPacked, else bit k.  Repeat is false for one dot per pixel, the common
// case, which then has no inner loop.
template <class Rule, bool Repeat>
void run_pixels(const EngineAObject& object, const std::uint8_t* pixels, const BandArgs& band) {
    const std::uint16_t reps = Repeat ? pixel_repeat(object.params.inputRatio) : std::uint16_t{1};
    const std::uint32_t n = scaled_count(object.params.inputRatio, band.count);
    MatrixCursor screen = matrix_cursor(object.screenMatrix, band.line, band.start);
    // Without thinning the screen stands in, never read.
    MatrixCursor thin = matrix_cursor(Rule::kThinning ? object.thinningMatrix : object.screenMatrix,
                                      band.line, band.start);
    PackedPlanes bits(band.planes, band.planeStride, band.bitOffset);
    const std::uint8_t* pixel = pixels;
    for (std::uint32_t k = 0; k < n; ++k, pixel += 4) {
        std::uint32_t inks;
        std::memcpy(&inks, pixel, 4);
        const typename Rule::State state = Rule::load(object, inks);
        for (std::uint16_t r = 0; r < reps; ++r) {
            std::int32_t T1 = 0;
            if constexpr (Rule::kThinning) T1 = *thin;
            const std::uint32_t dots = Rule::dots(state, *screen, T1);
            if constexpr (Rule::kPacked)
                bits.put_packed(dots);
            else
                bits.put(dots);
            screen.advance();
            if constexpr (Rule::kThinning) thin.advance();
        }
    }
    bits.finish();
}

template <class Rule>
void run(const EngineAObject& object, const std::uint8_t* pixels, const BandArgs& band) {
    if (pixel_repeat(object.params.inputRatio) == 1)
        run_pixels<Rule, false>(object, pixels, band);
    else
        run_pixels<Rule, true>(object, pixels, band);
}

// Bits: 1 cyan, 2 magenta, 4 yellow, 8 black for the rules that are not
// packed; packed rules give bit 8k for plane k.
struct BlackSubstitution {
    static constexpr bool kThinning = false;
    static constexpr bool kPacked = true;
    using State = std::uint32_t;
    static State load(const EngineAObject&, std::uint32_t inks) { return inks; }
    static std::uint32_t dots(State inks, std::uint32_t T, std::int32_t) {
        const std::uint32_t colours = bytes_at_least(inks, T * 0x01010101u) & 0x00010101u;  // K is not read
        const std::uint32_t black = (colours + 0x00FEFEFFu) & 0x01000000u;  // set only for 0x010101
        return black | (colours & ((black >> 24) - 1u));
    }
};

struct BlackPriority {
    static constexpr bool kThinning = false;
    static constexpr bool kPacked = true;
    using State = std::uint32_t;
    static State load(const EngineAObject&, std::uint32_t inks) { return inks; }
    static std::uint32_t dots(State inks, std::uint32_t T, std::int32_t) {
        const std::uint32_t at = bytes_at_least(inks, T * 0x01010101u);
        const std::uint32_t black = at >> 24;  // 1 when K >= T: black only
        return (at & 0x01000000u) | (at & 0x00010101u & (black - 1u));
    }
};

struct Stacked {
    static constexpr bool kThinning = false;
    static constexpr bool kPacked = false;
    struct State {
        int Y, K, over, C2, M2;
    };
    static State load(const EngineAObject&, std::uint32_t inks) {
        const int C = inks & 0xFF, M = (inks >> 8) & 0xFF;
        int over = C + M - 256;
        if (over < 0) over = 0;
        return State{static_cast<int>((inks >> 16) & 0xFF), static_cast<int>(inks >> 24), over, C - over,
                     M - over};
    }
    static std::uint32_t dots(const State& s, std::uint32_t T32, std::int32_t) {
        const int T = static_cast<int>(T32);
        const std::uint32_t yellow = ge(s.Y, 256 - T) << 2;
        const int t = T - s.K;
        const int t2 = t - s.over;
        // Below black: both where t <= over, else cyan, else magenta.
        const std::uint32_t cyan = ge(s.C2, t2);
        const std::uint32_t magenta = ge(s.C2 + s.M2, t2) & (cyan ^ 1u);
        const std::uint32_t colours = choose(ge(s.over, t), 3u, cyan | magenta << 1);
        return yellow | choose(ge(s.K, T), 8u, colours);
    }
};

struct InkLimited {
    static constexpr bool kThinning = true;
    static constexpr bool kPacked = true;
    struct State {
        std::uint32_t inks;
        std::int32_t keep;  // the keep level of the pixel's ink sum
    };
    static State load(const EngineAObject& o, std::uint32_t inks) {
        const int C = inks & 0xFF, M = (inks >> 8) & 0xFF, Y = (inks >> 16) & 0xFF, K = inks >> 24;
        int sum = C + M + Y - 2 * K;  // as the reference reads the tone table
        if (sum < 0) sum = 0;
        if (sum > kToneTableSize - 1) sum = kToneTableSize - 1;
        return State{inks, o.toneTable[sum]};
    }
    static std::uint32_t dots(const State& s, std::uint32_t T, std::int32_t T1) {
        const std::uint32_t at = bytes_at_least(s.inks, T * 0x01010101u);
        const std::uint32_t keep = ge(s.keep, T1);
        const std::uint32_t keepMagenta = ge(s.keep, 256 - T1);
        const std::uint32_t colours = at & ((keep * 0x00010001u) | (keepMagenta << 8));
        const std::uint32_t black = at >> 24;  // K >= T: black where kept, nothing else
        return ((keep << 24) & (0u - black)) | (colours & 0x00010101u & (black - 1u));
    }
};

}  // namespace

HalftoneFunction halftone_function_fast_for(std::int32_t halftoneType) {
    switch (halftoneType) {
        case 1: return &run<BlackSubstitution>;
        case 2: return &run<BlackPriority>;
        case 3: return &run<InkLimited>;
        case 6:
        case 7:
        case 8: return &run<Stacked>;
        default: return halftone_function_for(halftoneType);
    }
}

}  // namespace kavrin
