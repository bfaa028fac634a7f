// Temporary: core pieces not written yet.
#include "engine_b.h"
#include "kernels.h"

namespace kavrin {

// Placeholder bodies that let callers link: those with a result code report RC_FAILED, and the
// others do nothing or return 0. Creation writes neither output, so the caller's variables keep
// their values. Several definitions match those in engine_b_object.cpp, so one program can link
// only one of the two.
ResultCode engine_b_create(const HalftoneParams&, CmLut*, void*, std::int32_t*, HalftoneObject**) {
    return RC_FAILED;
}
ResultCode engine_b_set_resource(HalftoneObject*, ByteSpan, std::int32_t*) { return RC_FAILED; }
ResultCode engine_b_band(HalftoneObject*, const BandArgs&) { return RC_FAILED; }
ResultCode engine_b_delete(HalftoneObject*) { return RC_FAILED; }
ResultCode color_error_diffusion(EngineBObject&, const BandArgs&) { return RC_FAILED; }
ResultCode color_error_diffusion_with(EngineBObject&, const BandArgs&, ChannelSpread) {
    return RC_FAILED;
}
// Returns nothing, so a caller cannot tell that the error lines were left untouched.
void error_line_bookkeeping(EngineBObject&, std::int16_t* const*, int, std::uint32_t,
                            std::uint32_t, std::uint32_t) {}
std::int32_t standard_spread(std::int16_t*, std::uint32_t, std::int32_t, std::int32_t, bool,
                             std::int32_t, bool, bool, const std::int32_t[4]) {
    return 0;
}
ResultCode allocate_slot(EngineBObject&, int, std::uint32_t, bool) { return RC_FAILED; }
void view_slot(EngineBObject&, int, void*, std::uint32_t) {}
ResultCode release_buffers(EngineBObject&) { return RC_FAILED; }

}  // namespace kavrin
