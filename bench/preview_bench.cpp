// Preview translation of RGB runs, with and without sharpening, and a
// streaming copy of the same bytes (read 3, write 4 per pixel) as the memory
// limit.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "preview/preview_run.h"

namespace {

using bench::Bytes;
using bench::kHeight;
using bench::kWidth;

// Each iteration handles this many rows and the item counts multiply by it, so the reported pixel
// rates stay comparable if the value changes.
constexpr std::uint32_t kRowsPerIteration = 64;

// Arg: sharpening mode (0 none, 3 the widest).
void BM_PreviewTranslate(benchmark::State& state) {
    ColorSettings s{};
    s.brightness = 10;
    s.contrast = 15;
    s.saturation = 20;
    s.redShift = 3;
    const PreviewOptions o{static_cast<std::int32_t>(state.range(0)), nullptr};
    PreviewObject* preview = nullptr;
    if (PreviewNewThk(&s, nullptr, nullptr, nullptr, &o, nullptr, 1, &preview) != RC_OK)
        bench::fail("preview object not built");
    const Bytes& src = bench::image_rgb();
    // Room for one translated row of three bytes per pixel. Each row overwrites it, so only the
    // source side moves through the image.
    Bytes dst(static_cast<std::size_t>(kWidth) * 3);
    std::uint32_t y = 0;
    for (auto _ : state) {
        // The row index carries over from one iteration to the next and wraps to 0 after kHeight -
        // 1, which keeps the source offset inside the image.
        for (std::uint32_t row = 0; row < kRowsPerIteration; ++row, y = (y + 1) % kHeight)
            PreviewTranslateColorsThk(preview, kWidth, &src[static_cast<std::size_t>(y) * kWidth * 3], dst.data(), 0,
                                      nullptr);
        // Makes the written row observable, so the compiler can't drop the work as unused.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRowsPerIteration * kWidth);
    PreviewDeleteThk(preview);
}
BENCHMARK(BM_PreviewTranslate)->ArgNames({"sharpen"})->Arg(0)->Arg(3);

// The per-pixel routine of each SIMD level (0 plain, 1 SSE4, 2 AVX2, 3
// AVX-512), without sharpening; levels the processor lacks are skipped.
void BM_PreviewTranslateLevel(benchmark::State& state) {
    // The benchmark argument becomes the enumerator directly, so the Arg values registered below
    // must match the numbering of SimdLevel.
    const auto level = static_cast<kavrin::SimdLevel>(state.range(0));
    // Tested before the preview object exists, so this early return leaves nothing to delete.
    if (!kavrin::simd_supported(level)) return state.SkipWithError("level not supported here");
    ColorSettings s{};
    s.brightness = 10;
    s.contrast = 15;
    s.saturation = 20;
    s.redShift = 3;
    const PreviewOptions o{0, nullptr};
    PreviewObject* preview = nullptr;
    if (PreviewNewThk(&s, nullptr, nullptr, nullptr, &o, nullptr, 1, &preview) != RC_OK)
        bench::fail("preview object not built");
    // Looked up once ahead of the timing; the loop then calls the routine directly on the object,
    // without going through PreviewTranslateColorsThk.
    const kavrin::PreviewRun run = kavrin::preview_run_for(level);
    const Bytes& src = bench::image_rgb();
    Bytes dst(static_cast<std::size_t>(kWidth) * 3);
    std::uint32_t y = 0;
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < kRowsPerIteration; ++row, y = (y + 1) % kHeight)
            run(*preview, kWidth, &src[static_cast<std::size_t>(y) * kWidth * 3], dst.data());
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRowsPerIteration * kWidth);
    PreviewDeleteThk(preview);
}
BENCHMARK(BM_PreviewTranslateLevel)->ArgNames({"level"})->Arg(0)->Arg(1)->Arg(2)->Arg(3);

// Counts pixels as the translation benchmarks do, so its items per second can be set directly
// against theirs.
void BM_LimitStreamingCopy(benchmark::State& state) {
    const Bytes& src = bench::image_rgb();
    Bytes dst(static_cast<std::size_t>(kWidth) * 4);
    std::uint32_t y = 0;
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < kRowsPerIteration; ++row, y = (y + 1) % kHeight) {
            const std::uint8_t* s = &src[static_cast<std::size_t>(y) * kWidth * 3];
            std::uint8_t* d = dst.data();
            for (std::uint32_t x = 0; x < kWidth; ++x) {
                // The first byte of each output pixel is zero and the source bytes follow in
                // order: for x = 2, s[6] to s[8] go to d[9] to d[11].
                d[4 * x] = 0;
                d[4 * x + 1] = s[3 * x];
                d[4 * x + 2] = s[3 * x + 1];
                d[4 * x + 3] = s[3 * x + 2];
            }
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kRowsPerIteration * kWidth);
}
BENCHMARK(BM_LimitStreamingCopy);

}  // namespace
