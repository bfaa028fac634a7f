// The four-ink halftone rules with their decisions made by compares and bit
// operations instead of branches (a dot decision against a screen is as good
// as random to a branch predictor), and the plane bits kept in registers.
// The frame is the reference's: the same matrix phases, repetitions, first
// and last bytes.
#include "halftone_a/halftone_functions_fast.h"

#include <cstring>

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

template <class Rule>
void run(const EngineAObject& object, const std::uint8_t* pixels, const BandArgs& band) {
    const std::uint16_t reps = pixel_repeat(object.params.inputRatio);
    const std::uint32_t n = scaled_count(object.params.inputRatio, band.count);
    const ThresholdMatrix& screen = object.screenMatrix;
    const std::uint32_t W = screen.width;
    const std::uint8_t* screenRow = screen.cells + (band.line % screen.height) * W;
    std::uint32_t column = band.start % W;
    std::uint32_t W1 = 1, column1 = 0;
    const std::uint8_t* thinRow = nullptr;
    if constexpr (Rule::kThinning) {
        const ThresholdMatrix& thin = object.thinningMatrix;
        W1 = thin.width;
        thinRow = thin.cells + (band.line % thin.height) * W1;
        column1 = band.start % W1;
    }
    PackedPlanes bits(band.planes, band.planeStride, band.bitOffset);
    Rule rule;
    const std::uint8_t* pixel = pixels;
    if constexpr (Rule::kPacked) {  // the four bytes compared at once
        if (reps == 1 && !Rule::kThinning) {
            for (std::uint32_t k = 0; k < n; ++k, pixel += 4) {
                std::uint32_t inks;
                std::memcpy(&inks, pixel, 4);
                bits.put_packed(Rule::packed(inks, 0, screenRow[column], 0));
                column = column + 1 >= W ? 0 : column + 1;
            }
            bits.finish();
            return;
        }
        if (reps == 1) {
            for (std::uint32_t k = 0; k < n; ++k, pixel += 4) {
                std::uint32_t inks;
                std::memcpy(&inks, pixel, 4);
                bits.put_packed(Rule::packed(inks, Rule::keep_level(object, inks), screenRow[column], thinRow[column1]));
                column = column + 1 >= W ? 0 : column + 1;
                column1 = column1 + 1 >= W1 ? 0 : column1 + 1;
            }
            bits.finish();
            return;
        }
        for (std::uint32_t k = 0; k < n; ++k, pixel += 4) {
            std::uint32_t inks;
            std::memcpy(&inks, pixel, 4);
            const std::int32_t keep = Rule::keep_level(object, inks);
            for (std::uint16_t r = 0; r < reps; ++r) {
                std::int32_t T1 = 0;
                if constexpr (Rule::kThinning) T1 = thinRow[column1];
                bits.put_packed(Rule::packed(inks, keep, screenRow[column], T1));
                column = column + 1 >= W ? 0 : column + 1;
                if constexpr (Rule::kThinning) column1 = column1 + 1 >= W1 ? 0 : column1 + 1;
            }
        }
        bits.finish();
        return;
    }
    if (reps == 1 && !Rule::kThinning) {  // one dot per pixel: the common case
        for (std::uint32_t k = 0; k < n; ++k, pixel += 4) {
            rule.load(object, pixel);
            bits.put(rule.dot(screenRow[column], 0));
            column = column + 1 >= W ? 0 : column + 1;
        }
        bits.finish();
        return;
    }
    for (std::uint32_t k = 0; k < n; ++k, pixel += 4) {
        rule.load(object, pixel);
        for (std::uint16_t r = 0; r < reps; ++r) {
            const int T = screenRow[column];
            int T1 = 0;
            if constexpr (Rule::kThinning) T1 = thinRow[column1];
            bits.put(rule.dot(T, T1));
            if (++column >= W) column = 0;
            if constexpr (Rule::kThinning) {
                if (++column1 >= W1) column1 = 0;
            }
        }
    }
    bits.finish();
}

// Bits: 1 cyan, 2 magenta, 4 yellow, 8 black; packed rules give bit 8k
// for plane k from the pixel's four bytes C | M << 8 | Y << 16 | K << 24.
struct BlackSubstitution {
    static constexpr bool kThinning = false;
    static constexpr bool kPacked = true;
    static std::int32_t keep_level(const EngineAObject&, std::uint32_t) { return 0; }
    static std::uint32_t packed(std::uint32_t inks, std::int32_t, std::uint32_t T, std::int32_t) {
        const std::uint32_t colours = bytes_at_least(inks, T * 0x01010101u) & 0x00010101u;  // K is not read
        const std::uint32_t black = (colours + 0x00FEFEFFu) & 0x01000000u;  // set only for 0x010101
        return black | (colours & ((black >> 24) - 1u));
    }
    int C = 0, M = 0, Y = 0;
    void load(const EngineAObject&, const std::uint8_t* p) {
        C = p[0];
        M = p[1];
        Y = p[2];
    }
    std::uint32_t dot(int T, int) const {
        const std::uint32_t colours = ge(C, T) | ge(M, T) << 1 | ge(Y, T) << 2;
        const std::uint32_t all = (colours + 1u) >> 3;  // 1 exactly when all three
        return (colours & (all - 1u)) | all << 3;
    }
};

