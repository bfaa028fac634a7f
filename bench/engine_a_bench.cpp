// Engine A band calls from RGB input (conversion included) for four halftone
// types, and a textbook four-channel threshold compare against a 64 x 64
// matrix on the same picture in CMYK.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "halftone_a/band_conversion.h"
#include "halftone_a/band_conversion_fast.h"
#include "halftone_a/band_conversion_simd.h"
#include "halftone_a/halftone_functions.h"
#include "halftone_a/halftone_functions_fast.h"
#include "halftone_a/halftone_functions_simd.h"

namespace {

using bench::Bytes;
using bench::kHeight;
using bench::kWidth;

using bench::kLinesPerIteration;
using bench::Planes;

// Arg: halftone type (1 black substitution, 2 black priority, 3 ink-limited,
// 6 stacked cyan and magenta).
HalftoneObject* engine_a_object(int type) {
    // One object per type is made on first use and shared by the engine A benchmarks, so what a
    // band call leaves in it is still there for the next row. The type is the index itself and
    // must stay within 0 to 10.
    static HalftoneObject* objects[11] = {};
    HalftoneObject*& ho = objects[type];
    if (ho == nullptr) {
        // Kind 2 yields an engine A object, which the routine and level rows count on when they
        // pass it to as_engine_a. Pixel format 1 goes with the three-byte pixels of image_rgb.
        HalftoneParams p = sample::params(2, 1, 720, 720, kWidth);
        p.pixelFormat = 1;
        ho = bench::make_halftone(p, 32, type);
    }
    return ho;
}

void BM_EngineA(benchmark::State& state) {
    const auto type = static_cast<int>(state.range(0));
    HalftoneObject* ho = engine_a_object(type);
    const Bytes& src = bench::image_rgb();
    Planes out;
    std::uint32_t line = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kLinesPerIteration; ++i, ++line) {
            const std::uint32_t y = line % kHeight;
            if (HalftoneThk(ho, &src[static_cast<std::size_t>(y) * kWidth * 3], out.bytes.data(), out.stride, 0,
                            kWidth, 0, 0, line, 0, nullptr) != RC_OK) {
                // The call only marks the run as failed, so the function has to return by itself.
                state.SkipWithError("band call failed");
                return;
            }
        }
        // These two calls make the plane bytes count as used, so the compiler cannot drop the
        // stores.
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    // An item is a pixel: 64 lines of 2048 make 131072 per iteration.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}
BENCHMARK(BM_EngineA)->ArgNames({"type"})->Arg(1)->Arg(2)->Arg(3)->Arg(6);

// The internal routines called directly, conversion then halftone function:
// fast 0 the reference routines, 1 the fast ones.
void BM_EngineARoutine(benchmark::State& state) {
    const auto type = static_cast<int>(state.range(0));
    const bool fast = state.range(1) != 0;
    kavrin::EngineAObject& o = kavrin::as_engine_a(engine_a_object(type));
    const kavrin::HalftoneFunction function =
        fast ? kavrin::halftone_function_fast_for(type) : kavrin::halftone_function_for(type);
    const Bytes& src = bench::image_rgb();
    Planes out;
    std::uint32_t line = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kLinesPerIteration; ++i, ++line) {
            const std::uint8_t* s = &src[static_cast<std::size_t>(line % kHeight) * kWidth * 3];
            // The same values in the same order as the arguments of HalftoneThk in BM_EngineA, so
            // both rows cover the same bands.
            const kavrin::BandArgs band{s, out.bytes.data(), out.stride, 0, kWidth, 0, 0, line, 0, nullptr};
            // The conversion has to run first, since the halftone function is then handed the line
            // buffer of the object.
            if (fast)
                kavrin::convert_band_fast(o, s, kWidth, 0, line);
            else
                kavrin::convert_band(o, s, kWidth, 0, line);
            function(o, o.lineBuffer, band);
        }
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}
BENCHMARK(BM_EngineARoutine)->ArgNames({"type", "fast"})->Args({1, 0})->Args({1, 1})->Args({2, 0})->Args({2, 1})
    ->Args({3, 0})->Args({3, 1})->Args({6, 0})->Args({6, 1});

