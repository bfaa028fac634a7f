// A page on several threads: the caller packs lines into stripes, halftone
// workers (one halftone object each) turn stripes into plane rows, and one
// sink thread hands the rows on in line order.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "line_halftoner.h"
#include "line_pipeline.h"

namespace kavrin::page {

class StripePipeline : public LinePipeline {
public:
    // One worker per object.  A single worker takes the stripes in order,
    // as engine B's error lines need.
    StripePipeline(const JobSettings& settings, std::uint32_t width, std::vector<Halftone>& objects,
                   PlaneSink sink, std::uint32_t stripeLines);
    ~StripePipeline();  // drops what has not reached the sink
    StripePipeline(const StripePipeline&) = delete;
    StripePipeline& operator=(const StripePipeline&) = delete;

    // Room for the packed pixels of the next line (waits for a free stripe);
    // empty once a worker has failed.
    std::span<std::uint8_t> next_line();
    // Hands the line filled in last on.
    void commit_line();
    // Waits for every line to reach the sink; the first failure, if any.
    JobResult<void> finish();

private:
    struct Stripe {
        std::uint32_t first = 0, lines = 0;
        std::vector<std::uint8_t> packed, rows;
    };
    void work(std::size_t object);
    void deliver();
    void stop();

    JobSettings settings_;
    std::uint32_t width_, stripeLines_;
    std::size_t packedLine_, rowsBytes_;
    std::vector<Halftone>& objects_;
    PlaneSink sink_;

    std::mutex mutex_;
    std::condition_variable freed_, queued_, done_;
    std::vector<Stripe> stripes_;
    std::deque<Stripe*> free_, todo_;
    std::map<std::uint32_t, Stripe*> finished_;  // by first line
    Stripe* filling_ = nullptr;
    std::uint32_t committed_ = 0, delivered_ = 0;
    bool closing_ = false, stopped_ = false;
    std::optional<JobError> error_;
    std::vector<std::thread> threads_;
};

}  // namespace kavrin::page
