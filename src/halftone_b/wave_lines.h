// Lines of one engine B object on several threads at once, as a wavefront.
// The module starts no thread and takes no lock: the caller runs the lines
// on its own threads and holds each behind the line before through the
// hooks of its BandWave (kernels.h).  The bytes and the error cells are
// those of the same bands sent one after the other through HalftoneThk.
//
// Not an entry point of the shared library: the page printer is built with
// the library's objects and calls this directly.
#pragma once

#include <cstddef>

#include "kernels.h"

namespace kavrin {

// Whether the object's bands carry error from line to line: then its lines
// go through plan and run below.  Bands of the other kernels read no error
// line, so any object of the same set-up gives their bytes.
bool engine_b_carries_error(HalftoneObject* object);

// Checks each band of one line as HalftoneThk does (nothing is recorded
// when one fails) and makes the bookkeeping's decision for it into waves[i];
// the hooks are left as they are.  Lines are planned one at a time, in
// raster order; a plan may overlap runs of the lines before it.
ResultCode engine_b_plan_line(HalftoneObject* object, const BandArgs* bands, std::size_t count,
                              BandWave* waves);

// Runs the planned bands of one line in order.  Runs of different lines of
// one object may overlap, each held behind the line before by its hooks;
// a line's own hooks must be able to wait for the line before to finish.
ResultCode engine_b_run_line(HalftoneObject* object, const BandArgs* bands, std::size_t count,
                             const BandWave* waves);

}  // namespace kavrin
