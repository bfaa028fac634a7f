// A line of a wavefront: its bands checked and bookkept in raster order,
// then diffused behind the line before.
#include "wave_lines.h"

#include "engine_b.h"

namespace kavrin {

namespace {

// What engine_b_band refuses before its kernel runs.
ResultCode check_band(const EngineBObject& o, const BandArgs& band) {
    if (static_cast<std::uint64_t>(band.start) + band.count > o.params.lineWidth) return RC_BAND_OUT_OF_RANGE;
    if (band.bandFlags != 0) return RC_BAD_FLAGS;
    if (o.state != EngineBState::kReady || o.waveKernel == nullptr) return RC_NOT_EXPECTED;
    if (band.bitOffset < 0 || band.bitOffset > 7) return RC_BAD_PARAMETER;
    if (band.count > 0 && band.src == nullptr) return RC_FAILED;
    if ((band.count > 0 || band.bitOffset > 0) && band.planes == nullptr) return RC_FAILED;
    // the monochrome kernels' own refusal, made here so that a run never
    // stops half way through a line
    if (o.params.colorMode == 0 && band.extraBuffer != nullptr) return RC_UNEXPECTED_BUFFER;
    return RC_OK;
}

}  // namespace

bool engine_b_carries_error(HalftoneObject* object) {
    const EngineBObject& o = as_engine_b(object);
    return o.state == EngineBState::kReady && o.waveKernel != nullptr;
}

ResultCode engine_b_plan_line(HalftoneObject* object, const BandArgs* bands, std::size_t count,
                              BandWave* waves) {
    EngineBObject& o = as_engine_b(object);
    for (std::size_t i = 0; i < count; ++i)
        if (const ResultCode rc = check_band(o, bands[i]); rc != RC_OK) return rc;
    for (std::size_t i = 0; i < count; ++i) {
        const BandArgs& b = bands[i];
        ColumnRange clear{0, 0};
        if (keeps_bookkeeping(o.params))
            clear = error_line_stale_columns(o, b.line, b.start, b.start + b.count);
        else
            o.lastLine = b.line;
        waves[i].clearFrom = clear.from;
        waves[i].clearTo = clear.to;
    }
    return RC_OK;
}

ResultCode engine_b_run_line(HalftoneObject* object, const BandArgs* bands, std::size_t count,
                             const BandWave* waves) {
    EngineBObject& o = as_engine_b(object);
    for (std::size_t i = 0; i < count; ++i)
        if (const ResultCode rc = o.waveKernel(o, bands[i], &waves[i]); rc != RC_OK) return rc;
    return RC_OK;
}

}  // namespace kavrin
