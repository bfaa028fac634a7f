// The engine B band call: checks the band against the object and hands it to
// the kernel for the object's kind, colour mode and resolution.
#include "engine_b.h"
#include "color_error_diffusion_fast.h"
#include "kernels.h"

namespace kavrin {

namespace {

BandKernel choose_kernel(const HalftoneParams& p) {
    const bool colour = p.colorMode != 0;
    if (p.kind == 3) {
        if (!colour) return mono_ordered_dither;
        return p.variant == 0 || p.variant == 2 ? kind3_color_one_channel : kind3_color_dither;
    }
    if (p.kind == 0) return colour ? kind0_color : mono_ordered_dither;
    if (p.xResolution == 1440 && p.yResolution == 720)
        return colour ? color_error_diffusion_1440_fast : mono_error_diffusion_wide;
    return colour ? color_error_diffusion_fast : mono_error_diffusion_standard;
}

}  // namespace

ResultCode engine_b_band(HalftoneObject* object, const BandArgs& band) {
    EngineBObject& o = as_engine_b(object);
    // Summed in 64 bits: a start near 2^32 must not wrap back into range.
    if (static_cast<std::uint64_t>(band.start) + band.count > o.params.lineWidth)
        return RC_BAND_OUT_OF_RANGE;
    if (band.argument10 != 0) return RC_BAD_FLAGS;
    if (o.state != EngineBState::kReady) return RC_NOT_EXPECTED;
    if (band.bitOffset < 0 || band.bitOffset > 7) return RC_BAD_PARAMETER;
    // Input is read for every dot; the first output byte is rewritten as
    // soon as there is a dot or a bit to keep.
    if (band.count > 0 && band.src == nullptr) return RC_FAILED;
    if ((band.count > 0 || band.bitOffset > 0) && band.planes == nullptr) return RC_FAILED;
    return choose_kernel(o.params)(o, band);
}

}  // namespace kavrin
