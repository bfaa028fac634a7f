// One-dimensional luminance sharpening along a run of adjusted pixels.
#pragma once

#include <cstdint>

#include "preview/preview_object.h"

namespace kavrin {

// Sharpens count pixels of the object's layout in place.  luma is a working
// buffer of count bytes; it receives the luminance of every pixel before any
// pixel changes, and every decision reads only those luminances.
void sharpen_run(const PreviewObject& object, std::uint32_t count, std::uint8_t* pixels,
                 std::uint8_t* luma);

}  // namespace kavrin
