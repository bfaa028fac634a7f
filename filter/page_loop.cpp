#include "page_loop.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "input_line.h"
#include "job_defaults.h"
#include "setups.h"
#include "term_blocked_thread.h"

namespace kavrin::filter {
namespace {

using driver::grey_page;

// Lines travel from the reader to a page's worker in bands of this size:
// large enough that the hand-over is cheap, small enough that a page starts
// halftoning as soon as its first lines are in.
constexpr std::size_t kBandBytes = std::size_t{1} << 20;
// Input held ahead of the halftoning, per thread the job may use: pages in
// flight hold their lines not yet halftoned (an A4 page at 1440 x 720 is
// 300 MB of RGB).
constexpr std::size_t kBytesPerThread = std::size_t{64} << 20;
// One thread prints one page at a time: a few bands ahead, which stay in the
// cache, are all the reader needs.
constexpr std::size_t kOneThreadBytes = 16 * kBandBytes;
// How often a waiting reader looks at the cancel flag, which a signal sets.
constexpr auto kCancelPoll = std::chrono::milliseconds(20);

// The settings of a page: the job's options, the page's resolution and
// colour space, and the kind from the options or the header; the table keys
// by the driver's rule (a grey page takes the black-only table).
JobSettings page_settings(const FilterOptions& o, const cups_page_header2_t& h, bool builtinSet) {
    JobSettings s;
    s.color = o.color;
    // cupsInteger[0] is the kind plus one; any other value, however large,
    // names no kind.
    const unsigned headerKind = h.cupsInteger[0];
    const driver::HalftoneKind* fromHeader =
        headerKind >= 1 && headerKind <= 256 ? driver::find_kind(static_cast<int>(headerKind - 1)) : nullptr;
    s.kind = o.kind >= 0 ? o.kind : fromHeader ? fromHeader->kind : o.defaultKind;
    s.mono = grey_page(h);
    s.xResolution = static_cast<std::int32_t>(h.HWResolution[0]);
    s.yResolution = static_cast<std::int32_t>(h.HWResolution[1]);
    s.threads = o.threads;
    driver::default_tables(s, false, false, builtinSet);
    return s;
}

bool same_job(const JobSettings& a, const JobSettings& b) {
    return a.kind == b.kind && a.mono == b.mono && a.xResolution == b.xResolution &&
           a.yResolution == b.yResolution && a.threads == b.threads;
}

// Bytes left uninitialised: the reader fills every line before it is read.
struct Buffer {
    std::unique_ptr<std::uint8_t[]> data;
    std::size_t size = 0;
    explicit Buffer(std::size_t n = 0) : data(n ? new std::uint8_t[n] : nullptr), size(n) {}
};

struct Band {
    Buffer bytes;  // at most kBandBytes
    std::uint32_t lines = 0;
};

// A page in flight: its lines come in from the reader, its worker halftones
// them into the output and hands the page on in page order.
struct PageTask {
    int number = 0;
    std::string prefix;  // "page N: "
    cups_page_header2_t header{};
    JobSettings settings;  // threads: chosen when the page starts
    std::unique_ptr<JobPrinter> job;
    std::optional<PagePrinter> printer;
    std::optional<raster::PageEncoder> output;  // compressed as the lines come
    driver::InputPage input{};
    std::size_t rawBytes = 0;   // a line as read: cupsBytesPerLine
    std::size_t lineBytes = 0;  // as the page printer takes it
    bool asIs = false;          // RGB into a colour job: no conversion
    unsigned threads = 0;
    std::deque<Band> bands;  // read, not yet halftoned
    bool allRead = false;    // no band follows
    bool done = false;       // the worker is through
    std::thread worker;
};

// What the reader and the page workers share, under one lock.  The first
// failure by page number wins: pages before it still go out whole, it and
// every later page never do, so the job reports what a page-by-page loop
// would have.
class Flight {
public:
    Flight(const std::function<bool(raster::EncodedPage, int)>& put, unsigned threads, const LoopConfig& config,
           const Messages& messages)
        : put_(put), threads_(std::max(1u, threads)), budget_(threads_ == 1 ? kOneThreadBytes : kBytesPerThread * threads_),
          config_(config), messages_(messages) {}

    // A failed step of the chain in the user's words (the driver's, naming
    // the resource file); its own describe() without a wording.
    std::string words(const JobError& e, const JobSettings& s) const {
        return config_.explain ? config_.explain(e, s) : e.describe();
    }

    std::mutex mutex;
    std::condition_variable changed;

