// Placeholder kernels until their implementation lands.
#include "kernels.h"

namespace kavrin {

ResultCode kind0_color(EngineBObject&, const BandArgs&) { return RC_FAILED; }

ResultCode mono_ordered_dither(EngineBObject&, const BandArgs&) { return RC_FAILED; }

}  // namespace kavrin
