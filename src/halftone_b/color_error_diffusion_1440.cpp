// Colour error diffusion at 1440 x 720: the colour error-diffusion band with
// the wide spread for channels 0, 1 and 3.
#include "kernels.h"
#include "wide_spread.h"

namespace kavrin {

namespace {

// The wide spread never lowers the last limit, so all three channels choose
// their classes alike.
std::int32_t wide_channel_spread(std::int16_t* line, std::uint32_t x, std::int32_t e,
                                 std::int32_t level, bool dot, std::int32_t carry, bool flag,
                                 bool /*loweredLimit*/, const std::int32_t limits[4]) {
    return wide_spread(line, x, e, level, dot, carry, flag, limits);
}

}  // namespace

ResultCode color_error_diffusion_1440(EngineBObject& o, const BandArgs& band) {
    return color_error_diffusion_with(o, band, wide_channel_spread);
}

ResultCode color_error_diffusion_1440_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave) {
    return color_error_diffusion_with(o, band, wide_channel_spread, wave);
}

}  // namespace kavrin
