// The byte-lane kernels of types 3 and 6 against the reference functions at
// every SIMD level this processor runs, with and without the VBMI keep-level
// lookups: edge pixels at every threshold, then long random bands that cross
// the keep-level chunks, with random tone tables, matrices from 1 to 256
// wide, pixel repeats, start columns, lines, bit offsets and counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "halftone_a/derived_tables.h"
#include "halftone_a/halftone_functions.h"
#include "halftone_a/halftone_functions_fast.h"
#include "halftone_a/ink_limited_stacked_simd.h"

namespace kavrin::test {
namespace {

// A bare object holding what types 3 and 6 read.
struct Tables {
    EngineAObject o{};
    std::vector<std::uint8_t> screen, thinning, tone;
    void set(ThresholdMatrix& m, std::vector<std::uint8_t>& keep, int w, int h, std::vector<std::uint8_t> cells) {
        keep = std::move(cells);
        m = ThresholdMatrix{static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), keep.data()};
    }
};

struct Kernel {
    const char* name;
    HalftoneFunction function;
};

// Every kernel a processor may run for the type, the fast scalar one included.
std::vector<Kernel> kernels_for(std::int32_t type) {
    std::vector<Kernel> out{{"fast", halftone_function_fast_for(type)}};
    for (SimdLevel level : kSimdLevels) {
        if (!simd_supported(level)) continue;
        HalftoneFunction best = ink_limited_stacked_simd_for(level, type, true);
        if (best != nullptr) out.push_back({simd_level_name(level), best});
        HalftoneFunction other = ink_limited_stacked_simd_for(level, type, false);
        if (other != nullptr && other != best) out.push_back({"avx3 without byte lookups", other});
    }
    return out;
}

std::vector<std::uint8_t> random_bytes(std::mt19937& rng, std::size_t n) {
    std::vector<std::uint8_t> v(n);
    for (auto& b : v) b = static_cast<std::uint8_t>(rng());
    return v;
}

// Runs the reference and every kernel on one band; the planes (random
// beforehand, one spare byte a plane) must come out the same.
void expect_same(const Tables& t, std::int32_t type, const std::vector<std::uint8_t>& pixels, std::uint32_t count,
                 std::uint32_t start, std::uint32_t line, std::int32_t bitOffset, std::mt19937& rng) {
    const std::uint32_t stride = (static_cast<std::uint32_t>(bitOffset) + count + 7) / 8 + 1;
    const std::vector<std::uint8_t> before = random_bytes(rng, 4 * stride);
    std::vector<std::uint8_t> expected = before;
    BandArgs band{pixels.data(), expected.data(), stride, bitOffset, count, start, 0, line, 0, nullptr};
    halftone_function_for(type)(t.o, pixels.data(), band);
    for (const Kernel& k : kernels_for(type)) {
        std::vector<std::uint8_t> got = before;
        band.planes = got.data();
        k.function(t.o, pixels.data(), band);
        ASSERT_EQ(expected, got) << k.name << " type " << type << " count " << count << " start " << start
                                 << " line " << line << " bit offset " << bitOffset;
    }
}

TEST(InkLimitedStackedLanes, EdgePixelsAtEveryThreshold) {
    std::mt19937 rng(36);
    std::vector<std::uint8_t> pixels;
    // Sums at and around the stacking point (C + M = 256), ink sums below 0
    // and at the top of the tone table.
    for (int c : {0, 1, 127, 128, 129, 254, 255})
        for (int m : {0, 1, 127, 128, 129, 254, 255})
            for (int y : {0, 1, 255})
                for (int k : {0, 1, 128, 255})
                    for (int b : {c, m, y, k}) pixels.push_back(static_cast<std::uint8_t>(b));
    const auto count = static_cast<std::uint32_t>(pixels.size() / 4);
    std::vector<std::uint8_t> order(256), order2(512);
    std::iota(order.begin(), order.end(), 0);
    for (std::size_t i = 0; i < order2.size(); ++i) order2[i] = static_cast<std::uint8_t>(i);
    std::shuffle(order.begin(), order.end(), rng);
    std::shuffle(order2.begin(), order2.end(), rng);
    for (int table = 0; table < 3; ++table) {
        Tables t;
        t.tone.resize(kToneTableSize);
        if (table == 0)
            build_tone_table(200, 300, t.tone.data());
        else
            t.tone = random_bytes(rng, kToneTableSize);  // a wrong entry shows
        t.o.toneTable = t.tone.data();
        t.o.params.inputRatio = 0;
        t.set(t.o.screenMatrix, t.screen, 256, 1, order);
        t.set(t.o.thinningMatrix, t.thinning, 256, 2, order2);
        // Over 256 lines each pixel meets every screen threshold once.
        for (std::uint32_t line = 0; line < 256; ++line)
            for (std::int32_t type : {3, 6}) {
                expect_same(t, type, pixels, count, line, line, static_cast<std::int32_t>(line % 8), rng);
                if (HasFatalFailure()) return;
            }
    }
}

TEST(InkLimitedStackedLanes, LongRandomBandsMatchReference) {
    std::mt19937 rng(3606);
    const int sides[] = {1, 2, 3, 7, 8, 16, 63, 64, 65, 100, 256};
    for (int round = 0; round < 90; ++round) {
        Tables t;
        t.tone = random_bytes(rng, kToneTableSize);
        t.o.toneTable = t.tone.data();
        const std::int32_t ratios[] = {0, 0, 0, 0, 1, 2, 3, 7, 300};  // repeats run as copies of the pixels
        t.o.params.inputRatio = ratios[round % 9];
        for (auto* m : {&t.o.screenMatrix, &t.o.thinningMatrix}) {
            const int w = sides[rng() % 11], h = sides[rng() % 11];
            t.set(*m, m == &t.o.screenMatrix ? t.screen : t.thinning, w, h,
                  random_bytes(rng, static_cast<std::size_t>(w) * h));
        }
        for (int band = 0; band < 8; ++band) {
            const std::uint32_t near[] = {0, 1, 7, 63, 64, 65, 511, 512, 513, 1024 + 17};
            const std::uint32_t count = band < 4 ? near[rng() % 10] : static_cast<std::uint32_t>(rng() % 3000);
            // Exactly the pixels read, so a kernel reading past them shows under ASan.
            std::vector<std::uint8_t> pixels(4 * static_cast<std::size_t>(scaled_count(t.o.params.inputRatio, count)));
            for (auto& b : pixels) b = static_cast<std::uint8_t>(rng() % 4 == 0 ? (rng() & 1) * 255 : rng());
            for (std::int32_t type : {3, 6, 8}) {
                expect_same(t, type, pixels, count, static_cast<std::uint32_t>(rng() % 100000),
                            static_cast<std::uint32_t>(rng() % 100000), static_cast<std::int32_t>(rng() % 8), rng);
                if (HasFatalFailure()) return;
            }
        }
    }
}

}  // namespace
}  // namespace kavrin::test
