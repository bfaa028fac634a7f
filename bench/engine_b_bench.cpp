// Engine B band kernels over the whole image, one band per raster line (one
// line a HalftoneThk call, as a driver feeds them), and a textbook serial
// four-channel Floyd-Steinberg on the same picture in CMYK.  The strong
// AVX2 peers are in fs_peers.cpp.
#include <benchmark/benchmark.h>

#include <cstring>

#include "bench_support.h"
#include "halftone/band_args.h"
#include "halftone_b/color_error_diffusion_fast.h"
#include "halftone_b/color_error_diffusion_simd.h"
#include "halftone_b/kernels.h"
#include "halftone_b/kind3_fast.h"

namespace {

using bench::Bytes;
using bench::kHeight;
using bench::kWidth;

using bench::kLinesPerIteration;
using bench::Planes;

// Source rows wrap at kHeight, but the line count handed to HalftoneThk runs on without wrapping.
// pixelBytes has to match the object's pixel format: 4 for the XRGB image, 1 for the gray one.
void run_bands(benchmark::State& state, HalftoneObject* ho, const Bytes& src, std::size_t pixelBytes) {
    Planes out;
    std::uint32_t line = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kLinesPerIteration; ++i, ++line) {
            const std::uint32_t y = line % kHeight;
            const ResultCode rc =
                HalftoneThk(ho, &src[static_cast<std::size_t>(y) * kWidth * pixelBytes], out.bytes.data(),
                            out.stride, 0, kWidth, 0, 0, line, 0, nullptr);
            // A failed call ends the run at once, so a row that did no proper work never reports a
            // speed.
            if (rc != RC_OK) {
                state.SkipWithError("band call failed");
                return;
            }
        }
        // These two keep the compiler from dropping the plane writes, which nothing in the
        // benchmark reads back.
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    // An item is one pixel, so the reported rate is pixels per second and compares directly across
    // the rows here.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}

// variant and pixelFormat are set on top of the sample parameters. Format 3 goes with the
// four-byte XRGB image and format 0 with the one-byte gray image, so callers must pass run_bands
// the matching picture.
HalftoneObject* object(std::int32_t kind, std::int32_t variant, std::int32_t colorMode, std::int32_t x,
                       std::int32_t y) {
    HalftoneParams p = sample::params(kind, colorMode, x, y, kWidth);
    p.variant = variant;
    p.pixelFormat = colorMode != 0 ? 3 : 0;
    return bench::make_halftone(p);
}

// Colour error diffusion: args are the x and y resolution.
void BM_EngineBColorED(benchmark::State& state) {
    // Objects outlive a call because the library may enter this function several times while it
    // settles the iteration count; building one stays outside the timed loop. The slot depends on
    // x alone, so each x may be registered with one y: a second y would get the object built for
    // the first.
    static HalftoneObject* objects[2] = {};
    const auto x = static_cast<std::int32_t>(state.range(0));
    HalftoneObject*& ho = objects[x == 1440 ? 1 : 0];
    if (ho == nullptr) ho = object(1, 0, 1, x, static_cast<std::int32_t>(state.range(1)));
    run_bands(state, ho, bench::image_xrgb(), 4);
}
BENCHMARK(BM_EngineBColorED)->ArgNames({"x", "y"})->Args({720, 720})->Args({1440, 720});

void BM_EngineBMonoED(benchmark::State& state) {
    static HalftoneObject* objects[2] = {};
    const auto x = static_cast<std::int32_t>(state.range(0));
    HalftoneObject*& ho = objects[x == 1440 ? 1 : 0];
    if (ho == nullptr) ho = object(1, 0, 0, x, static_cast<std::int32_t>(state.range(1)));
    run_bands(state, ho, bench::image_gray(), 1);
}
BENCHMARK(BM_EngineBMonoED)->ArgNames({"x", "y"})->Args({720, 720})->Args({1440, 720});

// Kind 3: variant 0 diffuses channel 1, variant 1 dithers all four.
void BM_EngineBKind3(benchmark::State& state) {
    static HalftoneObject* objects[2] = {};
    const auto variant = static_cast<std::int32_t>(state.range(0));
    // The variant is the array index itself, so registered arguments must stay 0 or 1.
    HalftoneObject*& ho = objects[variant];
    if (ho == nullptr) ho = object(3, variant, 1, 720, 720);
    run_bands(state, ho, bench::image_xrgb(), 4);
}
BENCHMARK(BM_EngineBKind3)->ArgNames({"variant"})->Arg(0)->Arg(1);

void BM_EngineBKind0(benchmark::State& state) {
    static HalftoneObject* ho = object(0, 0, 1, 720, 720);
    run_bands(state, ho, bench::image_xrgb(), 4);
}
BENCHMARK(BM_EngineBKind0);

// A kernel called directly on an object, a whole line a call.
void run_kernel_on(benchmark::State& state, HalftoneObject* ho, kavrin::BandKernel kernel) {
    kavrin::EngineBObject& o = kavrin::as_engine_b(ho);
    const Bytes& src = bench::image_xrgb();
    Planes out;
    std::uint32_t line = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kLinesPerIteration; ++i, ++line) {
            const kavrin::BandArgs band{&src[static_cast<std::size_t>(line % kHeight) * kWidth * 4],
                                        out.bytes.data(), out.stride, 0, kWidth, 0, 0, line, 0, nullptr};
            kernel(o, band);
        }
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}

