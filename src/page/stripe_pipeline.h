// A page on several threads: the caller copies lines into stripes, halftone
// workers (one halftone object each) pack and halftone whole stripes, and
// one sink thread hands the rows on in line order.  The caller's share is a
// copy and a lock a stripe, so the workers, not the caller, set the pace.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "line_halftoner.h"
#include "line_pipeline.h"
#include "worker_crew.h"

namespace kavrin::page {

// The stripes' memory, kept by the job from page to page: megabytes made
// afresh for every page cost a page fault at every first touch.
struct StripeMemory {
    std::size_t samples = 0, rows = 0;                    // bytes of a stripe's two blocks
    std::vector<std::unique_ptr<std::uint8_t[]>> blocks;  // samples, rows, samples, rows, ...
};

class StripePipeline : public LinePipeline {
public:
    // One worker per object, and the sink, on the crew's threads.  A single
    // worker takes the stripes in order, as engine B's error lines need.
    // The stripes come from memory where it holds blocks of their sizes, and
    // go back to it when the pipeline ends.
    StripePipeline(const JobSettings& settings, std::uint32_t width, std::vector<Halftone>& objects,
                   PlaneSink sink, std::uint32_t stripeLines, StripeMemory& memory, WorkerCrew& crew);
    ~StripePipeline();  // drops what has not reached the sink
    StripePipeline(const StripePipeline&) = delete;
    StripePipeline& operator=(const StripePipeline&) = delete;

    // Room for the samples of the next line (waits for a free stripe);
    // empty once a worker has failed.
    std::span<std::uint8_t> next_line();
    // Hands the line filled in last on.
    void commit_line();
    // Waits for every line to reach the sink; the first failure, if any.
    JobResult<void> finish();
    void set_active(unsigned n);

private:
    // a cache line each: the caller fills one while workers read their neighbours
    struct alignas(64) Stripe {
        std::uint32_t first = 0, lines = 0;
        // left uninitialised: the caller and the halftoner write every byte
        // they read, and a page's stripes are megabytes
        std::unique_ptr<std::uint8_t[]> samples, rows;
    };
    void work(std::size_t object);
    void deliver();
    void stop();
    // with the lock held
    void queue_filling();
    std::size_t ready_stripes() const;  // finished stripes in line order from the next to deliver
    bool sink_due() const;

    JobSettings settings_;
    std::uint32_t width_, stripeLines_;
    std::size_t sampleLine_, rowsBytes_;
    // A waking thread costs more than a stripe's hand-over: the caller,
    // once out of stripes, waits for refill_ of them, and the sink for
    // batch_ finished in order (or less where the caller or finish waits).
    std::size_t refill_ = 1, batch_ = 1;
    std::vector<Halftone>& objects_;
    PlaneSink sink_;
    StripeMemory& memory_;
    // the job's crew, or the page's own where the job's still runs a page
    // not yet ended
    std::unique_ptr<WorkerCrew> ownCrew_;
    WorkerCrew* crew_;
    std::uint64_t run_ = 0;

    std::mutex mutex_;
    std::condition_variable freed_, queued_, ready_;  // the caller's, the workers', the sink's
    std::condition_variable parked_;                  // workers held back by set_active()
    std::vector<Stripe> stripes_;
    std::deque<Stripe*> free_, todo_;
    std::map<std::uint32_t, Stripe*> finished_;  // by first line
    // the caller's alone: the stripe being filled and the lines before it
    Stripe* filling_ = nullptr;
    std::uint32_t written_ = 0;
    // under the lock
    std::uint32_t committed_ = 0, delivered_ = 0;
    bool closing_ = false, stopped_ = false, callerWaits_ = false;
    std::size_t active_ = 0;  // workers below this index take stripes
    std::optional<JobError> error_;
};

}  // namespace kavrin::page
