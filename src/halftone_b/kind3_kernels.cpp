// Placeholder kernels until their implementation lands.
#include "kernels.h"

namespace kavrin {

ResultCode kind3_color_one_channel(EngineBObject&, const BandArgs&) { return RC_FAILED; }

ResultCode kind3_color_dither(EngineBObject&, const BandArgs&) { return RC_FAILED; }

}  // namespace kavrin