struct BlackPriority {
    static constexpr bool kThinning = false;
    static constexpr bool kPacked = true;
    static std::int32_t keep_level(const EngineAObject&, std::uint32_t) { return 0; }
    static std::uint32_t packed(std::uint32_t inks, std::int32_t, std::uint32_t T, std::int32_t) {
        const std::uint32_t at = bytes_at_least(inks, T * 0x01010101u);
        const std::uint32_t black = at >> 24;  // 1 when K >= T: black only
        return (at & 0x01000000u) | (at & 0x00010101u & (black - 1u));
    }
    int C = 0, M = 0, Y = 0, K = 0;
    void load(const EngineAObject&, const std::uint8_t* p) {
        C = p[0];
        M = p[1];
        Y = p[2];
        K = p[3];
    }
    std::uint32_t dot(int T, int) const {
        const std::uint32_t colours = ge(C, T) | ge(M, T) << 1 | ge(Y, T) << 2;
        return choose(ge(K, T), 8u, colours);
    }
};

struct Stacked {
    static constexpr bool kThinning = false;
    static constexpr bool kPacked = false;
    static std::int32_t keep_level(const EngineAObject&, std::uint32_t) { return 0; }
    static std::uint32_t packed(std::uint32_t, std::int32_t, std::uint32_t, std::int32_t) { return 0; }
    int C = 0, M = 0, Y = 0, K = 0, over = 0, C2 = 0, M2 = 0;
    void load(const EngineAObject&, const std::uint8_t* p) {
        C = p[0];
        M = p[1];
        Y = p[2];
        K = p[3];
        over = C + M - 256;
        if (over < 0) over = 0;
        C2 = C - over;
        M2 = M - over;
    }
    std::uint32_t dot(int T, int) const {
        const std::uint32_t yellow = ge(Y, 256 - T) << 2;
        const int t = T - K;
        const int t2 = t - over;
        // Below black: both where t <= over, else cyan, else magenta.
        const std::uint32_t cyan = ge(C2, t2);
        const std::uint32_t magenta = ge(C2 + M2, t2) & (cyan ^ 1u);
        const std::uint32_t colours = choose(ge(over, t), 3u, cyan | magenta << 1);
        return yellow | choose(ge(K, T), 8u, colours);
    }
};

struct InkLimited {
    static constexpr bool kThinning = true;
    static constexpr bool kPacked = true;
    // The keep level of the pixel's ink sum, read as the reference reads it.
    static std::int32_t keep_level(const EngineAObject& o, std::uint32_t inks) {
        const int C = inks & 0xFF, M = (inks >> 8) & 0xFF, Y = (inks >> 16) & 0xFF, K = inks >> 24;
        int sum = C + M + Y - 2 * K;
        if (sum < 0) sum = 0;
        if (sum > kToneTableSize - 1) sum = kToneTableSize - 1;
        return o.toneTable[sum];
    }
    static std::uint32_t packed(std::uint32_t inks, std::int32_t V, std::uint32_t T, std::int32_t T1) {
        const std::uint32_t at = bytes_at_least(inks, T * 0x01010101u);
        const std::uint32_t keep = ge(V, T1);
        const std::uint32_t keepMagenta = ge(V, 256 - T1);
        const std::uint32_t colours = at & ((keep * 0x00010001u) | (keepMagenta << 8));
        const std::uint32_t black = at >> 24;  // K >= T: black where kept, nothing else
        return ((keep << 24) & (0u - black)) | (colours & 0x00010101u & (black - 1u));
    }
    int C = 0, M = 0, Y = 0, K = 0, V = 0;
    void load(const EngineAObject& o, const std::uint8_t* p) {
        C = p[0];
        M = p[1];
        Y = p[2];
        K = p[3];
        int sum = C + M + Y - 2 * K;  // as the reference reads the tone table
        if (sum < 0) sum = 0;
        if (sum > kToneTableSize - 1) sum = kToneTableSize - 1;
        V = o.toneTable[sum];
    }
    std::uint32_t dot(int T, int T1) const {
        const std::uint32_t keep = ge(V, T1);
        const std::uint32_t keepMagenta = ge(V, 256 - T1);
        const std::uint32_t colours =
            (ge(C, T) & keep) | (ge(M, T) & keepMagenta) << 1 | (ge(Y, T) & keep) << 2;
        return choose(ge(K, T), keep << 3, colours);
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
