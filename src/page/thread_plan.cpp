#include "thread_plan.h"

#include <algorithm>

#include "wave_pipeline.h"

namespace kavrin::page {

ThreadPlan thread_plan(const JobSettings& s) {
    const unsigned threads = std::max(1u, s.threads);
    // engine A carries nothing from line to line (nor from page to page): an
    // object per thread, stripes in any order, objects kept for the next
    // page; engine B's error-diffusing kernels need one new object for the
    // page, halftoned as a wavefront; its other kernels (kind 0, kind 3's
    // all-dither variants, monochrome dither) read nothing a line leaves
    // behind: an object a thread on stripes
    const bool engineA = s.kind == 2;
    if (threads == 1) return {false, false, 1, engineA};
    if (engineA) return {true, false, threads, true};
    if (halftone_objects(s, threads) == 1) return {true, true, 1, false};
    return {true, false, threads, false};
}

}  // namespace kavrin::page
