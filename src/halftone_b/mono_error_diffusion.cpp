// Single-channel error diffusion of monochrome bands: one grey byte per dot
// (or per two dots), one error line, one output plane.  The standard kernel
// spreads with the standard spread, the 1440 x 720 kernel with the wide one;
// everything else is shared.
#include <algorithm>

#include "kernels.h"
#include "wide_spread.h"

namespace kavrin {

namespace {

// The spread of one monochrome dot; returns the new carry.
using MonoSpread = std::int32_t (*)(std::int16_t* line, std::uint32_t x, std::int32_t e,
                                    std::int32_t level, bool dot, std::int32_t carry, bool flag,
                                    const std::int32_t limits[4]);

// The standard spread with the last limit one lower under the spread flag.
std::int32_t mono_standard_spread(std::int16_t* line, std::uint32_t x, std::int32_t e,
                                  std::int32_t level, bool dot, std::int32_t carry, bool flag,
                                  const std::int32_t limits[4]) {
    return standard_spread(line, x, e, level, dot, carry, flag, true, limits);
}

ResultCode mono_error_diffusion_band(EngineBObject& o, const BandArgs& band, MonoSpread spread,
                                     const BandWave* wave) {
    if (band.extraBuffer != nullptr) return RC_UNEXPECTED_BUFFER;

    std::int16_t* line = error_line(o, 0);
    band_bookkeeping(o, wave, &line, 1, band);
    const WaveGate gate(wave);
    const std::uint32_t end = band.start + band.count;

    const MatrixRow row = matrix_row(o, band.line);
    const std::int16_t* levels = gray_levels(o);
    const std::int16_t* threshold = ed_threshold(o);
    const std::int16_t* dotValue = dot_value(o);
    const std::int32_t ratio = o.params.inputRatio;

    PlaneWriter out(band.planes, band.planeStride, band.bitOffset, 1);

    const std::uint8_t* in = band.src;
    std::int32_t level = 0;
    std::int32_t carry = 0;
    for (std::uint32_t i = 0; i < band.count; ++i) {
        const std::uint32_t x = band.start + i;
        gate.step(i, x, end);
        if (ratio == 1) {
            // One byte covers this dot and the next.
            if ((i & 1) == 0) level = levels[*in++];
        } else if (ratio == -1) {
            level = levels[std::max(in[0], in[1])];
            in += 2;
        } else {
            level = levels[*in++];
        }

        std::int16_t& cell = line[x];
        if (level == 0) {  // the error owed to this column is dropped
            cell = 0;
            carry = 0;
            out.advance();
            continue;
        }

        const std::int32_t m = row.at(x);
        const std::int32_t offset = threshold_offset(matrix_noise(m));
        const bool flag = (m & 1) == 0;

        std::int32_t value = level + (cell >> 5);
        cell = 0;
        const bool dot = value >= threshold[level] + offset;
        if (dot) value -= dotValue[level];
        carry = spread(line, x, value, level, dot, carry, flag, o.spreadLimit);

        if (dot) out.dot(0);
        out.advance();
    }
    gate.after(end);
    out.finish();
    return RC_OK;
}

}  // namespace

ResultCode mono_error_diffusion_standard(EngineBObject& o, const BandArgs& band) {
    return mono_error_diffusion_band(o, band, mono_standard_spread, nullptr);
}

ResultCode mono_error_diffusion_wide(EngineBObject& o, const BandArgs& band) {
    return mono_error_diffusion_band(o, band, wide_spread, nullptr);
}

ResultCode mono_error_diffusion_standard_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave) {
    return mono_error_diffusion_band(o, band, mono_standard_spread, wave);
}

ResultCode mono_error_diffusion_wide_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave) {
    return mono_error_diffusion_band(o, band, wide_spread, wave);
}

}  // namespace kavrin
