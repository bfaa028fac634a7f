/*
 * Halftones a page in stripes of consecutive lines on several workers, with one more task calling
 * the sink. The caller fills a free stripe and queues it; a worker packs and halftones it and
 * files it under its first line; the delivering task takes stripes from there in line order and
 * frees them again. One mutex guards the queues and the shared counts, while a stripe's contents
 * belong to whoever holds it. Wake-ups come in batches to keep them few. The first error makes all
 * tasks return.
 */
#include "stripe_pipeline.h"

#include <hwy/cache_control.h>

#include <algorithm>

#include "held_workers.h"
#include "line_layout.h"

namespace kavrin::page {
namespace {

// Packs a line of 3-byte samples the caller wrote on another processor, a
// piece at a time, asking for the input a little ahead: the processor's own
// prefetch waits on the other's cache line after line, which made packing
// take 1.7 times as long as from the caller's own lines.
void pack_fetching_ahead(const JobSettings& s, std::span<const std::uint8_t> samples, std::span<std::uint8_t> packed) {
    // A multiple of 3, so no sample is split between pieces, and of 64, so the prefetches of
    // successive pieces join up.
    constexpr std::size_t kPiece = 1536;  // 512 samples
    constexpr std::size_t kAhead = 2048;
    for (std::size_t at = 0; at < samples.size(); at += kPiece) {
        const std::size_t n = std::min(kPiece, samples.size() - at);
        const std::size_t end = std::min(at + kAhead + n, samples.size());
        // The piece at 0 asks for bytes 2048 to 3583, the next for 3584 to 5119. Near the end of
        // the line the range shrinks to nothing, so it stays within the samples.
        for (std::size_t p = at + kAhead; p < end; p += 64) hwy::Prefetch(samples.data() + p);
        // Three bytes become four: the piece at 1536 is written at 2048.
        pack_line(s, samples.subspan(at, n), packed.subspan(at / 3 * 4));
    }
}

}  // namespace

StripePipeline::StripePipeline(const JobSettings& settings, std::uint32_t width,
                               std::vector<Halftone>& objects, PlaneSink sink,
                               std::uint32_t stripeLines, StripeMemory& memory, WorkerCrew& crew)
    : settings_(settings), width_(width), stripeLines_(stripeLines), objects_(objects),
      sink_(std::move(sink)), memory_(memory), crew_(&crew) {
    const LineHalftoner shape(settings, width);
    const LineLayout l = line_layout(settings);
    sampleLine_ = std::size_t{width} * l.samplesPerDot * l.sampleBytes;
    rowsBytes_ = shape.rows_bytes();
    // two stripes a worker and two more: while the caller waits for a
    // refill of half the workers' count and the sink for as many finished,
    // each worker has one and two are still queued (three a worker, and
    // batches of a worker's count, measured the same and held half as much
    // again: 17 MB on 8 threads at 1440 x 720 on A4)
    const std::size_t workers = objects.size();
    active_ = workers;
    // With 8 workers there are 18 stripes, and both refill and batch are 4; with one worker there
    // are 4 stripes, and both are 1.
    refill_ = std::max<std::size_t>(1, workers / 2);
    batch_ = refill_;
    stripes_.resize(2 * workers + 2);
    const std::size_t samples = sampleLine_ * stripeLines_, rows = rowsBytes_ * stripeLines_;
    if (memory_.samples != samples || memory_.rows != rows) memory_ = StripeMemory{samples, rows, {}};
    for (Stripe& s : stripes_) {
        // Blocks lie in the pool as pairs, samples below rows. They differ in size, so they must
        // be popped in the reverse of the order in which the destructor pushes them.
        if (memory_.blocks.size() >= 2) {
            s.rows = std::move(memory_.blocks.back());
            memory_.blocks.pop_back();
            s.samples = std::move(memory_.blocks.back());
            memory_.blocks.pop_back();
        } else {
            s.samples = std::make_unique_for_overwrite<std::uint8_t[]>(samples);
            s.rows = std::make_unique_for_overwrite<std::uint8_t[]>(rows);
        }
        free_.push_back(&s);
    }
    auto task = [this, workers](std::size_t i) {
        if (i < workers) work(i);
        else deliver();
    };
    // Tasks can start running before the constructor returns, so the stripes, the free list and
    // the thresholds must be set up by now. The last index is the delivering task. A result of 0
    // is answered by starting the same tasks on a crew of this page's own.
    run_ = crew_->start(workers + 1, task);
    if (run_ == 0) {
        ownCrew_ = std::make_unique<WorkerCrew>();
        crew_ = ownCrew_.get();
        run_ = crew_->start(workers + 1, task);
    }
}

StripePipeline::~StripePipeline() {
    stop();
    for (Stripe& s : stripes_) {  // the tasks have returned: the blocks go back to the job
        memory_.blocks.push_back(std::move(s.samples));
        memory_.blocks.push_back(std::move(s.rows));
    }
}

void StripePipeline::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        closing_ = true;
        // When a page is dropped with lines undelivered, this error makes the tasks return without
        // working off the queue. After a complete finish() the counts are equal and no error is
        // set.
        if (!error_ && delivered_ != written_) error_ = JobError{RC_FAILED, "the page was dropped"};
    }
    freed_.notify_all();
    queued_.notify_all();
    parked_.notify_all();
    ready_.notify_all();
    // Waits without the lock, which the tasks need in order to see that they must end.
    crew_->wait(run_);
}

