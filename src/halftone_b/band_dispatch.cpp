// The engine B band call: checks the band against the object and hands it to
// the kernel the object chose when it became ready.
#include "engine_b.h"
#include "kernels.h"

namespace kavrin {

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
    return o.kernel(o, band);
}

}  // namespace kavrin
