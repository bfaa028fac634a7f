/*
 * Takes a page line by line and brings its rows to the sink, either through a pipeline of threads
 * or directly on the caller's thread. A failure in halftoning is kept and returned by later calls,
 * while a line refused for its size or position leaves the page usable. finish() ends the threads
 * before it touches the halftone objects, then pools or closes them.
 */
#include <algorithm>
#include <optional>

#include "line_halftoner.h"
#include "line_layout.h"
#include "page_state.h"
#include "stripe_pipeline.h"
#include "thread_plan.h"

namespace kavrin {

using page::LineHalftoner;

PagePrinter::PagePrinter(std::unique_ptr<Impl> impl) noexcept : impl_(std::move(impl)) {}
// The moves and the destructor are defined where Impl is complete, as unique_ptr needs for
// deleting it. A moved-from printer has no Impl and may only be assigned to or destroyed.
PagePrinter::PagePrinter(PagePrinter&&) noexcept = default;
PagePrinter& PagePrinter::operator=(PagePrinter&&) noexcept = default;
PagePrinter::~PagePrinter() = default;

std::uint32_t PagePrinter::width() const noexcept { return impl_->width; }
std::uint32_t PagePrinter::height() const noexcept { return impl_->height; }
std::uint32_t PagePrinter::plane_count() const noexcept { return impl_->settings.mono ? 1 : 4; }
std::size_t PagePrinter::row_bytes() const noexcept { return (std::size_t{impl_->width} + 7) / 8; }
std::size_t PagePrinter::line_bytes() const noexcept { return impl_->lineBytes; }

JobResult<void> PagePrinter::write_line(std::span<const std::uint8_t> samples) {
    Impl& p = *impl_;
    if (p.failed) return *p.failed;
    if (p.finished) return JobError{RC_FAILED, "write_line after finish"};
    if (p.next == p.height)
        return JobError{RC_FAILED, "line " + std::to_string(p.next) + " is past the page height"};
    const std::size_t need = line_bytes();
    if (samples.size() < need)
        return JobError{RC_FAILED, "line " + std::to_string(p.next) + " has " +
                                       std::to_string(samples.size()) + " bytes, needs " +
                                       std::to_string(need)};
    samples = samples.first(need);
    if (p.pipeline) {
        std::span<std::uint8_t> room = p.pipeline->next_line();
        if (room.empty()) {
            // No room means the pipeline has failed, so finish() has an error to give.
            p.failed = p.pipeline->finish().error();
            return *p.failed;
        }
        std::copy(samples.begin(), samples.end(), room.begin());  // the workers pack it
        p.pipeline->commit_line();
    } else {
        const bool asGiven = page::packed_as_given(p.settings);
        if (!asGiven) page::pack_line(p.settings, samples, p.packed);
        auto r = p.halftoner->run(p.objects.front(), asGiven ? samples : std::span<const std::uint8_t>(p.packed),
                                  p.next, p.rows);
        if (!r) {
            p.failed = r.error();
            return r;
        }
        p.sink(p.next, p.rows);
    }
    // Counts accepted lines only; finish() compares it with the page height.
    ++p.next;
    return {};
}

void PagePrinter::set_active_threads(unsigned n) {
    if (impl_->pipeline) impl_->pipeline->set_active(std::max(1u, n));
}

JobResult<void> PagePrinter::finish() {
    Impl& p = *impl_;
    if (p.finished) return p.failed ? JobResult<void>(*p.failed) : JobResult<void>();
    p.finished = true;
    if (p.pipeline && !p.failed) {
        auto r = p.pipeline->finish();
        if (!r) p.failed = r.error();
    }
    // The workers use the halftone objects, so they must have ended before these are pooled or
    // closed. After a failure this reset is also what stops them.
    p.pipeline.reset();
    if (!p.failed && p.next != p.height)
        p.failed = JobError{RC_FAILED, "the page ended after " + std::to_string(p.next) + " of " +
                                           std::to_string(p.height) + " lines"};
    // Objects of a failed page are not pooled; the loop below closes them.
    if (page::thread_plan(p.settings).reusable && !p.failed) {  // the job's next page of this width
        p.pool->width = p.width;
        p.pool->objects = std::move(p.objects);
        p.objects.clear();
    }
    // Goes on after a close that fails, so the rest are still closed, and keeps the first error.
    for (Halftone& ht : p.objects) {
        auto r = ht.close();
        if (!r && !p.failed) p.failed = JobError{r.code(), "HalftoneDeleteThk", JobStep::HalftoneDelete};
    }
    if (p.failed) return *p.failed;
    return {};
}

}  // namespace kavrin
