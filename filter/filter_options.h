// The job's choices, from the job options or the PPD's defaults.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "kavrin32.h"
#include "raster_out.h"
#include "setups.h"

namespace kavrin::filter {

// The value of an option; none if it is not set.
using OptionLookup = std::function<std::optional<std::string>(const std::string& name)>;

struct FilterOptions {
    // The halftone kind: the job's option, else the page header's
    // cupsInteger[0] - 1 (what the PPD's code sets), else defaultKind.
    int kind = -1;
    int defaultKind = driver::kDefaultKind;
    ColorSettings color{};
    raster::PlaneOrder order = raster::PlaneOrder::chunked;
    unsigned threads = 1;
};

// Reads the Kavrin* options from the job's options, or where the job has
// none from the PPD's defaults; a message naming the option and its value
// when one is not a choice the driver has.
std::optional<std::string> read_options(const OptionLookup& job, const OptionLookup& defaults,
                                        FilterOptions& out);

}  // namespace kavrin::filter
