// The pages of an 8-bit CUPS or PWG raster stream fed through the driver's
// raster callbacks, a page counted once it was written whole.
#pragma once

#include <functional>
#include <string>

#include <cups/raster.h>
#include <pappl/pappl.h>

namespace kavrin::app {

// The message for a page cut short: its number, the lines that came, its height.
using ShortPage = std::function<std::string(unsigned page, unsigned lines, unsigned height)>;

// Reads pages until the stream ends; `page` counts pages across calls.
// False (with the job's message set) when a page could not be printed.
bool feed_raster_pages(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                       cups_raster_t* ras, unsigned& page, const ShortPage& cutShort);

}  // namespace kavrin::app
