// The 8-bit pages PAPPL hands the raster callbacks: sRGB or grey at the
// printer's own settings, or a PWG raster client's page in its own colour
// space and resolution.  Checked by the driver's one header check, with the
// driver's bounds, and each line turned into what the chain takes (RGB for
// colour jobs, grey for monochrome ones).
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include <cups/raster.h>

#include "input_line.h"
#include "raster_check.h"

namespace kavrin::app {

using driver::convert_line;
using driver::InputPage;
using driver::Samples;

// The page, or a message saying why it cannot be printed.
std::optional<InputPage> check_input_page(const cups_page_header2_t& h, std::string& error);

}  // namespace kavrin::app
