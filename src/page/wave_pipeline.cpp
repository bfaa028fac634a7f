#include "wave_pipeline.h"

#include <algorithm>
#include <chrono>

#include "halftone_b/wave_lines.h"
#include "held_workers.h"
#include "line_layout.h"

namespace kavrin::page {

namespace {

constexpr std::uint64_t kLineDone = 0xFFFFFFFFu;

// Pauses between two looks at the clock while a line waits.
constexpr int kSpins = 64;

// A waiting line spins while the line above moves on and sleeps once the
// line above has not moved for this long (descheduled, or waiting itself).
// A sleep costs a wake-up of 100 us or more on a loaded machine, longer
// than many chunks of the line above: lines that slept at their start
// bunched up and 8 threads ran no faster than 4.  Shorter patience (30,
// 100 us) slept more and ran slower; a descheduled line stalls for
// milliseconds, which this still sleeps through.
constexpr std::chrono::microseconds kPatience{300};

// Tells the processor this is a spin loop (the other hyperthread runs on).
inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield" ::: "memory");
#endif
}

std::uint64_t progress_of(std::uint32_t line, std::uint64_t dots) { return std::uint64_t{line} << 32 | dots; }

}  // namespace

bool wave_fits(std::vector<Halftone>& objects) {
    return objects.size() == 1 && objects.front().params().kind != 2 &&
           engine_b_carries_error(objects.front().get());
}

unsigned halftone_objects(const JobSettings& settings, unsigned threads) {
    if (settings.kind == 2) return threads;
    return choose_wave_kernel(job_params(settings, 1)) != nullptr ? 1 : threads;
}

WavePipeline::WavePipeline(const JobSettings& settings, std::uint32_t width, Halftone& object,
                           PlaneSink sink, unsigned threads)
    : settings_(settings), width_(width), band_(band_dots(settings, width)), planes_(settings.mono ? 1 : 4),
      rowBytes_((std::size_t{width} + 7) / 8),
      packedLine_(std::size_t{width} * line_layout(settings).samplesPerDot * packed_bytes(settings)),
      object_(object.get()), sink_(std::move(sink)), active_(std::max(1u, threads)) {
    std::size_t bands = 0, gathered = 0;
    for (std::uint32_t start = 0; start < width_; start += band_, ++bands) {
        const BandFeed in = band_feed(settings_, start, std::min(band_, width_ - start));
        if (in.step != 1) gathered += std::size_t{in.pixels} * packed_bytes(settings_);
    }
    // two lines a worker (one halftoning, one waiting to), the lines the
    // sink thread takes at a time and those the caller fills at a time
    batch_ = 2 * std::max(1u, threads);
    refill_ = 2 * std::max(1u, threads);
    slots_.resize(2 * std::size_t{threads} + batch_ + refill_ + 2);
    for (auto& s : slots_) {
        s = std::make_unique<Slot>();
        s->samples.resize(std::size_t{width} * line_layout(settings).samplesPerDot *
                          line_layout(settings).sampleBytes);
        if (!packed_as_given(settings)) s->packed.resize(packedLine_);  // else read as written
        s->rows.resize(rowBytes_ * planes_);
        s->gathered.resize(gathered);
        s->bands.resize(bands);
        s->waves.resize(bands);
    }
    for (unsigned i = 0; i < threads; ++i) threads_.emplace_back(&WavePipeline::work, this, i);
    threads_.emplace_back(&WavePipeline::deliver, this);
}

WavePipeline::~WavePipeline() { stop(); }

void WavePipeline::stop() {
    {
        std::lock_guard lock(mutex_);
        if (stopped_) return;
        stopped_ = true;
        closing_ = true;
        if (!error_ && delivered_ != committed_) error_ = JobError{RC_FAILED, "the page was dropped"};
    }
    freed_.notify_all();
    queued_.notify_all();
    parked_.notify_all();
    done_.notify_all();
    drained_.notify_all();
    for (std::thread& t : threads_) t.join();
    threads_.clear();
}

void WavePipeline::wait_above(void* slot, std::uint32_t dots) {
    const Slot& s = *static_cast<const Slot*>(slot);
    if (s.above == nullptr) return;
    const std::uint64_t need = progress_of(s.line - 1, std::min<std::uint64_t>(dots, kLineDone));
    const std::atomic<std::uint64_t>& above = s.above->progress;
    std::uint64_t seen = above.load(std::memory_order_acquire);
    if (seen >= need) return;
    // Spin while the line above reports chunks: each look is progress.
    std::uint64_t last = seen;
    auto moved = std::chrono::steady_clock::now();
    for (;;) {
        for (int spin = 0; seen < need && spin < kSpins; ++spin) {
            cpu_relax();
            seen = above.load(std::memory_order_acquire);
        }
        if (seen >= need) return;
        // the line above may be waiting for this very processor
        std::this_thread::yield();
        seen = above.load(std::memory_order_acquire);
        if (seen >= need) return;
        const auto now = std::chrono::steady_clock::now();
        if (seen != last) {
            last = seen;
            moved = now;
        } else if (now - moved > kPatience) {
            break;
        }
    }
    // Sleep: announce the waiter, then look again (wake_waiters() stores,
    // then looks for waiters; one of the two sees the other).  A condition
    // variable, not the atomic's own wait, whose spin yields the processor.
    std::atomic<int>& waiters = s.above->waiters;
    waiters.fetch_add(1, std::memory_order_seq_cst);
    {
        std::unique_lock lock(s.above->wakeMutex);
        while (above.load(std::memory_order_seq_cst) < need) s.above->wake.wait(lock);
    }
    waiters.fetch_sub(1, std::memory_order_seq_cst);
}

