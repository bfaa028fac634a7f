// The simulated print: the dots of the ink planes composited as cyan,
// magenta, yellow and black ink on white paper and area-averaged (in linear
// light) down to a viewable size.  Each dot position shows the colour of its
// combination of inks as the built-in profile prints those solids; a dot
// spreads a little into its neighbouring cells, as ink-jet dots do.
#pragma once

#include "image.h"
#include "print_job.h"

namespace kavrin::tool {

RgbImage simulate_print(const PrintResult& print, int width, int height);

}  // namespace kavrin::tool
