// Halftone engine B (kinds 0, 1 and 3): error diffusion and ordered dither.
#pragma once

#include <cstdint>

#include "halftone/band_args.h"
#include "base/byte_span.h"
#include "kavrin32.h"

namespace kavrin {

ResultCode engine_b_create(const HalftoneParams& params, CmLut* lut, void* reserved,
                           std::int32_t* firstResource, HalftoneObject** out);
ResultCode engine_b_set_resource(HalftoneObject* object, ByteSpan resource,
                                 std::int32_t* nextResource);
ResultCode engine_b_band(HalftoneObject* object, const BandArgs& band);
ResultCode engine_b_delete(HalftoneObject* object);

}  // namespace kavrin