void WavePipeline::wake_waiters(Slot& s, std::memory_order look) {
    if (s.waiters.load(look) == 0) return;
    // A waiter between its look and its sleep holds the mutex.
    { std::lock_guard lock(s.wakeMutex); }
    s.wake.notify_all();
}

void WavePipeline::reached(void* slot, std::uint32_t dots) {
    // A release store, not a fence a chunk: the line below polls this
    // counter, and a full barrier would stall until the line came back.
    // Without it the look for waiters may pass the store and miss one that
    // just went to sleep; the line's next store looks again, and its last
    // (the line done, in work()) is fenced.
    Slot& s = *static_cast<Slot*>(slot);
    s.progress.store(progress_of(s.line, std::min<std::uint64_t>(dots, kLineDone - 1)), std::memory_order_release);
    wake_waiters(s, std::memory_order_relaxed);
}

std::span<std::uint8_t> WavePipeline::next_line() {
    std::unique_lock lock(mutex_);
    if (filling_ == nullptr) {
        Slot* s = slots_[committed_ % slots_.size()].get();
        if (!s->free) {
            // out of room: sleep until refill_ slots are free, not one
            fillerWaits_ = true;
            freed_.wait(lock, [&] { return error_ || (s->free && delivered_ + slots_.size() >= committed_ + refill_); });
            fillerWaits_ = false;
        }
        if (error_) return {};
        filling_ = s;
        s->free = false;
    }
    return filling_->samples;
}

// Where each band reads and writes: enough for the plan, before the line is
// packed.
void WavePipeline::point_bands(Slot& s) {
    const std::uint32_t pb = packed_bytes(settings_);
    const std::uint8_t* packed = packed_as_given(settings_) ? s.samples.data() : s.packed.data();
    std::size_t at = 0;
    std::size_t i = 0;
    for (std::uint32_t start = 0; start < width_; start += band_, ++i) {
        const std::uint32_t d = std::min(band_, width_ - start);
        const BandFeed in = band_feed(settings_, start, d);
        const std::uint8_t* src = packed + std::size_t{in.first + in.offset} * pb;
        if (in.step != 1) {
            src = s.gathered.data() + at;
            at += std::size_t{in.pixels} * pb;
        }
        s.bands[i] = BandArgs{src, s.rows.data() + start / 8, static_cast<std::uint32_t>(rowBytes_),
                              static_cast<std::int32_t>(start % 8), in.count, start, 0, s.line, 0, nullptr};
        BandWave& w = s.waves[i];
        w.context = &s;
        w.wait = &WavePipeline::wait_above;
        w.reached = &WavePipeline::reached;
    }
}

// Packs the line and gathers the pixels of bands that skip some: on the
// worker, so that the caller only copies and plans.
void WavePipeline::feed_bands(Slot& s) {
    if (!packed_as_given(settings_)) pack_line(settings_, s.samples, s.packed);
    const std::uint32_t pb = packed_bytes(settings_);
    const std::uint8_t* packed = packed_as_given(settings_) ? s.samples.data() : s.packed.data();
    std::size_t at = 0;
    for (std::uint32_t start = 0; start < width_; start += band_) {
        const BandFeed in = band_feed(settings_, start, std::min(band_, width_ - start));
        if (in.step == 1) continue;
        std::uint8_t* to = s.gathered.data() + at;
        for (std::uint32_t j = 0; j < in.pixels; ++j)
            std::copy_n(packed + (std::size_t{in.first} + std::size_t{j} * in.step + in.offset) * pb, pb,
                        to + std::size_t{j} * pb);
        at += std::size_t{in.pixels} * pb;
    }
}

