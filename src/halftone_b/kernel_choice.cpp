// The band kernel of an engine B object, chosen once when its last resource
// is accepted: by kind, colour mode and resolution, then the fast twin where
// there is one.  A faster variant is one more branch here.
#include "base/build_options.h"
#include "color_error_diffusion_simd.h"
#include "kernels.h"
#include "kind3_fast.h"

namespace kavrin {

BandKernel choose_kernel(const HalftoneParams& p) {
    const bool colour = p.colorMode != 0;
    if (p.kind == 3) {
        if (!colour) return mono_ordered_dither;
        if (p.variant != 0 && p.variant != 2) return kind3_color_dither;
        return kPlainKernels ? kind3_color_one_channel : kind3_one_channel_simd_for(simd_best());
    }
    if (p.kind == 0) return colour ? kind0_color : mono_ordered_dither;
    if (p.xResolution == 1440 && p.yResolution == 720) {
        if (!colour) return mono_error_diffusion_wide;
        return kPlainKernels ? color_error_diffusion_1440 : color_error_diffusion_simd_for(simd_best(), true);
    }
    if (!colour) return mono_error_diffusion_standard;
    return kPlainKernels ? color_error_diffusion : color_error_diffusion_simd_for(simd_best(), false);
}

// The same choice among the kernels that carry error from line to line.
WaveKernel choose_wave_kernel(const HalftoneParams& p) {
    const bool colour = p.colorMode != 0;
    if (p.kind == 3) {
        if (!colour || (p.variant != 0 && p.variant != 2)) return nullptr;
        return kPlainKernels ? kind3_color_one_channel_wave : kind3_one_channel_simd_wave_for(simd_best());
    }
    if (p.kind == 0) return nullptr;
    if (p.xResolution == 1440 && p.yResolution == 720) {
        if (!colour) return mono_error_diffusion_wide_wave;
        return kPlainKernels ? color_error_diffusion_1440_wave : color_error_diffusion_simd_wave_for(simd_best(), true);
    }
    if (!colour) return mono_error_diffusion_standard_wave;
    return kPlainKernels ? color_error_diffusion_wave : color_error_diffusion_simd_wave_for(simd_best(), false);
}

}  // namespace kavrin