// A colour kernel on the kind 1 object for resolution x (1440 means 1440 x 720).
void run_kernel(benchmark::State& state, std::int32_t x, kavrin::BandKernel kernel) {
    // One object per resolution serves every kernel run through here, plain, fast or SIMD, so they
    // all work on the same object and whatever state it holds.
    static HalftoneObject* objects[2] = {};
    HalftoneObject*& ho = objects[x == 1440 ? 1 : 0];
    if (ho == nullptr) ho = object(1, 0, 1, x, 720);
    run_kernel_on(state, ho, kernel);
}

// fast 0 the plain reference kernel, 1 the fast one.
void BM_EngineBColorEDRoutine(benchmark::State& state) {
    const auto x = static_cast<std::int32_t>(state.range(0));
    const bool fast = state.range(1) != 0;
    run_kernel(state, x,
               x == 1440 ? (fast ? kavrin::color_error_diffusion_1440_fast : kavrin::color_error_diffusion_1440)
                         : (fast ? kavrin::color_error_diffusion_fast : kavrin::color_error_diffusion));
}
BENCHMARK(BM_EngineBColorEDRoutine)->ArgNames({"x", "fast"})->Args({720, 0})->Args({720, 1})->Args({1440, 0})->Args({1440, 1});

// The kernel of each SIMD level (0 plain, 1 SSE4, 2 AVX2, 3 AVX-512); levels
// the processor lacks are skipped.
void BM_EngineBColorEDLevel(benchmark::State& state) {
    const auto level = static_cast<kavrin::SimdLevel>(state.range(1));
    // This test must come before the kernel runs, since executing instructions the processor lacks
    // would kill the whole program.
    if (!kavrin::simd_supported(level)) return state.SkipWithError("level not supported here");
    const auto x = static_cast<std::int32_t>(state.range(0));
    // The flag and x must agree: the 1440 kernel belongs with the object built for 1440 x 720.
    run_kernel(state, x, kavrin::color_error_diffusion_simd_for(level, x == 1440));
}
BENCHMARK(BM_EngineBColorEDLevel)->ArgNames({"x", "level"})->ArgsProduct({{720, 1440}, {0, 1, 2, 3}});

