// What a page printer holds: its halftone objects and either the buffers
// of one line or the pipeline of several threads.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "kavrin_page.hpp"
#include "line_halftoner.h"
#include "line_pipeline.h"
#include "stripe_pipeline.h"
#include "worker_crew.h"

namespace kavrin {

// What a job keeps from page to page: the halftone objects engine A's pages
// hand back (those of one page width, made with the job's settings), the
// stripes' memory and their threads.
struct HalftonePool {
    std::uint32_t width = 0;
    std::vector<Halftone> objects;
    page::StripeMemory stripes;
    page::WorkerCrew crew;  // last: its threads end before what they used goes
};

struct PagePrinter::Impl {
    JobSettings settings;
    std::uint32_t width = 0, height = 0, next = 0;
    std::size_t lineBytes = 0;  // write_line's samples: asked for at every line
    PlaneSink sink;
    std::vector<Halftone> objects;  // one, or one per engine A thread
    std::shared_ptr<HalftonePool> pool;  // the job's; engine A's finished pages return their objects
    // one thread
    std::optional<page::LineHalftoner> halftoner;
    std::vector<std::uint8_t> packed, rows;
    // several
    std::unique_ptr<page::LinePipeline> pipeline;  // declared after objects: stops first
    std::optional<JobError> failed;
    bool finished = false;
};

}  // namespace kavrin
