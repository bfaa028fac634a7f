// Colour-matching family: the CmObject, its two-step resource protocol, the
// lookup table and translation through it.
#pragma once

#include <cstdint>

#include "base/byte_span.h"
#include "kavrin32.h"

namespace kavrin {

ResultCode cm_create(const ColorSettings& settings, const HalftoneParams& params, void* reserved,
                     std::int32_t* firstResource, CmObject** out);

// Takes the resource asked for by the previous call.  Unsized callers pass
// a span of kUnbounded bytes.
ResultCode cm_set_resource(CmObject* object, ByteSpan resource, std::int32_t* nextResource);

ResultCode cm_translate(const CmObject* object, std::int32_t count, const std::uint8_t* src,
                        std::uint8_t* dst);

CmLut* cm_get_lut(CmObject* object);

ResultCode cm_delete(CmObject* object);

}  // namespace kavrin
