// How a page uses the job's threads, by engine: the one place that chooses
// how many halftone objects a page makes and whether the stripe pipeline
// runs it.  A new way for an engine to share a page out starts here.
#pragma once

#include "kavrin_page.hpp"

namespace kavrin::page {

struct ThreadPlan {
    bool pipelined;    // false: every line is halftoned in write_line on the caller's thread
    bool wave;         // engine B's error lines: one object, lines in a wavefront on every thread
    unsigned objects;  // halftone objects of the page: one a stripe worker, or the wave's one
    bool reusable;     // the objects carry nothing from page to page: the job keeps them
};

ThreadPlan thread_plan(const JobSettings& settings);

}  // namespace kavrin::page
