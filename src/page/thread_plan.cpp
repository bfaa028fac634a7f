#include "thread_plan.h"

#include <algorithm>

namespace kavrin::page {

ThreadPlan thread_plan(const JobSettings& s) {
    const unsigned threads = std::max(1u, s.threads);
    // engine A carries nothing from line to line (nor from page to page): an
    // object per thread, stripes in any order, objects kept for the next
    // page; engine B's error lines need one new object for the page, whose
    // one worker takes the stripes in line order
    const bool engineA = s.kind == 2;
    if (threads == 1) return {false, 1, engineA};
    if (engineA) return {true, threads, true};
    return {true, 1, false};
}

}  // namespace kavrin::page
