// Colour translation through a finished table, side by side with a LittleCMS
// RGB8 -> CMYK8 transform built from the same grid points.
#include <benchmark/benchmark.h>
#include <lcms2.h>

#include "bench_support.h"
#include "colormatch/cell_tables.h"
#include "colormatch/cm_object_record.h"
#include "colormatch/tetrahedral.h"
#include "colormatch/tetrahedral_fast.h"
#include "colormatch/tetrahedral_simd.h"

namespace {

using bench::Bytes;
using bench::kHeight;
using bench::kWidth;

// One object per (grid points, pixel format), kept for the whole run.
CmObject* cm_for(int gridPoints, int pixelFormat) {
    // Static storage starts as null pointers, so a null slot means not built yet. The pixel format
    // is the second index as it stands and must stay within 0..3. 32 grid points take row 1 and
    // any other count row 0, so a third grid size would be handed the object already cached for
    // 17.
    static CmObject* objects[2][4] = {};
    CmObject*& cm = objects[gridPoints == 32 ? 1 : 0][pixelFormat];
    // Building happens on first use. The benchmarks reach this before their timed loops, so the
    // cost of making the table stays out of the figures even when the library calls a benchmark
    // again with more iterations.
    if (cm == nullptr) {
        HalftoneParams p = sample::params(1, 1, 720, 720, kWidth);
        p.pixelFormat = pixelFormat;
        cm = bench::make_cm(p, gridPoints);
    }
    return cm;
}

const Bytes& input_for(int pixelFormat) {
    return pixelFormat == 3 ? bench::image_xrgb() : bench::image_rgb();
}

// srcBytes is the size of a source pixel and must agree with the pixel format cm was made for.
// Rows are taken as packed, with row y starting at y * kWidth * srcBytes.
void run_rows(benchmark::State& state, CmObject* cm, const Bytes& src, std::size_t srcBytes) {
    // One CMYK row, overwritten by each call, so the output stays small however many rows are
    // translated.
    Bytes dst(static_cast<std::size_t>(kWidth) * 4);
    std::uint32_t y = 0;
    for (auto _ : state) {
        // An iteration covers 64 rows, which spreads the loop overhead. y lives outside the timed
        // loop and wraps at kHeight, so the next iteration carries on down the image instead of
        // repeating the same rows.
        for (std::uint32_t row = 0; row < 64; ++row, y = (y + 1) % kHeight)
            CmTranslateColorsThk(cm, static_cast<std::int32_t>(kWidth),
                                 &src[static_cast<std::size_t>(y) * kWidth * srcBytes], dst.data(), 0,
                                 nullptr);
        // Nothing reads dst, so these two calls make the compiler treat its contents as used;
        // without them the work could be dropped.
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    // An item is a pixel, so the reported rate is pixels per second. The 64 must match the row
    // count of the loop above.
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * kWidth);
}

// The public entry point: args are grid points and pixel format (1 RGB, 3 xRGB).
void BM_CmTranslate(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const int format = static_cast<int>(state.range(1));
    // xRGB pixels occupy 4 bytes and RGB pixels 3; a wrong size here would shift the start of
    // every row but the first.
    run_rows(state, cm_for(points, format), input_for(format), format == 3 ? 4 : 3);
}
BENCHMARK(BM_CmTranslate)->ArgNames({"points", "format"})->Args({17, 1})->Args({17, 3})->Args({32, 1})->Args({32, 3});

// The internal routines called directly: arg 0 the straightforward reference,
// arg 1 the tabulated fast path.
void BM_CmTranslateRoutine(benchmark::State& state) {
    const int points = static_cast<int>(state.range(0));
    const bool fast = state.range(1) != 0;
    CmObject* cm = cm_for(points, 1);
    const kavrin::PixelLayout layout{3, 0, 1, 2};
    const Bytes& src = bench::image_rgb();
    Bytes dst(static_cast<std::size_t>(kWidth) * 4);
    std::uint32_t y = 0;
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < 64; ++row, y = (y + 1) % kHeight) {
            const std::uint8_t* s = &src[static_cast<std::size_t>(y) * kWidth * 3];
            // The choice is made once a row, not once a pixel, and both routines get the same
            // arguments, so the difference in time comes from the routines themselves.
            if (fast)
                kavrin::tetra_run_fast(*cm->lut, layout, static_cast<std::int32_t>(kWidth), s, dst.data());
            else
                kavrin::tetra_run(*cm->lut, layout, static_cast<std::int32_t>(kWidth), s, dst.data());
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * kWidth);
}
BENCHMARK(BM_CmTranslateRoutine)->ArgNames({"points", "fast"})->Args({17, 0})->Args({17, 1})->Args({32, 0})->Args({32, 1});

