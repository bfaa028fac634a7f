// A line of an input page as the print chain takes it: 3 bytes a dot (RGB)
// for colour jobs, 1 byte (grey, 0 black) for monochrome ones.  Grey pages
// on colour jobs print as composite grey, colour pages on monochrome jobs
// as their luma, K pages as the grey they stand for.
#pragma once

#include <cstdint>

#include "raster_check.h"

namespace kavrin::driver {

// `in` holds a line of the page (cupsBytesPerLine bytes), `out`
// page.width * (mono ? 1 : 3) bytes.
void convert_line(const InputPage& page, bool mono, const std::uint8_t* in, std::uint8_t* out);

}  // namespace kavrin::driver
