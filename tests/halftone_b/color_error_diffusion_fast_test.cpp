// The fast colour error-diffusion kernels and kind 3's kernel with channel
// 1 diffused, and the SIMD ones at every level this processor runs, against
// the plain ones: pairs of
// identical objects from random tables and resources, fed the same random
// bands (odd cuts, repeated and skipped lines, every inputRatio, both pixel
// formats, bit offsets), must leave the same planes, error lines and band
// bookkeeping after every band.
#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <random>
#include <vector>

#include "engine_b_fixture.h"
#include "halftone_b/color_error_diffusion_fast.h"
#include "halftone_b/color_error_diffusion_simd.h"
#include "halftone_b/kernels.h"
#include "halftone_b/kind3_fast.h"
#include "halftone_b/wave_lines.h"

namespace kavrin::testing {
namespace {

std::vector<std::uint8_t> rising_levels(std::mt19937& rng, int n) {
    std::vector<int> pool(254);
    std::iota(pool.begin(), pool.end(), 1);
    std::shuffle(pool.begin(), pool.end(), rng);
    std::vector<std::uint8_t> levels = {0, 255};
    for (int i = 0; i < n - 2; ++i) levels.push_back(static_cast<std::uint8_t>(pool[i]));
    std::sort(levels.begin(), levels.end());
    return levels;
}

struct Setup {
    HalftoneParams params;
    std::vector<std::uint8_t> grid, matrix;
};

// kind 1, or kind 3 with channel 1 diffused (variant 0 or 2)
Setup random_setup(std::mt19937& rng, LutFixture& source, std::uint32_t maxWidth, std::int32_t kind) {
    static const std::int32_t resolutions[][2] = {{720, 720}, {1440, 720}, {720, 360}, {360, 360}};
    const auto& res = resolutions[rng() % 4];
    static const std::int32_t ratios[] = {0, 1, -1, 2};
    Setup s;
    const std::int32_t variant = kind == 3 ? 2 * static_cast<std::int32_t>(rng() % 2) : 1;
    s.params = engine_b_params(kind, 1 + static_cast<std::int32_t>(rng() % 2), res[0], res[1],
                               1 + static_cast<std::uint32_t>(rng() % maxWidth), variant, ratios[rng() % 4]);
    if (rng() % 4 == 0) s.params.pixelFormat = 4;
    static const std::int32_t tones[] = {250, 350, 500};
    source.lut.toneParams[0] = tones[rng() % 3];
    source.lut.toneParams[1] = 1 + static_cast<std::int32_t>(rng() % 200);
    for (auto& b : source.data) b = static_cast<std::uint8_t>(rng() % 3 == 0 ? (rng() % 2) * 255 : rng());
    s.grid = grid_resource(rising_levels(rng, 32));
    const int width = 1 << (rng() % 7), height = 1 + static_cast<int>(rng() % 16);
    std::vector<std::int16_t> cells(static_cast<std::size_t>(width * height));
    std::iota(cells.begin(), cells.end(), std::int16_t{0});
    std::shuffle(cells.begin(), cells.end(), rng);
    // A matrix resource need not hold 0 .. cells - 1: any int16 (a dither
    // level and a matrix value far apart overflow their difference).
    if (rng() % 4 == 0)
        for (auto& c : cells) c = static_cast<std::int16_t>(rng());
    s.matrix = matrix_resource(static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height), cells);
    return s;
}

// Pixels of a page: whites, blacks, single 255 components, repeated pairs.
// Rare whites leave whole SIMD steps without a white dot.
std::vector<std::uint8_t> random_pixels(std::mt19937& rng, std::size_t pixels, bool rareWhites) {
    std::vector<std::uint8_t> src(pixels * 4 + 8);
    for (std::size_t p = 0; p < pixels + 2; ++p) {
        std::uint8_t* px = &src[p * 4];
        const unsigned kind = rng() % 8;
        for (int k = 0; k < 4; ++k) px[k] = static_cast<std::uint8_t>(rng());
        if (kind == 0 && (!rareWhites || rng() % 32 == 0)) px[1] = px[2] = px[3] = 255;
        if (kind == 1) px[1] = px[2] = px[3] = 0;
        if (kind == 2) px[1 + rng() % 3] = 255;
        if (kind == 3 && p > 0) std::copy_n(px - 4, 4, px);
        if (kind == 4 && p > 0) {  // a neighbour of the previous colour: smoothing applies
            std::copy_n(px - 4, 4, px);
            px[1 + rng() % 3] ^= 1;
        }
    }
    return src;
}

// Two objects made alike, deleted together (the fixture's EngineB checks
// leaks for one object at a time).
struct Twins {
    HalftoneObject* a = nullptr;
    HalftoneObject* b = nullptr;
    std::size_t blocksBefore = fault::live_blocks();