// Kind 3 with channel 1 diffused: the plain reference kernel (level -1) and
// the kernel of each SIMD level (0 the fast scalar one).
void BM_EngineBKind3Level(benchmark::State& state) {
    // Kept as a plain integer because -1 stands for the reference kernel and must reach neither
    // the support test nor the SimdLevel cast.
    const auto level = state.range(0);
    if (level >= 0 && !kavrin::simd_supported(static_cast<kavrin::SimdLevel>(level)))
        return state.SkipWithError("level not supported here");
    static HalftoneObject* ho = object(3, 0, 1, 720, 720);
    const kavrin::BandKernel kernel =
        level < 0 ? kavrin::kind3_color_one_channel : kavrin::kind3_one_channel_simd_for(static_cast<kavrin::SimdLevel>(level));
    run_kernel_on(state, ho, kernel);
}
BENCHMARK(BM_EngineBKind3Level)->ArgNames({"level"})->DenseRange(-1, 3);

// Textbook Floyd-Steinberg, four channels, left to right, threshold at half
// scale, errors 7/16 right, 3/16 down-left, 5/16 down, 1/16 down-right.
class FloydSteinberg {
public:
    FloydSteinberg() {
        // One spare pixel at each end takes the down-left share of the first pixel and the right
        // and down-right shares of the last, so the inner loop needs no edge tests.
        for (auto& row : err_) row.assign((kWidth + 2) * 4, 0);
    }
    // Errors are stored in sixteenths and divided on reading. With no error yet, an input of 100
    // gives no dot and e = 100, which adds 700 to the right; a next input of 100 becomes 100 + 43
    // = 143, a dot, with e = -112. Lines must come in order, as each call reads the errors the
    // last one left.
    void line(const std::uint8_t* cmyk, std::uint8_t* planes, std::uint32_t stride) {
        std::int32_t* cur = err_[parity_].data() + 4;
        std::int32_t* next = err_[parity_ ^ 1].data() + 4;
        // The row still holds the errors the previous call consumed; without clearing, they would
        // be added in again.
        std::memset(next - 4, 0, (kWidth + 2) * 4 * sizeof(std::int32_t));
        std::uint8_t acc[4] = {0, 0, 0, 0};
        for (std::int32_t x = 0; x < static_cast<std::int32_t>(kWidth); ++x) {
            for (int c = 0; c < 4; ++c) {
                const std::int32_t v = cmyk[4 * x + c] + cur[4 * x + c] / 16;
                const bool dot = v >= 128;
                const std::int32_t e = v - (dot ? 255 : 0);
                // The leftmost pixel is the highest bit: x = 10 sets 0x20 in byte 1.
                if (dot) acc[c] |= static_cast<std::uint8_t>(0x80u >> (x & 7));
                cur[4 * (x + 1) + c] += 7 * e;
                next[4 * (x - 1) + c] += 3 * e;
                next[4 * x + c] += 5 * e;
                next[4 * (x + 1) + c] += e;
            }
            // A byte is stored once its eight pixels are done, so kWidth must be a multiple of 8
            // or the last dots would not be written.
            if ((x & 7) == 7) {
                for (int c = 0; c < 4; ++c) {
                    planes[c * stride + x / 8] = acc[c];
                    acc[c] = 0;
                }
            }
        }
        parity_ ^= 1;
    }

private:
    std::vector<std::int32_t> err_[2];
    // Index of the row with the errors for the coming line; flipping it swaps the two rows without
    // copying.
    int parity_ = 0;
};

void BM_PeerFloydSteinberg(benchmark::State& state) {
    const Bytes& cmyk = bench::image_cmyk();
    // Starts with zero errors on each entry, then carries them on from the image's last line into
    // its first when the rows wrap. The input is already CMYK, so no colour conversion is timed.
    FloydSteinberg fs;
    Planes out;
    std::uint32_t line = 0;
    for (auto _ : state) {
        for (std::uint32_t i = 0; i < kLinesPerIteration; ++i, ++line)
            fs.line(&cmyk[static_cast<std::size_t>(line % kHeight) * kWidth * 4], out.bytes.data(), out.stride);
        benchmark::DoNotOptimize(out.bytes.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * kLinesPerIteration * kWidth);
}
BENCHMARK(BM_PeerFloydSteinberg);

}  // namespace
