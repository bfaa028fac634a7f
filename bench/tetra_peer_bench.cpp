// The tetrahedral peer alone and followed by an ordered dither (engine A's
// peer), at AVX2 and AVX-512.  Each row first compares its routine with the
// scalar twin over the whole image and refuses to report if a byte differs.
#include <benchmark/benchmark.h>

#include "bench_support.h"
#include "tetra_peer.h"

namespace {

using namespace bench;
using namespace bench::peer;

using TetraLine = void (*)(const TetraTable&, const std::uint8_t*, std::uint32_t, std::uint8_t*);
using DitherLine = void (*)(const TetraTable&, const DitherRow&, const std::uint8_t*, std::uint32_t, std::uint8_t*,
                            std::uint32_t);

// once a process: whether the routine equals its scalar twin
template <TetraLine Line>
bool exact_once() {
    // One static per instantiation, so each routine has its own result; the library may enter a
    // benchmark function several times while it settles the iteration count, and the whole-image
    // comparison then isn't repeated.
    static const bool exact = tetra_exact(Line);
    return exact;
}
template <DitherLine Line>
bool dither_exact_once() {
    static const bool exact = tetra_dither_exact(Line);
    return exact;
}

// The processor check must come before the comparison, because the comparison already executes the
// vector routine and would fault on a processor without those instructions. Both happen before the
// timed loop.
template <TetraLine Line>
void tetrahedral(benchmark::State& state, bool supported) {
    if (!supported) return state.SkipWithError("instructions missing here");
    if (!exact_once<Line>()) return state.SkipWithError("differs from its scalar twin");
    const TetraTable& t = table17();
    const Bytes& src = image_rgb();
    // One line of output at 4 ink bytes a pixel, reused for each line.
    Bytes dst(std::size_t{kWidth} * 4);
    std::uint32_t y = 0;
    for (auto _ : state) {
        // y lives outside the timed loop, so successive iterations walk on down the image and wrap
        // at kHeight.
        for (std::uint32_t row = 0; row < kLinesPerIteration; ++row, y = (y + 1) % kHeight)
            Line(t, &src[std::size_t{y} * kWidth * 3], kWidth, dst.data());
        // Together these make the stores count as observed; otherwise the compiler could drop the
        // work.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // Items are pixels, so the reported rate is pixels per second.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}

template <DitherLine Line>
void tetra_dither(benchmark::State& state, bool supported) {
    if (!supported) return state.SkipWithError("instructions missing here");
    if (!dither_exact_once<Line>()) return state.SkipWithError("differs from its scalar twin");
    const TetraTable& t = table17();
    const Bytes& src = image_rgb();
    std::vector<DitherRow> rows;
    // All 64 matrix rows are laid out beforehand, keeping dither_row out of the timing.
    for (std::uint32_t y = 0; y < 64; ++y) rows.push_back(dither_row(y));
    Planes out;
    std::uint32_t y = 0;
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < kLinesPerIteration; ++row, y = (y + 1) % kHeight)
            Line(t, rows[y & 63], &src[std::size_t{y} * kWidth * 3], kWidth, out.bytes.data(), out.stride);
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}

// The routine is a template argument, so its call target is fixed at compile time.
void BM_PeerAvx2Tetrahedral(benchmark::State& s) { tetrahedral<tetra_line_avx2>(s, have_avx2()); }
void BM_PeerAvx512Tetrahedral(benchmark::State& s) { tetrahedral<tetra_line_avx512>(s, have_avx512()); }
void BM_PeerAvx2TetraThreshold(benchmark::State& s) { tetra_dither<tetra_dither_line_avx2>(s, have_avx2()); }
void BM_PeerAvx512TetraThreshold(benchmark::State& s) { tetra_dither<tetra_dither_line_avx512>(s, have_avx512()); }
BENCHMARK(BM_PeerAvx2Tetrahedral);
BENCHMARK(BM_PeerAvx512Tetrahedral);
BENCHMARK(BM_PeerAvx2TetraThreshold);
BENCHMARK(BM_PeerAvx512TetraThreshold);

}  // namespace