// What an object runs at each SIMD level (0 scalar, 1 SSE4, 2 AVX2, 3
// AVX-512): the cell-table routine where the level has one and the table
// suits it (at AVX-512 the byte-permute one where the processor has it;
// its tables built once, as the object does), else the per-run routine;
// levels the processor lacks are skipped.  Level 2 is what an AVX2-only
// processor runs, against the AVX2 peer in the same process.
void translate_at_level(benchmark::State& state, int format) {
    const int points = static_cast<int>(state.range(0));
    const auto level = static_cast<kavrin::SimdLevel>(state.range(1));
    if (!kavrin::simd_supported(level)) return state.SkipWithError("level not supported here");
    const kavrin::TetraRun run = kavrin::tetra_run_for(level);
    CmObject* cm = cm_for(points, format);
    kavrin::CellTables cells;
    kavrin::build_cell_tables(*cm->lut, cells);
    const kavrin::CellRun cellRun = kavrin::cell_run_at(level, cells);
    const bool byCells = cellRun != nullptr;
    const kavrin::PixelLayout layout =
        format == 3 ? kavrin::PixelLayout{4, 1, 2, 3} : kavrin::PixelLayout{3, 0, 1, 2};
    const std::size_t srcBytes = static_cast<std::size_t>(layout.pixelBytes);
    const Bytes& src = input_for(format);
    Bytes dst(static_cast<std::size_t>(kWidth) * 4);
    std::uint32_t y = 0;
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < 64; ++row, y = (y + 1) % kHeight) {
            const std::uint8_t* line = &src[static_cast<std::size_t>(y) * kWidth * srcBytes];
            if (byCells)
                cellRun(*cm->lut, cells, layout, static_cast<std::int32_t>(kWidth), line, dst.data());
            else
                run(*cm->lut, layout, static_cast<std::int32_t>(kWidth), line, dst.data());
        }
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * kWidth);
}

// RGB input
void BM_CmTranslateLevel(benchmark::State& state) { translate_at_level(state, 1); }
BENCHMARK(BM_CmTranslateLevel)->ArgNames({"points", "level"})->ArgsProduct({{17, 32}, {0, 1, 2, 3}});

// xRGB input
void BM_CmTranslateLevelXrgb(benchmark::State& state) { translate_at_level(state, 3); }
BENCHMARK(BM_CmTranslateLevelXrgb)->ArgNames({"points", "level"})->ArgsProduct({{17, 32}, {2, 3}});

// LittleCMS: a device link whose A2B0 pipeline is one CLUT stage holding the
// same grid points (8-bit values widened to 16 bits), default flags.
cmsHTRANSFORM lcms_transform(int gridPoints) {
    // The grid comes from the cached RGB object, so both sides of the comparison interpolate
    // between the same points.
    const CmLut& lut = *cm_for(gridPoints, 1)->lut;
    const std::size_t n = static_cast<std::size_t>(lut.gridSize0);
    // gridSize0 serves for all three axes, so the grid is taken to be a cube. With n = 17 that is
    // 4913 nodes of 4 inks, 19652 entries.
    std::vector<cmsUInt16Number> table(n * n * n * 4);
    // Multiplying by 257 maps 0..255 exactly onto 0..65535: 255 becomes 65535 and 128 becomes
    // 32896. The order of the entries is kept.
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = static_cast<cmsUInt16Number>(lut.data[i] * 257);
    cmsContext ctx = nullptr;
    cmsStage* clut = cmsStageAllocCLut16bit(ctx, static_cast<cmsUInt32Number>(n), 3, 4, table.data());
    cmsPipeline* pipe = cmsPipelineAlloc(ctx, 3, 4);
    // A successful insert gives the stage to the pipeline, so it is not freed separately.
    if (clut == nullptr || pipe == nullptr || !cmsPipelineInsertStage(pipe, cmsAT_BEGIN, clut))
        bench::fail("LittleCMS pipeline not built");
    cmsHPROFILE link = cmsCreateProfilePlaceholder(ctx);
    cmsSetProfileVersion(link, 4.3);
    // A device link holds the whole conversion in one profile: the colour space field names the
    // input and the PCS field the output. That is why the transform below gets no output profile.
    cmsSetDeviceClass(link, cmsSigLinkClass);
    cmsSetColorSpace(link, cmsSigRgbData);
    cmsSetPCS(link, cmsSigCmykData);
    cmsSetHeaderRenderingIntent(link, INTENT_PERCEPTUAL);
    if (!cmsWriteTag(link, cmsSigAToB0Tag, pipe)) bench::fail("LittleCMS link not written");
    // Writing the tag stored a duplicate of the pipeline, so this one can go.
    cmsPipelineFree(pipe);
    cmsHTRANSFORM t = cmsCreateTransform(link, TYPE_RGB_8, nullptr, TYPE_CMYK_8, INTENT_PERCEPTUAL, 0);
    // The transform does not depend on the profile once it has been created.
    cmsCloseProfile(link);
    if (t == nullptr) bench::fail("LittleCMS transform not created");
    return t;
}

void BM_LcmsTranslate(benchmark::State& state) {
    // Cached for the run like the objects of cm_for, with 32 points in slot 1, so building the
    // link is not timed.
    static cmsHTRANSFORM transforms[2] = {};
    const int points = static_cast<int>(state.range(0));
    cmsHTRANSFORM& t = transforms[points == 32 ? 1 : 0];
    if (t == nullptr) t = lcms_transform(points);
    const Bytes& src = bench::image_rgb();
    Bytes dst(static_cast<std::size_t>(kWidth) * 4);
    std::uint32_t y = 0;
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < 64; ++row, y = (y + 1) % kHeight)
            cmsDoTransform(t, &src[static_cast<std::size_t>(y) * kWidth * 3], dst.data(), kWidth);
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()) * 64 * kWidth);
}
BENCHMARK(BM_LcmsTranslate)->ArgNames({"points"})->Arg(17)->Arg(32);

}  // namespace
