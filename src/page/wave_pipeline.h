// Engine B's error-diffusing kernels on several threads: one halftone
// object, whose error lines run from each line into the next, with the
// lines as a wavefront.  Each worker takes the next line and halftones it
// behind the line before (kavrin's internal wave entry, halftone_b/
// wave_lines.h): a line handles a dot only once the line before has
// finished every dot whose error can still reach it.  The bytes are those
// of one thread.  The caller copies and plans lines (the bookkeeping, in
// line order), the workers pack and halftone them, one more thread runs the
// sink in line order.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "halftone/band_args.h"
#include "halftone_b/kernels.h"
#include "line_pipeline.h"

namespace kavrin::page {

// Whether the page's objects take the wave: one engine B object whose
// bands carry error from line to line.
bool wave_fits(std::vector<Halftone>& objects);

// Halftone objects a page of the settings needs on `threads` threads: one
// for kernels that carry error from line to line, else one a thread (no
// other kernel of either engine reads anything a line leaves behind).
unsigned halftone_objects(const JobSettings& settings, unsigned threads);

class WavePipeline final : public LinePipeline {
public:
    WavePipeline(const JobSettings& settings, std::uint32_t width, Halftone& object, PlaneSink sink,
                 unsigned threads);
    ~WavePipeline() override;  // drops what has not reached the sink
    WavePipeline(const WavePipeline&) = delete;
    WavePipeline& operator=(const WavePipeline&) = delete;

    std::span<std::uint8_t> next_line() override;
    void commit_line() override;  // plans the line here, in line order
    JobResult<void> finish() override;
    void set_active(unsigned n) override;

private:
    // One line in flight.  progress is line << 32 | dots done (all ones
    // once the line is done): it only grows, also when the slot takes a
    // later line, so a wait for an earlier line ends at once.
    // The line below polls progress while this line's worker stores it: a
    // cache line of its own.  waiters, which the worker reads after each
    // store, on another (on the same one the read waited for the line to
    // come back from the poller), and both apart from the rest.
    struct Slot {
        alignas(64) std::atomic<std::uint64_t> progress{0};
        alignas(64) std::atomic<int> waiters{0};
        std::mutex wakeMutex;  // a waiting line below sleeps on wake
        std::condition_variable wake;
        alignas(64) std::uint32_t line = 0;
        std::vector<std::uint8_t> samples, packed, rows, gathered;  // the line as written, then packed
        std::vector<BandArgs> bands;
        std::vector<BandWave> waves;
        Slot* above = nullptr;  // the slot of the line before; null on line 0
        bool free = true, done = false;
    };
    static void wait_above(void* slot, std::uint32_t dots);
    static void reached(void* slot, std::uint32_t dots);
    static void wake_waiters(Slot& s, std::memory_order look);
    void point_bands(Slot& s);
    void feed_bands(Slot& s);
    std::uint32_t deliverable(std::uint32_t most) const;
    bool ready_to_deliver() const;
    void work(unsigned index);
    void deliver();
    void stop();

    JobSettings settings_;
    std::uint32_t width_, band_, planes_;
    std::size_t rowBytes_, packedLine_;
    HalftoneObject* object_;
    PlaneSink sink_;

    std::mutex mutex_;
    std::condition_variable freed_, queued_, done_, drained_;
    std::condition_variable parked_;  // workers held back by set_active()
    std::vector<std::unique_ptr<Slot>> slots_;
    std::deque<Slot*> todo_;
    Slot* filling_ = nullptr;
    std::uint32_t committed_ = 0, delivered_ = 0;
    // Wake-ups in batches: the filler waits for refill_ free slots once it
    // runs out, the sink thread for batch_ finished lines (or the last).
    std::uint32_t refill_ = 1, batch_ = 1;
    bool fillerWaits_ = false, deliverWaits_ = false;
    bool closing_ = false, stopped_ = false;
    unsigned active_;  // workers below this index take lines
    std::optional<JobError> error_;
    std::vector<std::thread> threads_;
};

}  // namespace kavrin::page