    ~Twins() {
        for (HalftoneObject* o : {a, b}) {
            if (o != nullptr) {
                EXPECT_EQ(engine_b_delete(o), RC_OK);
            }
        }
        EXPECT_EQ(fault::live_blocks(), blocksBefore);
    }
    static ResultCode make(const Setup& s, CmLut& lut, HalftoneObject** out) {
        std::int32_t next = 0;
        ResultCode rc = engine_b_create(s.params, &lut, nullptr, &next, out);
        if (rc == RC_OK) rc = feed(*out, list_resource({11, 12, 13, -1}), &next);
        if (rc == RC_OK) rc = feed(*out, s.grid, &next);
        if (rc == RC_OK) rc = feed(*out, s.matrix, &next);
        return rc;
    }
};

std::vector<std::int16_t> error_cells(EngineBObject& o) {
    std::vector<std::int16_t> cells;
    for (int k = 0; k < 3; ++k) {
        const auto* base = static_cast<const std::int16_t*>(o.buffers[kSlotErrorLine0 + k].pointer);
        if (base == nullptr) continue;  // kind 3 has one
        cells.insert(cells.end(), base, base + o.params.lineWidth + 60);
    }
    return cells;
}

// objects of lines up to maxWidth dots; the SIMD kernels run 256 dots a
// chunk, so wide lines carry errors, carries and smoothing across chunks.
void run_pairs(BandKernel plain, BandKernel fast, std::uint32_t seed, int objects = 40, std::uint32_t maxWidth = 300,
               std::int32_t kind = 1) {
    std::mt19937 rng(seed);
    for (int object = 0; object < objects; ++object) {
        LutFixture source(rising_levels(rng, 2 + static_cast<int>(rng() % 31)));
        const Setup s = random_setup(rng, source, maxWidth, kind);
        Twins twins;
        ASSERT_EQ(Twins::make(s, source.lut, &twins.a), RC_OK);
        ASSERT_EQ(Twins::make(s, source.lut, &twins.b), RC_OK);
        EngineBObject& a = as_engine_b(twins.a);
        EngineBObject& b = as_engine_b(twins.b);
        const std::uint32_t width = s.params.lineWidth;
        std::uint32_t line = static_cast<std::uint32_t>(rng() % 3);
        for (int band = 0; band < 30; ++band) {
            switch (rng() % 4) {  // the same line again, the next, or a skip
                case 0: break;
                case 1: line += 2 + static_cast<std::uint32_t>(rng() % 20); break;
                default: line += 1; break;
            }
            const std::uint32_t start = static_cast<std::uint32_t>(rng() % width);
            const std::uint32_t count = static_cast<std::uint32_t>(rng() % (width - start + 1));
            const std::int32_t bitOffset = static_cast<std::int32_t>(rng() % 8);
            // Negative inputRatio is read like 0 by these kernels: two pixels a pair.
            const auto src = random_pixels(rng, count + 2, band % 2 == 1);
            Planes pa(count / 8 + 2, static_cast<std::uint8_t>(rng())), pb = pa;
            BandArgs args = band_args(src.data(), pa, count, start, line, bitOffset);
            ASSERT_EQ(plain(a, args), RC_OK);
            args = band_args(src.data(), pb, count, start, line, bitOffset);
            ASSERT_EQ(fast(b, args), RC_OK);
            ASSERT_EQ(pa.bytes, pb.bytes) << "object " << object << " band " << band;
            ASSERT_EQ(error_cells(a), error_cells(b)) << "object " << object << " band " << band;
            ASSERT_EQ(a.lastLine, b.lastLine);
            ASSERT_EQ(a.lastEnd, b.lastEnd);
        }
    }
}

TEST(ColorErrorDiffusionFast, StandardSpreadMatchesPlainKernel) {
    run_pairs(color_error_diffusion, color_error_diffusion_fast, 5);
}

TEST(ColorErrorDiffusionFast, WideSpreadMatchesPlainKernel) {
    run_pairs(color_error_diffusion_1440, color_error_diffusion_1440_fast, 6);
}

TEST(ColorErrorDiffusionSimd, EveryLevelMatchesPlainKernels) {
    for (SimdLevel level : kSimdLevels) {
        if (!simd_supported(level)) continue;
        SCOPED_TRACE(simd_level_name(level));
        run_pairs(color_error_diffusion, color_error_diffusion_simd_for(level, false), 7);
        run_pairs(color_error_diffusion_1440, color_error_diffusion_simd_for(level, true), 8);
        run_pairs(color_error_diffusion, color_error_diffusion_simd_for(level, false), 9, 8, 1200);
        run_pairs(color_error_diffusion_1440, color_error_diffusion_simd_for(level, true), 10, 8, 1200);
    }
}

}  // namespace
}  // namespace kavrin::testing