    // Records that page `number` failed (text empty: the output refused it,
    // which the writer has already said).
    void fail(int number, const std::string& text) {
        std::lock_guard lock(mutex);
        fail_locked(number, text);
    }
    void fail_locked(int number, const std::string& text) {
        if (number < failPage_) {
            failPage_ = number;
            failText_ = text;
        }
        changed.notify_all();
    }
    bool stopped_locked(int number) const { return stop_ || number >= failPage_; }
    void stop() {
        std::lock_guard lock(mutex);
        stop_ = true;
        changed.notify_all();
    }

    // A free band of `bytes`, waiting while the budget is spent; nullopt once
    // the page is stopped or the job is cancelled.
    std::optional<Band> take_band(int number, std::size_t bytes, const volatile std::sig_atomic_t* cancel) {
        std::unique_lock lock(mutex);
        for (;;) {
            if (cancel && *cancel) {
                stop_ = true;
                changed.notify_all();
            }
            if (stopped_locked(number)) return std::nullopt;
            if (!free_.empty()) {
                Band b{std::move(free_.back()), 0};
                free_.pop_back();
                if (b.bytes.size < bytes) {
                    allocated_ += bytes - b.bytes.size;
                    b.bytes = Buffer(bytes);
                }
                return b;
            }
            // the first band always: a line may not wait for itself
            if (allocated_ + bytes <= budget_ || allocated_ == 0) {
                allocated_ += bytes;
                lock.unlock();
                return Band{Buffer(bytes), 0};
            }
            changed.wait_for(lock, kCancelPoll);
        }
    }
    void give_back_locked(Band&& band) { free_.push_back(std::move(band.bytes)); }

    // Waits for room for one more page; false when the job stops first.
    bool wait_for_slot(int number, const volatile std::sig_atomic_t* cancel) {
        std::unique_lock lock(mutex);
        for (;;) {
            if (cancel && *cancel) {
                stop_ = true;
                changed.notify_all();
            }
            if (stopped_locked(number)) return false;
            reap_locked();
            if (tasks_.size() < threads_) return true;
            changed.wait_for(lock, kCancelPoll);
        }
    }

    // A colour object for these settings: an idle one of an earlier page,
    // else a new one.
    std::unique_ptr<JobPrinter> idle_job(const JobSettings& s) {
        std::lock_guard lock(mutex);
        for (auto it = idle_.begin(); it != idle_.end(); ++it)
            if (same_job((*it)->settings(), s)) {
                auto job = std::move(*it);
                idle_.erase(it);
                return job;
            }
        return nullptr;
    }

    void start(std::unique_ptr<PageTask> task) {
        PageTask* t = task.get();
        std::lock_guard lock(mutex);
        tasks_.push_back(std::move(task));
        t->worker = term_blocked_thread(&Flight::work, this, t);
    }

    void push(PageTask& t, Band&& band) {
        std::lock_guard lock(mutex);
        t.bands.push_back(std::move(band));
        changed.notify_all();
    }
    void all_read(PageTask& t) {
        std::lock_guard lock(mutex);
        t.allRead = true;
        changed.notify_all();
    }

    // Waits for every worker; the first failure's text ("" when none, or
    // when only the output failed) and whether anything failed.
    std::pair<std::string, bool> finish() {
        std::vector<PageTask*> tasks;  // left in tasks_ until the workers are through
        {
            std::lock_guard lock(mutex);
            for (const auto& t : tasks_) tasks.push_back(t.get());
        }
        for (PageTask* t : tasks) t->worker.join();
        return {failText_, failPage_ != INT_MAX};
    }
    int pages() {
        std::lock_guard lock(mutex);
        return pages_;
    }

private:
    void reap_locked() {
        while (!tasks_.empty() && tasks_.front()->done) {
            tasks_.front()->worker.join();  // done: it is past its last access
            tasks_.erase(tasks_.begin());
        }
    }

    // A page begins once the pages before it have, with a page printer of
    // all the job's threads, of which it runs its share (share_locked).  A
    // page whose lines are all in hands its share to the pages left: with
    // each page's threads fixed as it began, the last two pages of a
    // 10-page job on 8 threads ran a core each while the others idled.
    bool wait_to_begin_locked(std::unique_lock<std::mutex>& lock, PageTask* t) {
        changed.wait(lock, [&] { return stopped_locked(t->number) || nextStart_ == t->number; });
        if (stopped_locked(t->number)) return false;
        t->threads = threads_;
        ++nextStart_;
        changed.notify_all();
        return true;
    }

