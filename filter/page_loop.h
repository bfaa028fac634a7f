// The filter's job: read CUPS raster pages, check each header, print each
// page through the page printer and hand the finished page on.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstddef>
#include <functional>
#include <string>

#include "filter_options.h"
#include "kavrin_page.hpp"
#include "page_writer.h"
#include "raster_check.h"
#include "raster_reader.h"

namespace kavrin::filter {

// Fills buffer with up to length bytes of input; 0 at its end, -1 on error.
using ReadInput = driver::ReadBytes;

struct LoopConfig {
    FilterOptions options;
    ResourceFetch fetch;
    driver::RasterLimits limits;
    // A failed step of the chain in the user's words (the driver's, naming
    // the resource file); its own describe() when unset.
    std::function<std::string(const JobError&, const JobSettings&)> explain;
};

struct LoopOutcome {
    int pages = 0;         // pages handed on
    bool failed = false;   // an ERROR: line was given
    bool cancelled = false;
};

// Pages end up in put(page, number), compressed, in page order (false:
// stop, the output failed).  A page that cannot be printed in full is never
// handed on, and a stream that does not end cleanly after its last page is
// a failure.  cancel, when
// set, ends the job before the next line: the page in progress is dropped.
LoopOutcome run_pages(const ReadInput& read, const std::function<bool(raster::EncodedPage, int)>& put,
                      const LoopConfig& config, const Messages& messages,
                      const volatile std::sig_atomic_t* cancel);

}  // namespace kavrin::filter
