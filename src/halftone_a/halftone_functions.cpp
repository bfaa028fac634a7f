/*
 * Turns a row of pixels into dots by comparing ink amounts with a threshold matrix. One templated
 * frame walks pixels and matrix columns, while small rule types supply the pixel size, the plane
 * count, the loading of a pixel and the decision for each dot. A lookup from type number to
 * function gives callers the instantiated frame. The frame tests none of its inputs, so matrices
 * with nonzero sizes must be in place before a call.
 */
#include "halftone_a/halftone_functions.h"

#include "halftone_a/derived_tables.h"
#include "halftone/plane_bits.h"

namespace kavrin {

namespace {

// The frame every rule shares: matrix phase from start and line, reps dots
// per pixel, plane bits from bitOffset on.  A rule reads a pixel in load()
// and decides the dots of one threshold (and thinning threshold) in dot().
template <class Rule>
void run_frame(const EngineAObject& object, const std::uint8_t* pixels, const BandArgs& band,
               Rule rule) {
    // Ratio 1 turns a count of 100 into 50 pixels of 2 dots, ratio 2 into 33 pixels of 3 dots, and
    // a negative ratio into 200 pixels of 1 dot.
    const std::uint16_t reps = pixel_repeat(object.params.inputRatio);
    const std::uint32_t n = scaled_count(object.params.inputRatio, band.count);

    const ThresholdMatrix& screen = object.screenMatrix;
    const std::uint32_t W = screen.width;
    const std::uint8_t* screenRow = screen.cells + (band.line % screen.height) * W;
    std::uint32_t column = band.start % W;

    const ThresholdMatrix& thin = object.thinningMatrix;
    std::uint32_t W1 = 1;
    const std::uint8_t* thinRow = nullptr;
    std::uint32_t column1 = 0;
    // Rules without thinning may run on an object that has no thinning matrix, whose height of 0
    // must not be divided by.
    if constexpr (Rule::kThinning) {
        W1 = thin.width;
        thinRow = thin.cells + (band.line % thin.height) * W1;
        column1 = band.start % W1;
    }

    PlaneBits bits(band.planes, band.planeStride, Rule::kPlanes, band.bitOffset);
    const std::size_t step = rule.pixel_step(object);
    const std::uint8_t* pixel = pixels;
    for (std::uint32_t k = 0; k < n; ++k) {
        rule.load(object, pixel);
        for (std::uint16_t r = 0; r < reps; ++r) {
            // The column moves with each dot, not each pixel, so the repeated dots of one pixel
            // meet different thresholds.
            const std::uint8_t T = screenRow[column];
            std::uint8_t T1 = 0;
            if constexpr (Rule::kThinning) T1 = thinRow[column1];
            bits.put(rule.dot(T, T1));
            if (++column >= W) column = 0;
            if constexpr (Rule::kThinning) {
                if (++column1 >= W1) column1 = 0;
            }
        }
        pixel += step;
    }
    bits.finish();
}

// Black prints alone: with K = 40, thresholds up to 40 give black and the colours are looked at
// only from 41 on.
unsigned black_priority(int C, int M, int Y, int K, int T) {
    if (K >= T) return kBlack;
    unsigned dots = 0;
    if (C >= T) dots |= kCyan;
    if (M >= T) dots |= kMagenta;
    if (Y >= T) dots |= kYellow;
    return dots;
}

// Four-byte ink pixels: C, M, Y, K.
struct InkPixel {
    static constexpr int kPlanes = 4;
    int C = 0, M = 0, Y = 0, K = 0;
    // Fixed at 4, because these rules read C, M, Y, K whatever stride the input format has.
    std::size_t pixel_step(const EngineAObject&) const { return 4; }
    void load(const EngineAObject&, const std::uint8_t* p) {
        C = p[0];
        M = p[1];
        Y = p[2];
        K = p[3];
    }
};

struct BlackPriority : InkPixel {
    static constexpr bool kThinning = false;
    unsigned dot(int T, int) const { return black_priority(C, M, Y, K, T); }
};

struct BlackSubstitution : InkPixel {
    static constexpr bool kThinning = false;
    // Hides the base load; the frame calls the rule by its static type, so no virtual call is
    // needed. K is not read.
    void load(const EngineAObject&, const std::uint8_t* p) {
        C = p[0];
        M = p[1];
        Y = p[2];
    }
    unsigned dot(int T, int) const {
        // The part common to all three inks becomes black. With C = 200, M = 120 and Y = 90, a
        // threshold of 80 gives black, 100 gives cyan and magenta, 150 gives cyan.
        if (C >= T && M >= T && Y >= T) return kBlack;
        unsigned dots = 0;
        if (C >= T) dots |= kCyan;
        if (M >= T) dots |= kMagenta;
        if (Y >= T) dots |= kYellow;
        return dots;
    }
};

// Pure colours from the eight-colour table, then the black priority rule.
struct EightColor : InkPixel {
    static constexpr bool kThinning = false;
    std::size_t pixel_step(const EngineAObject& o) const {
        return static_cast<std::size_t>(o.pixelStride);
    }
    void load(const EngineAObject& o, const std::uint8_t* p) {
        // Red 200, green 50, blue 60 gives 0 + 2 + 4 = 6, the column where magenta and yellow
        // share the ink.
        const int index = (p[o.channelOffset[0]] < 128 ? 1 : 0) +
                          (p[o.channelOffset[1]] < 128 ? 2 : 0) +
                          (p[o.channelOffset[2]] < 128 ? 4 : 0);
        const std::uint8_t* table = o.eightColorTable;
        C = table[0 * 8 + index];
        M = table[1 * 8 + index];
        Y = table[2 * 8 + index];
        K = table[3 * 8 + index];
    }
    unsigned dot(int T, int) const { return black_priority(C, M, Y, K, T); }
};

// Cyan and magenta stacked on one screen, overlapping only where C + M
// exceeds 255; black takes the lowest thresholds, yellow the screen upside down.
struct Stacked : InkPixel {
    static constexpr bool kThinning = false;
    int over = 0, C2 = 0, M2 = 0;
    void load(const EngineAObject& o, const std::uint8_t* p) {
        InkPixel::load(o, p);
        // C = 200 and M = 100 give over = 44, C2 = 156 and M2 = 56. With no black, t from 1 to 44
        // prints both inks, 45 to 200 cyan alone, and magenta follows from 201.
        over = C + M - 256;
        if (over < 0) {
            over = 0;
            C2 = C;
            M2 = M;
        } else {
            C2 = C - over;
            M2 = M - over;
        }
    }
    unsigned dot(int T, int) const {
        // Yellow fills from the top of the screen: Y = 56 prints at thresholds of 200 and above,
        // and it may share a dot with black.
        unsigned dots = (Y >= 256 - T) ? kYellow : 0u;
        if (K >= T) return dots | kBlack;
        // Here K < T, so t starts at 1 just above the thresholds black has used.
        const int t = T - K;
        if (t <= over) return dots | kCyan | kMagenta;
        const int t2 = t - over;
        if (C2 >= t2) return dots | kCyan;
        if (C2 + M2 >= t2) return dots | kMagenta;
        return dots;
    }
};

// Keep level of the pixel's ink sum; sums below 0 (black above half of the
// other three) read entry 0.
int keep_level(const EngineAObject& o, int C, int M, int Y, int K) {
    // Black counts twice against the sum: 200 of each colour with K = 100 reads entry 400. Byte
    // inks reach at most 765, inside the table.
    int sum = C + M + Y - 2 * K;
    if (sum < 0) sum = 0;
    if (sum > kToneTableSize - 1) sum = kToneTableSize - 1;
    return o.toneTable[sum];
}

struct InkLimited : InkPixel {
    static constexpr bool kThinning = true;
    int V = 0;
    void load(const EngineAObject& o, const std::uint8_t* p) {
        InkPixel::load(o, p);
        V = keep_level(o, C, M, Y, K);
    }
    unsigned dot(int T, int T1) const {
        if (K >= T) return T1 <= V ? kBlack : 0u;
        unsigned dots = 0;
        if (C >= T && T1 <= V) dots |= kCyan;
        // Magenta reads the thinning threshold mirrored, so its dots are dropped at the other end
        // of the range from cyan's. With V = 192, cyan survives for T1 up to 192 and magenta from
        // 64 on.
        if (M >= T && 256 - T1 <= V) dots |= kMagenta;
        if (Y >= T && T1 <= V) dots |= kYellow;
        return dots;
    }
};

// As InkLimited, with the keep level raised for light inks.
struct InkLimitedRelief : InkPixel {
    static constexpr bool kThinning = true;
    int V = 0, keepC = 0, keepM = 0, keepK = 0;
    // The lift fades linearly to nothing at 192: with V = 100, an ink of 0 keeps at 255, 96 at
    // 177, and 192 or more at 100.
    int relief(int x) const { return x <= 192 ? V + (255 - V) * (192 - x) / 192 : V; }
    void load(const EngineAObject& o, const std::uint8_t* p) {
        InkPixel::load(o, p);
        V = keep_level(o, C, M, Y, K);
        keepC = relief(C);
        keepM = relief(M);
        keepK = relief(K);
    }
    unsigned dot(int T, int T1) const {
        if (K >= T) return T1 <= keepK ? kBlack : 0u;
        unsigned dots = 0;
        if (C >= T && T1 <= keepC) dots |= kCyan;
        // Unlike InkLimited, magenta uses T1 unmirrored; yellow keeps the plain level V.
        if (M >= T && T1 <= keepM) dots |= kMagenta;
        if (Y >= T && T1 <= V) dots |= kYellow;
        return dots;
    }
};

struct GrayPixel {
    static constexpr int kPlanes = 1;
    static constexpr bool kThinning = false;
    int level = 0;
    std::size_t pixel_step(const EngineAObject& o) const {
        return static_cast<std::size_t>(o.pixelStride);
    }
    void load(const EngineAObject&, const std::uint8_t* p) { level = p[0]; }
};

struct Monochrome : GrayPixel {
    // Darker input prints more: level 200 prints for thresholds up to 55, level 0 for all of them.
    unsigned dot(int T, int) const { return T <= 255 - level ? 1u : 0u; }
};

// Dark input prints at a fixed density of P percent.
struct FixedDensity : GrayPixel {
    int density = 0;
    void load(const EngineAObject& o, const std::uint8_t* p) {
        level = p[0];
        // P = 40 gives 255 * 40 / 100 = 102.
        density = (255 * (o.P & 255) / 100) & 255;
    }
    // A threshold of 0 prints on light input too.
    unsigned dot(int T, int) const { return ((level <= 127 && T <= density) || T == 0) ? 1u : 0u; }
};

template <class Rule>
void halftone_with(const EngineAObject& object, const std::uint8_t* pixels, const BandArgs& band) {
    run_frame(object, pixels, band, Rule{});
}

}  // namespace

HalftoneFunction halftone_function_for(std::int32_t halftoneType) {
    switch (halftoneType) {
        case 0: return &halftone_with<EightColor>;
        case 1: return &halftone_with<BlackSubstitution>;
        case 2: return &halftone_with<BlackPriority>;
        case 3: return &halftone_with<InkLimited>;
        case 5: return &halftone_with<InkLimitedRelief>;
        case 6:
        case 7:
        case 8: return &halftone_with<Stacked>;
        case 9: return &halftone_with<Monochrome>;
        case 10: return &halftone_with<FixedDensity>;
        default: return nullptr;
    }
}

// Has to name exactly the types whose rule sets kThinning, since the band call uses it to insist
// on a thinning matrix before the frame divides by its size.
bool halftone_type_uses_thinning(std::int32_t halftoneType) {
    return halftoneType == 3 || halftoneType == 5;
}

// Must agree with kPlanes of the rule chosen for the type, which decides how many planes are
// really written.
int halftone_type_planes(std::int32_t halftoneType) {
    return (halftoneType == 9 || halftoneType == 10) ? 1 : 4;
}

}  // namespace kavrin