// The conversion then the halftone function, a line at a time, as a band
// call runs them; items are dots.
void run_routines(benchmark::State& state, kavrin::EngineAObject& o, kavrin::ConversionFunction convert,
                  kavrin::HalftoneFunction function) {
    const Bytes& src = bench::image_rgb();
    Planes out;
    std::uint32_t line = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kLinesPerIteration; ++i, ++line) {
            const std::uint8_t* s = &src[static_cast<std::size_t>(line % kHeight) * kWidth * 3];
            const kavrin::BandArgs band{s, out.bytes.data(), out.stride, 0, kWidth, 0, 0, line, 0, nullptr};
            convert(o, s, kWidth, 0, line);
            function(o, o.lineBuffer, band);
        }
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}

// Conversion and halftone function at each SIMD level (0 plain, 1 SSE4, 2
// AVX2, 3 AVX-512); levels the processor lacks are skipped.
void BM_EngineALevel(benchmark::State& state) {
    const auto type = static_cast<int>(state.range(0));
    const auto level = static_cast<kavrin::SimdLevel>(state.range(1));
    if (!kavrin::simd_supported(level)) return state.SkipWithError("level not supported here");
    kavrin::EngineAObject& o = kavrin::as_engine_a(engine_a_object(type));
    const kavrin::HalftoneFunction function = kavrin::halftone_function_simd_for(level, type);
    const kavrin::ConversionFunction convert = kavrin::conversion_simd_for(level, o);
    run_routines(state, o, convert, function);
}
BENCHMARK(BM_EngineALevel)->ArgNames({"type", "level"})->ArgsProduct({{1, 2, 3, 6}, {0, 1, 2, 3}});

// Types 3 and 6 with two dots a pixel (inputRatio 1: a line of kWidth dots
// from kWidth / 2 converted pixels), conversion and halftone function at
// each SIMD level as in BM_EngineALevel; items are dots.
void BM_EngineARepeatLevel(benchmark::State& state) {
    const auto type = static_cast<int>(state.range(0));
    const auto level = static_cast<kavrin::SimdLevel>(state.range(1));
    if (!kavrin::simd_supported(level)) return state.SkipWithError("level not supported here");
    static HalftoneObject* objects[11] = {};
    HalftoneObject*& ho = objects[type];
    if (ho == nullptr) {
        HalftoneParams p = sample::params(2, 1, 720, 720, kWidth);
        p.pixelFormat = 1;
        p.inputRatio = 1;
        ho = bench::make_halftone(p, 32, type);
    }
    kavrin::EngineAObject& o = kavrin::as_engine_a(ho);
    const kavrin::HalftoneFunction function = kavrin::halftone_function_simd_for(level, type);
    const kavrin::ConversionFunction convert = kavrin::conversion_simd_for(level, o);
    run_routines(state, o, convert, function);
}
BENCHMARK(BM_EngineARepeatLevel)->ArgNames({"type", "level"})->ArgsProduct({{3, 6}, {0, 1, 2, 3}});

// Textbook ordered dither: a dot where the ink level exceeds the threshold.
void BM_PeerThreshold(benchmark::State& state) {
    const Bytes& cmyk = bench::image_cmyk();
    std::vector<std::uint8_t> matrix(64 * 64);
    // Thresholds run from 0 to 254, as 4095 * 255 / 4096 gives 254. With the strict compare below,
    // ink 0 never sets a dot and ink 255 always does.
    for (std::size_t i = 0; i < matrix.size(); ++i)
        matrix[i] = static_cast<std::uint8_t>(bench::bayer64()[i] * 255 / 4096);
    Planes out;
    std::uint32_t line = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kLinesPerIteration; ++i, ++line) {
            const std::uint8_t* px = &cmyk[static_cast<std::size_t>(line % kHeight) * kWidth * 4];
            // The mask repeats the matrix down the page; 2048 is a multiple of 64, so the pattern
            // stays in step when the picture wraps.
            const std::uint8_t* row = &matrix[(line & 63) * 64];
            std::uint8_t acc[4] = {0, 0, 0, 0};
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                const std::uint8_t t = row[x & 63];
                for (int c = 0; c < 4; ++c)
                    if (px[4 * x + c] > t) acc[c] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
                // Eight pixels make a byte, the first in the top bit: x = 10 sets 0x20 in byte 1.
                // The width is a multiple of 8, so no partial byte remains; another width would
                // need a final flush.
                if ((x & 7) == 7)
                    for (int c = 0; c < 4; ++c) {
                        // Plane c starts at c * 257, and a line fills 256 bytes of it.
                        out.bytes[c * out.stride + x / 8] = acc[c];
                        acc[c] = 0;
                    }
            }
        }
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}
BENCHMARK(BM_PeerThreshold);

}  // namespace