void WavePipeline::commit_line() {
    Slot& s = *filling_;
    const std::uint32_t line = committed_;
    s.line = line;
    s.done = false;
    s.above = line == 0 ? nullptr : slots_[(line - 1) % slots_.size()].get();
    s.progress.store(progress_of(line, 0), std::memory_order_release);
    point_bands(s);
    // On this thread, so in line order: the plan records the bookkeeping of
    // line after line, which the runs then apply.
    const ResultCode rc = engine_b_plan_line(object_, s.bands.data(), s.bands.size(), s.waves.data());
    std::unique_lock lock(mutex_);
    filling_ = nullptr;
    ++committed_;
    if (rc != RC_OK) {
        if (!error_) error_ = JobError{rc, "HalftoneThk on line " + std::to_string(line)};
        s.progress.store(progress_of(line, kLineDone));
        lock.unlock();
        freed_.notify_all();
        queued_.notify_all();
        parked_.notify_all();
        done_.notify_all();
        drained_.notify_all();
        return;
    }
    todo_.push_back(&s);
    lock.unlock();
    queued_.notify_one();
}

void WavePipeline::set_active(unsigned n) {
    {
        std::lock_guard lock(mutex_);
        active_ = n;
    }
    queued_.notify_all();
    parked_.notify_all();
}

void WavePipeline::work(unsigned index) {
    for (;;) {
        Slot* s = nullptr;
        {
            // lines are taken in order, so every line in flight has a worker
            // running it and a worker held back leaves none waiting on it
            std::unique_lock lock(mutex_);
            if (!wait_for_work(lock, queued_, parked_, todo_, closing_, error_, index, active_)) return;
            s = todo_.front();
            todo_.pop_front();
        }
        feed_bands(*s);
        std::fill(s->rows.begin(), s->rows.end(), std::uint8_t{0});
        const ResultCode rc = engine_b_run_line(object_, s->bands.data(), s->bands.size(), s->waves.data());
        // bits past the last dot of the line are not dots
        if (width_ % 8 != 0)
            for (std::uint32_t k = 0; k < planes_; ++k)
                s->rows[k * rowBytes_ + rowBytes_ - 1] &= static_cast<std::uint8_t>(0xFF00 >> (width_ % 8));
        // done, or failed: either way the line below may go on (a failed
        // page is dropped)
        s->progress.store(progress_of(s->line, kLineDone), std::memory_order_seq_cst);
        wake_waiters(*s, std::memory_order_seq_cst);
        bool wake = false;
        {
            std::lock_guard lock(mutex_);
            if (rc != RC_OK && !error_) error_ = JobError{rc, "HalftoneThk on line " + std::to_string(s->line)};
            s->done = true;
            wake = deliverWaits_ && ready_to_deliver();
        }
        if (rc != RC_OK) {
            freed_.notify_all();
            queued_.notify_all();
            parked_.notify_all();
            drained_.notify_all();
            wake = true;
        }
        if (wake) done_.notify_one();
    }
}

std::uint32_t WavePipeline::deliverable(std::uint32_t most) const {
    std::uint32_t n = 0;
    while (n < most && delivered_ + n < committed_) {
        const Slot& s = *slots_[(delivered_ + n) % slots_.size()];
        if (!s.done || s.line != delivered_ + n) break;
        ++n;
    }
    return n;
}

// A batch of lines finished in order, or every line committed but fewer.
bool WavePipeline::ready_to_deliver() const {
    const std::uint32_t want = std::min(batch_, committed_ - delivered_);
    return want > 0 && deliverable(want) == want;
}

void WavePipeline::deliver() {
    for (;;) {
        std::uint32_t first = 0, count = 0;
        {
            std::unique_lock lock(mutex_);
            deliverWaits_ = true;
            done_.wait(lock, [&] { return error_ || ready_to_deliver() || (closing_ && delivered_ == committed_); });
            deliverWaits_ = false;
            if (error_ || delivered_ == committed_) return;
            first = delivered_;
            count = deliverable(static_cast<std::uint32_t>(slots_.size()));
        }
        for (std::uint32_t k = 0; k < count; ++k) {
            Slot* s = slots_[(first + k) % slots_.size()].get();
            sink_(s->line, s->rows);
        }
        bool wakeFiller = false, drained = false;
        {
            std::lock_guard lock(mutex_);
            for (std::uint32_t k = 0; k < count; ++k) slots_[(first + k) % slots_.size()]->free = true;
            delivered_ += count;
            wakeFiller = fillerWaits_ && delivered_ + slots_.size() >= committed_ + refill_;
            drained = closing_ && delivered_ == committed_;
        }
        if (wakeFiller) freed_.notify_one();
        if (drained) drained_.notify_all();
    }
}

JobResult<void> WavePipeline::finish() {
    {
        std::lock_guard lock(mutex_);
        if (filling_ != nullptr) {  // room taken but never committed
            filling_->free = true;
            filling_ = nullptr;
        }
        closing_ = true;
    }
    queued_.notify_all();
    parked_.notify_all();
    done_.notify_all();
    {
        std::unique_lock lock(mutex_);
        drained_.wait(lock, [&] { return error_ || delivered_ == committed_; });
    }
    stop();
    std::lock_guard lock(mutex_);
    if (error_) return *error_;
    return {};
}

}  // namespace kavrin::page
