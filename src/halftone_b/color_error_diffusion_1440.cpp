// Placeholder kernels until their implementation lands.
#include "kernels.h"

namespace kavrin {

ResultCode color_error_diffusion_1440(EngineBObject&, const BandArgs&) { return RC_FAILED; }

}  // namespace kavrin
