// Halftone engine A (kind 2): dithered 25-point conversion and threshold
// halftone functions.
//
// Its refusals and their codes: docs/errors.md.
#pragma once

#include <cstdint>

#include "base/byte_span.h"
#include "halftone/band_args.h"
#include "kavrin32.h"

namespace kavrin {

ResultCode engine_a_create(const HalftoneParams& params, CmLut* lut, void* reserved,
                           std::int32_t* firstResource, HalftoneObject** out);
ResultCode engine_a_set_resource(HalftoneObject* object, ByteSpan resource,
                                 std::int32_t* nextResource);
ResultCode engine_a_band(HalftoneObject* object, const BandArgs& band);
ResultCode engine_a_delete(HalftoneObject* object);

}  // namespace kavrin
