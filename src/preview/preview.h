// Preview family: adjustment of RGB runs by tone curve, channel tables,
// saturation and optional luminance sharpening.
#pragma once

#include <cstdint>

#include "kavrin32.h"

namespace kavrin {

// Validates and builds a preview object; *out is written only on success.
ResultCode preview_create(const ColorSettings& settings, const PreviewOptions& options,
                          std::int32_t pixelType, PreviewObject** out);

// Translates count pixels; src and dst may be the same run.  Reads the
// object only, so several threads may translate with one object at once.
ResultCode preview_translate(const PreviewObject* object, std::uint32_t count,
                             const std::uint8_t* src, std::uint8_t* dst);

ResultCode preview_delete(PreviewObject* object);

}  // namespace kavrin
