#include "halftone_lines.h"

#include <string>

#include "driver_error.h"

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

template <class T>
T take(JobResult<T> r) {
    if (!r) throw ToolError(r.error().describe(), kExitLibrary);
    return std::move(*r);
}

void take(JobResult<void> r) {
    if (!r) throw ToolError(r.error().describe(), kExitLibrary);
}

// The index keys the colour object looks up, for a refusal that names them.
int colour_class_key(const PrintSettings& s) {
    int cls = s.kind == 0 ? 2 : s.color.colorClass;
    int key = cls == 2 ? 4 : cls;
    if (s.color.classOverride == 1) key = 4;
    if (s.color.classOverride == 4) key = 0;
    return key;
}

JobPrinter create_job(const PrintSettings& s, const ResourceSource& res) {
    auto job = JobPrinter::create(job_settings(s), [&res](std::int32_t n) { return res.get(n); });
    if (!job && job.error().code == RC_RESOURCE_NOT_FOUND &&
        job.error().message.starts_with("CmSetResourceThk with the resource index") &&
        job.error().message.find("(not found)") == std::string::npos)
        throw ToolError("no entry of the resource index (" + res.describe() + ") fits kind " +
                            std::to_string(s.kind == 0 ? 3 : s.kind) + ", colour class key " +
                            std::to_string(colour_class_key(s)) + ", table variant " +
                            std::to_string(s.color.tableVariant) + ", table " +
                            std::to_string(s.color.tableNumber) + ", " + std::to_string(s.xResolution) +
                            " x " + std::to_string(s.yResolution) + " dpi",
                        kExitLibrary);
    return take(std::move(job));
}

}  // namespace

LineHalftoner::LineHalftoner(const PrintSettings& s, int width, int height, const ResourceSource& res,
                             Rows rows)
    : mono_(s.mono) {
    job_.emplace(create_job(s, res));
    // The page printer's threads must not see an exception: keep it for
    // the next line.
    page_.emplace(take(job_->begin_page(
        static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
        [this, rows = std::move(rows)](std::uint32_t line, std::span<const std::uint8_t> r) {
            try {
                rows(line, r);
            } catch (...) {
                std::lock_guard<std::mutex> lock(mutex_);
                if (!failure_) failure_ = std::current_exception();
            }
        })));
    if (mono_) grey_.resize(page_->line_bytes());
}

int LineHalftoner::samples() const {
    return static_cast<int>(page_->width() * line_layout(job_->settings()).samplesPerDot);
}

void LineHalftoner::check() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (failure_) std::rethrow_exception(failure_);
}

void LineHalftoner::line(const std::uint8_t* rgb) {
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

void LineHalftoner::finish() {
    take(page_->finish());
    check();
    page_.reset();
}

}  // namespace kavrin::driver