    // With the lock held: each halftoning page's share of the threads.
    void share_locked() {
        const auto n = static_cast<unsigned>(halftoning_.size());
        for (unsigned i = 0; i < n; ++i)
            halftoning_[i]->printer->set_active_threads(std::max(1u, threads_ / n + (i < threads_ % n ? 1 : 0)));
    }
    void halftoning_locked(PageTask* t, bool on) {
        if (on) {
            auto at = std::find_if(halftoning_.begin(), halftoning_.end(),
                                   [&](const PageTask* p) { return p->number > t->number; });
            halftoning_.insert(at, t);
        } else if (auto it = std::find(halftoning_.begin(), halftoning_.end(), t); it != halftoning_.end()) {
            halftoning_.erase(it);
        } else {
            return;
        }
        share_locked();
    }

    // The page's colour object and page printer; its error text, or "".
    std::string begin(PageTask* t) {
        t->settings.threads = t->threads;
        t->job = idle_job(t->settings);
        if (!t->job) {
            auto made = JobPrinter::create(t->settings, config_.fetch);
            if (!made) return t->prefix + words(made.error(), t->settings);
            t->job = std::make_unique<JobPrinter>(std::move(*made));
        }
        t->output.emplace(raster::output_header(t->header, t->settings.mono, config_.options.order));
        auto printer = t->job->begin_page(
            t->header.cupsWidth, t->header.cupsHeight,
            [t](std::uint32_t y, std::span<const std::uint8_t> rows) { t->output->put(y, rows); });
        if (!printer) return t->prefix + words(printer.error(), t->settings);
        t->printer.emplace(std::move(*printer));
        messages_("INFO: printing page " + std::to_string(t->number));
        return {};
    }

    void work(PageTask* t) {
        std::unique_lock lock(mutex);
        auto release = [&] {
            // under the lock: the page's lines and halftone objects go now
            for (Band& b : t->bands) give_back_locked(std::move(b));
            t->bands.clear();
            halftoning_locked(t, false);
            lock.unlock();
            t->printer.reset();
            lock.lock();
            t->threads = 0;
        };
        auto end = [&] {
            t->done = true;
            changed.notify_all();
        };
        if (!wait_to_begin_locked(lock, t)) {
            release();
            return end();
        }
        lock.unlock();
        if (std::string why = begin(t); !why.empty()) {
            lock.lock();
            fail_locked(t->number, why);
            release();
            return end();
        }
        std::vector<std::uint8_t> line(t->asIs ? 0 : t->lineBytes);
        lock.lock();
        halftoning_locked(t, true);
        for (;;) {
            changed.wait(lock, [&] { return stopped_locked(t->number) || !t->bands.empty() || t->allRead; });
            if (stopped_locked(t->number)) {
                release();
                return end();
            }
            if (t->bands.empty()) break;  // every line is in
            Band band = std::move(t->bands.front());
            t->bands.pop_front();
            lock.unlock();
            std::string why;
            for (std::uint32_t i = 0; i < band.lines && why.empty(); ++i) {
                const std::uint8_t* raw = band.bytes.data.get() + i * t->rawBytes;
                // converted here, beside the other pages, not on the one reader
                if (!t->asIs) driver::convert_line(t->input, t->settings.mono, raw, line.data());
                const auto r = t->printer->write_line(std::span(t->asIs ? raw : line.data(), t->lineBytes));
                if (!r) why = t->prefix + words(r.error(), t->job->settings());
            }
            lock.lock();
            give_back_locked(std::move(band));
            changed.notify_all();
            if (!why.empty()) {
                fail_locked(t->number, why);
                release();
                return end();
            }
        }
        halftoning_locked(t, false);  // its lines are in: its share goes to the others
        lock.unlock();
        const auto r = t->printer->finish();
        lock.lock();
        if (!r) {
            fail_locked(t->number, t->prefix + words(r.error(), t->job->settings()));
            release();
            return end();
        }
        release();
        idle_.push_back(std::move(t->job));
        if (idle_.size() > threads_) idle_.erase(idle_.begin());
        if (stopped_locked(t->number)) return end();
        std::optional<raster::EncodedPage> encoded = t->output->finish();
        t->output.reset();
        if (!encoded) {
            fail_locked(t->number, t->prefix + "libcups cannot write the output page's header");
            return end();
        }
        // pages go out in order
        changed.wait(lock, [&] { return stopped_locked(t->number) || nextPut_ == t->number; });
        if (stopped_locked(t->number)) return end();
        lock.unlock();
        const bool ok = put_(std::move(*encoded), t->number);
        lock.lock();
        if (ok) {
            ++pages_;
            ++nextPut_;
        } else {
            fail_locked(t->number, "");
        }
        end();
    }