namespace kavrin::testing {
namespace {

// A band through the wave entry, alone: planned, then run with hooks that
// never wait (nothing runs beside it).
void no_wait(void*, std::uint32_t) {}

ResultCode wave_band(EngineBObject& o, const BandArgs& band) {
    auto* object = reinterpret_cast<HalftoneObject*>(&o);
    BandWave wave;
    wave.wait = no_wait;
    wave.reached = no_wait;
    const ResultCode rc = engine_b_plan_line(object, &band, 1, &wave);
    return rc != RC_OK ? rc : engine_b_run_line(object, &band, 1, &wave);
}

// The plain kernel of the object's set-up.
ResultCode plain_kernel(EngineBObject& o, const BandArgs& band) {
    if (o.params.kind == 3) return kind3_color_one_channel(o, band);
    if (o.params.xResolution == 1440 && o.params.yResolution == 720) return color_error_diffusion_1440(o, band);
    return color_error_diffusion(o, band);
}

TEST(WaveLines, PlannedAndRunBandsMatchThePlainKernels) {
    // the bookkeeping decided at the plan (skipped and repeated lines, gaps
    // between bands) and applied at the run, through the object's wave twin
    run_pairs(plain_kernel, wave_band, 14, 30, 300, 1);
    run_pairs(plain_kernel, wave_band, 15, 30, 300, 3);
    run_pairs(plain_kernel, wave_band, 16, 6, 1500, 1);
}

TEST(Kind3OneChannelFast, MatchesPlainKernel) {
    run_pairs(kind3_color_one_channel, kind3_color_one_channel_fast, 11, 40, 300, 3);
}

TEST(Kind3OneChannelSimd, EveryLevelMatchesPlainKernel) {
    for (SimdLevel level : kSimdLevels) {
        if (!simd_supported(level)) continue;
        SCOPED_TRACE(simd_level_name(level));
        run_pairs(kind3_color_one_channel, kind3_one_channel_simd_for(level), 12, 40, 300, 3);
        run_pairs(kind3_color_one_channel, kind3_one_channel_simd_for(level), 13, 8, 1200, 3);
    }
}

}  // namespace
}  // namespace kavrin::testing
