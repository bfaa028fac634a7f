// Placeholder kernels until their implementation lands.
#include "kernels.h"

namespace kavrin {

ResultCode mono_error_diffusion_standard(EngineBObject&, const BandArgs&) { return RC_FAILED; }

ResultCode mono_error_diffusion_wide(EngineBObject&, const BandArgs&) { return RC_FAILED; }

}  // namespace kavrin