std::span<std::uint8_t> StripePipeline::next_line() {
    if (filling_ == nullptr) {
        std::unique_lock lock(mutex_);
        if (free_.empty() && !error_) {
            // Tells sink_due() to accept a smaller batch. Otherwise caller and sink could wait for
            // each other, one for free stripes and the other for more finished ones.
            callerWaits_ = true;
            if (sink_due()) ready_.notify_one();
            // Waits for a whole refill instead of the first free stripe, so the caller is not
            // woken for each one.
            freed_.wait(lock, [&] { return error_ || free_.size() >= refill_; });
            callerWaits_ = false;
        }
        if (error_) return {};
        filling_ = free_.front();
        free_.pop_front();
        filling_->first = written_;
        filling_->lines = 0;
    }
    return {filling_->samples.get() + sampleLine_ * filling_->lines, sampleLine_};
}

// Must be called with the lock held. committed_ counts the lines of queued stripes, written_ also
// those of the stripe being filled.
void StripePipeline::queue_filling() {
    committed_ += filling_->lines;
    todo_.push_back(std::exchange(filling_, nullptr));
}

// Counts the unbroken run of finished stripes from the next line due. With delivered_ at 32 and
// 16-line stripes finished at 32, 48 and 80, the answer is 2, as 64 is still lacking. Needs the
// lock.
std::size_t StripePipeline::ready_stripes() const {
    std::size_t n = 0;
    for (auto it = finished_.find(delivered_); it != finished_.end(); it = finished_.find(it->first + it->second->lines))
        ++n;
    return n;
}

bool StripePipeline::sink_due() const {
    const std::size_t ready = ready_stripes();
    // With a refill of 4, a waiting caller and 2 free stripes, 2 ready ones are enough. On
    // closing, a single one is.
    return ready > 0 && (ready >= batch_ || closing_ || (callerWaits_ && free_.size() + ready >= refill_));
}

void StripePipeline::commit_line() {
    // Changed without the lock, since the tasks do not read it; only a full stripe costs a lock
    // here.
    ++written_;
    if (++filling_->lines < stripeLines_) return;
    {
        std::lock_guard lock(mutex_);
        queue_filling();
    }
    queued_.notify_one();
}

