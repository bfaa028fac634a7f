// The job's choices, from the job options or the PPD's defaults.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kavrin32.h"
#include "raster_out.h"

namespace kavrin::filter {

// The value of a job option, or of the PPD's default for it; none if neither.
using OptionLookup = std::function<std::optional<std::string>(const std::string& name)>;

struct FilterOptions {
    int kind = -1;                 // -1: the page header's cupsInteger[0] - 1, else 1
    ColorSettings color{};
    raster::PlaneOrder order = raster::PlaneOrder::chunked;
    unsigned threads = 1;
};

// Reads the Kavrin* options; a message naming the option and its value
// when one is not a choice the driver has.
std::optional<std::string> read_options(const OptionLookup& lookup, FilterOptions& out);

}  // namespace kavrin::filter