    const std::function<bool(raster::EncodedPage, int)>& put_;
    const unsigned threads_;
    const std::size_t budget_;  // bytes of bands
    std::size_t allocated_ = 0;
    std::vector<Buffer> free_;
    std::vector<std::unique_ptr<JobPrinter>> idle_;
    std::vector<std::unique_ptr<PageTask>> tasks_;  // in page order
    std::vector<PageTask*> halftoning_;             // begun, lines still coming: by page number
    int nextStart_ = 1, nextPut_ = 1, pages_ = 0;
    int failPage_ = INT_MAX;
    std::string failText_;
    bool stop_ = false;
    const LoopConfig& config_;
    const Messages& messages_;
};

}  // namespace

LoopOutcome run_pages(const ReadInput& read, const std::function<bool(raster::EncodedPage, int)>& put,
                      const LoopConfig& config, const Messages& messages,
                      const volatile std::sig_atomic_t* cancel) {
    // The reader stays on this thread; each page halftones on a worker of its
    // own, up to `threads` pages at once, so that reading, line conversion,
    // halftoning and writing overlap.
    auto cancelled = [&] { return cancel && *cancel; };
    Flight flight(put, config.options.threads, config, messages);
    driver::RasterReader in(read);
    for (int number = 1;; ++number) {
        if (cancelled()) break;
        cups_page_header2_t h;
        const auto next = in.next_page(h);
        if (next == driver::RasterReader::Next::End) break;
        if (next == driver::RasterReader::Next::Failed) {
            if (!cancelled()) flight.fail(number, in.error());  // a read cut short by SIGTERM is no fault
            break;
        }
        const std::string page = "page " + std::to_string(number) + ": ";
        if (std::string why = driver::check_page_count(static_cast<std::uint32_t>(number), config.limits);
            !why.empty()) {
            flight.fail(number, page + why);
            break;
        }
        if (std::string why = driver::check_header(h, config.limits); !why.empty()) {
            flight.fail(number, page + "cannot print " + why);
            break;
        }
        if (!flight.wait_for_slot(number, cancel)) break;
        auto task = std::make_unique<PageTask>();
        task->number = number;
        task->prefix = page;
        task->header = h;
        task->input = driver::input_page(h);
        task->settings = page_settings(config.options, h, config.limits.builtinResolutions);
        task->rawBytes = h.cupsBytesPerLine;
        task->lineBytes = std::size_t{task->input.width} * (task->settings.mono ? 1 : 3);
        task->asIs = task->input.samples == driver::Samples::Rgb && !task->settings.mono &&
                     task->rawBytes == task->lineBytes;
        const std::size_t rawBytes = task->rawBytes;  // its worker's from here on
        PageTask* t = task.get();
        flight.start(std::move(task));
        // the lines as they come: the workers convert them
        const auto perBand = static_cast<std::uint32_t>(std::max<std::size_t>(1, kBandBytes / rawBytes));
        bool ok = true;
        for (std::uint32_t y = 0; y < h.cupsHeight && ok;) {
            const std::uint32_t n = std::min(perBand, h.cupsHeight - y);
            std::optional<Band> band = flight.take_band(number, n * rawBytes, cancel);
            if (!band) {
                ok = false;
                break;
            }
            for (; band->lines < n; ++band->lines, ++y) {
                if (cancelled()) {
                    flight.stop();
                    ok = false;
                    break;
                }
                if (!in.read_line(std::span(band->bytes.data.get() + band->lines * rawBytes, rawBytes))) {
                    if (!cancelled()) flight.fail(number, in.error());
                    ok = false;
                    break;
                }
            }
            flight.push(*t, std::move(*band));  // a part band of a failed page is let go with it
        }
        if (!ok) break;
        flight.all_read(*t);
    }
    LoopOutcome out;
    if (cancelled()) flight.stop();  // the pages not yet handed on are dropped
    const auto [text, failed] = flight.finish();
    out.pages = flight.pages();
    out.cancelled = cancelled();
    if (out.cancelled) return out;
    if (failed) {
        if (!text.empty()) messages("ERROR: " + text);
        out.failed = true;
    }
    return out;
}

}  // namespace kavrin::filter