void StripePipeline::work(std::size_t object) {
    LineHalftoner halftoner(settings_, width_);
    std::vector<std::uint8_t> packed(halftoner.packed_line_bytes());
    for (;;) {
        Stripe* s = nullptr;
        {
            std::unique_lock lock(mutex_);
            if (!wait_for_work(lock, queued_, parked_, todo_, closing_, error_, object, active_)) return;
            s = todo_.front();
            todo_.pop_front();
        }
        JobResult<void> r;
        const bool asGiven = packed_as_given(settings_);
        for (std::uint32_t i = 0; i < s->lines && r; ++i) {
            const std::span<const std::uint8_t> samples{s->samples.get() + sampleLine_ * i, sampleLine_};
            if (!asGiven) pack_fetching_ahead(settings_, samples, packed);
            // Each worker has its own halftone object and line buffers, so this runs unlocked
            // beside the others.
            r = halftoner.run(objects_[object], asGiven ? samples : std::span<const std::uint8_t>(packed), s->first + i,
                              {s->rows.get() + rowsBytes_ * i, rowsBytes_});
        }
        bool due;
        {
            std::lock_guard lock(mutex_);
            if (!r && !error_) error_ = r.error();
            if (r) finished_.emplace(s->first, s);
            due = r && sink_due();
        }
        if (!r) {
            // Everyone waiting has to see the error, held workers and the caller included. This
            // worker returns at its next wait.
            freed_.notify_all();
            queued_.notify_all();
            parked_.notify_all();
            ready_.notify_all();
        } else if (due) {
            ready_.notify_one();
        }
    }
}

void StripePipeline::deliver() {
    std::vector<Stripe*> batch;
    for (;;) {
        {
            std::unique_lock lock(mutex_);
            ready_.wait(lock, [&] { return error_ || sink_due() || (closing_ && delivered_ == committed_); });
            // Without an error, nothing due here means that the page is closing and all its
            // committed lines are delivered.
            if (error_ || !sink_due()) return;
            std::uint32_t line = delivered_;
            // Takes the whole run, even beyond a batch. Until it is delivered, finished_ has no
            // entry at delivered_, so workers see nothing due; the wait above checks again
            // afterwards.
            for (auto it = finished_.find(line); it != finished_.end(); it = finished_.find(line)) {
                batch.push_back(it->second);
                line += it->second->lines;
                finished_.erase(it);
            }
        }
        for (Stripe* s : batch) {
            for (std::uint32_t i = 0; i < s->lines; ++i)
                sink_(s->first + i, std::span<const std::uint8_t>(s->rows.get() + rowsBytes_ * i, rowsBytes_));
            bool wake;
            {
                std::lock_guard lock(mutex_);
                // Counted only after the sink has had the lines, so finish() cannot return ahead
                // of it.
                delivered_ += s->lines;
                free_.push_back(s);
                wake = free_.size() >= refill_ || (closing_ && delivered_ == committed_);
            }
            // One notification is enough: only the caller waits on freed_, in next_line() or in
            // finish().
            if (wake) freed_.notify_one();
        }
        batch.clear();
    }
}

void StripePipeline::set_active(unsigned n) {
    {
        std::lock_guard lock(mutex_);
        active_ = n;
    }
    // Workers now held must leave this wait to park, and those released must leave the other, so
    // both are woken.
    queued_.notify_all();
    parked_.notify_all();
}

JobResult<void> StripePipeline::finish() {
    {
        std::lock_guard lock(mutex_);
        // The last stripe may be short: 100 lines make six stripes of 16 and one of 4. It is
        // queued under the same lock that sets closing_, so no worker sees the page closing
        // without it.
        if (filling_ != nullptr && filling_->lines > 0) queue_filling();
        else if (filling_ != nullptr) free_.push_back(std::exchange(filling_, nullptr));
        closing_ = true;
    }
    queued_.notify_all();
    parked_.notify_all();
    ready_.notify_all();
    {
        std::unique_lock lock(mutex_);
        freed_.wait(lock, [&] { return error_ || delivered_ == committed_; });
    }
    stop();
    std::lock_guard lock(mutex_);
    if (error_) return *error_;
    return {};
}

}  // namespace kavrin::page
