/*
 * Feeds RGB lines to the library's page printer and passes the plane rows it makes to the caller's
 * callback. The constructor creates the job and begins the page, line() is then called for each
 * line, and finish() ends the page. Errors come back in two ways: take() turns a refused library
 * call into a ToolError, and check() rethrows what the callback threw.
 */
#include "halftone_lines.h"

#include <string>

#include "driver_error.h"
#include "job_failure.h"

namespace kavrin::driver {

JobSettings job_settings(const PrintSettings& s) {
    JobSettings j;
    j.color = s.color;
    j.kind = s.kind;
    j.variant = s.variant;
    j.mono = s.mono;
    j.colorMode = s.colorMode;
    j.xResolution = s.xResolution;
    j.yResolution = s.yResolution;
    j.inputRatio = s.inputRatio;
    j.bandWidth = static_cast<std::uint32_t>(s.bandWidth);
    j.threads = s.threads;
    return j;
}

int dot_unit(const PrintSettings& s) { return static_cast<int>(line_layout(job_settings(s)).dotUnit); }

namespace {

// A failed step as a ToolError: a resource the source lacks is a resource
// problem (exit 1), anything else the library's refusal (exit 3).
[[noreturn]] void job_failed(const JobError& e, const ResourceSource& res, const JobSettings& s) {
    throw ToolError(failure_text(e, res, s),
                    failure_class(e) == FailureClass::Resource ? kExitFailure : kExitLibrary);
}

}  // namespace

// Reads the settings from job_ for the error text, so it can be used only once job_ is filled; the
// constructor therefore tests the result of create() by hand.
template <class T>
T LineHalftoner::take(JobResult<T> r) const {
    if (!r) job_failed(r.error(), *resources_, job_->settings());
    return std::move(*r);
}

void LineHalftoner::take(JobResult<void> r) const {
    if (!r) job_failed(r.error(), *resources_, job_->settings());
}

LineHalftoner::LineHalftoner(const PrintSettings& s, int width, int height, const ResourceSource& res,
                             Rows rows)
    : mono_(s.mono), resources_(&res) {
    const JobSettings js = job_settings(s);
    auto job = JobPrinter::create(js, res.fetch());
    if (!job) job_failed(job.error(), res, js);
    job_.emplace(std::move(*job));
    // The page printer's threads must not see an exception: keep it for
    // the next line.
    page_.emplace(take(job_->begin_page(
        static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
        [this, rows = std::move(rows)](std::uint32_t line, std::span<const std::uint8_t> r) {
            try {
                rows(line, r);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                // Only the first failure is kept, as later ones may just follow from it.
                if (!failure_) failure_ = std::current_exception();
            }
        })));
    samples_ = static_cast<int>(page_->width() * line_layout(job_->settings()).samplesPerDot);
    if (mono_) grey_.resize(page_->line_bytes());
}

void LineHalftoner::check() {
    std::lock_guard<std::mutex> lock(mutex_);
    // The failure is not cleared, so every later line() or finish() throws it again.
    if (failure_) std::rethrow_exception(failure_);
}

void LineHalftoner::line(const std::uint8_t* rgb) {
    // Checked before the write, so no line is sent after a known failure, and again after it to
    // report one that came up meanwhile.
    check();
    const std::size_t n = static_cast<std::size_t>(samples());
    if (mono_) {
        for (std::size_t i = 0; i < n; ++i) grey_[i] = luma(rgb + i * 3);
        take(page_->write_line(grey_));
    } else {
        take(page_->write_line({rgb, n * 3}));
    }
    check();
}

// Dropping the page ends the object's use: line(), stride() and plane_count() all read page_ and
// must not be called afterwards.
void LineHalftoner::finish() {
    take(page_->finish());
    check();
    page_.reset();
}

}  // namespace kavrin::driver
