#include "thread_plan.h"

#include <algorithm>

namespace kavrin::page {

ThreadPlan thread_plan(const JobSettings& s) {
    const unsigned threads = std::max(1u, s.threads);
    if (threads == 1) return {false, 1};
    // engine A carries nothing from line to line: an object per thread,
    // stripes in any order; engine B's error lines need one object for the
    // page, whose one worker takes the stripes in line order
    if (s.kind == 2) return {true, threads};
    return {true, 1};
}

}  // namespace kavrin::page
