#include "stripe_pipeline.h"

namespace kavrin::page {

StripePipeline::StripePipeline(const JobSettings& settings, std::uint32_t width,
                               std::vector<Halftone>& objects, PlaneSink sink,
                               std::uint32_t stripeLines)
    : settings_(settings), width_(width), stripeLines_(stripeLines), objects_(objects),
      sink_(std::move(sink)) {
    const LineHalftoner shape(settings, width);
    packedLine_ = shape.packed_line_bytes();
    rowsBytes_ = shape.rows_bytes();
    // two stripes a worker keep each busy while the caller fills the next
    stripes_.resize(2 * objects.size() + 2);
    // The queues point into stripes_, so it must not be resized from here on.
    for (Stripe& s : stripes_) {
        s.packed.resize(packedLine_ * stripeLines_);
        s.rows.resize(rowsBytes_ * stripeLines_);
        free_.push_back(&s);
    }
    // Threads start last because they use the stripes and sizes at once.
    for (std::size_t i = 0; i < objects.size(); ++i) threads_.emplace_back(&StripePipeline::work, this, i);
    threads_.emplace_back(&StripePipeline::deliver, this);
}

StripePipeline::~StripePipeline() { stop(); }

void StripePipeline::stop() {
    {
        std::lock_guard lock(mutex_);
        // The destructor calls this again after finish(); the threads are joined only once.
        if (stopped_) return;
        stopped_ = true;
        closing_ = true;
        if (!error_ && delivered_ != committed_) error_ = JobError{RC_FAILED, "the page was dropped"};
    }
    freed_.notify_all();
    queued_.notify_all();
    done_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

std::span<std::uint8_t> StripePipeline::next_line() {
    std::unique_lock lock(mutex_);
    if (filling_ == nullptr) {
        freed_.wait(lock, [&] { return error_ || !free_.empty(); });
        if (error_) return {};
        filling_ = free_.front();
        free_.pop_front();
        // The page line of the stripe's first row, and later its key in finished_.
        filling_->first = committed_;
        filling_->lines = 0;
    }
    // Without a commit_line() in between, a second call returns the same room.
    return std::span(filling_->packed).subspan(packedLine_ * filling_->lines, packedLine_);
}

void StripePipeline::commit_line() {
    std::unique_lock lock(mutex_);
    ++filling_->lines;
    ++committed_;
    if (filling_->lines == stripeLines_) {
        todo_.push_back(std::exchange(filling_, nullptr));
        lock.unlock();
        queued_.notify_one();
    }
}

void StripePipeline::work(std::size_t object) {
    LineHalftoner halftoner(settings_, width_);
    for (;;) {
        Stripe* s = nullptr;
        {
            std::unique_lock lock(mutex_);
            queued_.wait(lock, [&] { return error_ || closing_ || !todo_.empty(); });
            // Closing alone does not end a worker: stripes still queued are halftoned first.
            if (error_ || todo_.empty()) return;
            s = todo_.front();
            todo_.pop_front();
        }
        JobResult<void> r;
        for (std::uint32_t i = 0; i < s->lines && r; ++i)
            r = halftoner.run(objects_[object],
                              std::span(s->packed).subspan(packedLine_ * i, packedLine_),
                              s->first + i, std::span(s->rows).subspan(rowsBytes_ * i, rowsBytes_));
        {
            std::lock_guard lock(mutex_);
            if (!r && !error_) error_ = r.error();
            // A failed stripe stays out of finished_, so its rows cannot reach the sink.
            if (r) finished_.emplace(s->first, s);
        }
        if (!r) {
            freed_.notify_all();
            queued_.notify_all();
        }
        done_.notify_all();
    }
}

void StripePipeline::deliver() {
    for (;;) {
        Stripe* s = nullptr;
        {
            std::unique_lock lock(mutex_);
            done_.wait(lock, [&] {
                return error_ || finished_.count(delivered_) != 0 ||
                       (closing_ && delivered_ == committed_);
            });
            // Stripes may finish out of order. With 8 lines each, stripe 8 waits in finished_
            // until stripe 0 is delivered and delivered_ becomes 8.
            if (error_ || finished_.count(delivered_) == 0) return;
            s = finished_.extract(delivered_).mapped();
        }
        for (std::uint32_t i = 0; i < s->lines; ++i)
            sink_(s->first + i, std::span<const std::uint8_t>(s->rows).subspan(rowsBytes_ * i, rowsBytes_));
        {
            std::lock_guard lock(mutex_);
            delivered_ += s->lines;
            // Freed only after the sink has returned, since the caller may refill the stripe at
            // once.
            free_.push_back(s);
        }
        freed_.notify_one();
        done_.notify_all();
    }
}

JobResult<void> StripePipeline::finish() {
    {
        std::lock_guard lock(mutex_);
        // The last stripe may be short: 20 lines in stripes of 8 leave one of 4.
        if (filling_ != nullptr && filling_->lines > 0) todo_.push_back(filling_);
        else if (filling_ != nullptr) free_.push_back(filling_);
        filling_ = nullptr;
        closing_ = true;
    }
    queued_.notify_all();
    done_.notify_all();
    {
        std::unique_lock lock(mutex_);
        // Must be reached before stop(), which would record undelivered lines as a dropped page.
        done_.wait(lock, [&] { return error_ || delivered_ == committed_; });
    }
    stop();
    std::lock_guard lock(mutex_);
    if (error_) return *error_;
    return {};
}

}  // namespace kavrin::page
