/*
 * Sets a print job up and starts its pages. The colour object is made and fed once for the job,
 * while halftone objects are made for a page's width, which is one of their parameters. Both ask
 * for resources in a chain: the number one call returns is fetched and handed to the next call,
 * until -1 ends it. A page first takes the objects it can from the job's pool, makes those still
 * lacking, and then runs as a wave, in stripes or on the caller's thread. A failure comes back as
 * a JobError naming the call and, for resources, the number asked for.
 */
#include <algorithm>

#include "line_layout.h"
#include "page_state.h"
#include "stripe_pipeline.h"
#include "thread_plan.h"
#include "wave_pipeline.h"

namespace kavrin {
namespace {

constexpr int kProtocolGuard = 32;  // no chain asks for more resources than this
// Lines a stripe of the threaded page: enough to make the hand-over cheap
// (a worker woken for every 8 lines spent a tenth of its time waking),
// few enough that several stripes are in flight on a short page.
constexpr std::uint32_t kStripeLines = 16;

std::string resource_step(const char* call, const char* what, std::int32_t number,
                          std::span<const std::uint8_t> bytes) {
    return std::string(call) + " with " + what + std::to_string(number) +
           (bytes.empty() ? " (not found)" : "");
}

// The settings as text for the message about an index without a fitting entry. Kind 0 is shown as
// 3, so a job of kind 0 reads "kind 3" here.
std::string index_keys(const JobSettings& s) {
    return "kind " + std::to_string(s.kind == 0 ? 3 : s.kind) + ", table variant " +
           std::to_string(s.color.tableVariant) + ", table " + std::to_string(s.color.tableNumber) +
           ", " + std::to_string(s.xResolution) + " x " + std::to_string(s.yResolution) + " dpi";
}

JobResult<void> load_colour(ColorMatch& cm, const ResourceFetch& fetch, const JobSettings& s) {
    std::int32_t next = cm.first_resource();
    std::span<const std::uint8_t> bytes = fetch(next);
    // An empty span is handed on as well. If the object refuses it, its own code is reported, and
    // the last field of the error tells a resource that was not found from one that was refused.
    auto r = cm.set_resource(bytes);
    if (!r) {
        std::string step = resource_step("CmSetResourceThk", "the resource index ", next, bytes);
        if (r.code() == RC_RESOURCE_NOT_FOUND && !bytes.empty()) step += ": no entry fits " + index_keys(s);
        return JobError{r.code(), step, JobStep::ResourceIndex, next, bytes.empty()};
    }
    next = *r;
    // The index is not counted: 32 further resources are accepted, and a request after those ends
    // the job with an error instead of looping for good.
    for (int guard = 0; next != -1; ++guard) {
        if (guard == kProtocolGuard)
            return JobError{RC_FAILED, "the colour object keeps asking for resources", JobStep::LookupTable, next};
        bytes = fetch(next);
        r = cm.set_resource(bytes);
        if (!r)
            return JobError{r.code(), resource_step("CmSetResourceThk", "lookup-table resource ", next, bytes),
                            JobStep::LookupTable, next, bytes.empty()};
        next = *r;
    }
    return {};
}

JobResult<Halftone> make_halftone(const HalftoneParams& params, const ColorMatch& cm,
                                  const ResourceFetch& fetch) {
    auto ht = Halftone::create(params, cm);
    if (!ht) return JobError{ht.code(), "HalftoneNewThk", JobStep::HalftoneNew};
    std::int32_t next = ht->first_resource();
    for (int guard = 0; next != -1; ++guard) {
        if (guard == kProtocolGuard)
            return JobError{RC_FAILED, "the halftone object keeps asking for resources", JobStep::HalftoneResource,
                            next};
        std::span<const std::uint8_t> bytes = fetch(next);
        auto r = ht->set_resource(bytes);
        if (!r)
            return JobError{r.code(), resource_step("HalftoneSetResourceThk", "resource ", next, bytes),
                            JobStep::HalftoneResource, next, bytes.empty()};
        next = *r;
    }
    // The object sits inside the local result, where *ht is an lvalue, so the move has to be
    // written out.
    return std::move(*ht);
}

}  // namespace

std::string JobError::describe() const {
    return message + " failed: " + std::to_string(code) + " " + name() + " (" + meaning() + ")";
}

JobResult<JobPrinter> JobPrinter::create(const JobSettings& settings, ResourceFetch fetch) {
    if (!fetch) return JobError{RC_FAILED, "JobPrinter::create without a resource fetch"};
    // The page width is not known yet, so the colour object gets a line width of 0; begin_page
    // fills in the real one for the halftone objects.
    auto cm = ColorMatch::create(settings.color, job_params(settings, 0));
    if (!cm) return JobError{cm.code(), "CmNewThk", JobStep::ColorNew};
    auto loaded = load_colour(*cm, fetch, settings);
    if (!loaded) return loaded.error();
    return JobPrinter(settings, std::move(fetch), std::move(*cm), std::make_shared<HalftonePool>());
}

JobResult<PagePrinter> JobPrinter::begin_page(std::uint32_t widthDots, std::uint32_t heightLines,
                                              PlaneSink sink) {
    const std::uint32_t unit = line_layout(settings_).dotUnit;
    // With kind 2 and an input ratio of 2 the unit is 3 dots: 300 dots pass, 301 are refused.
    // Later code relies on this when it divides bands into whole units.
    if (widthDots == 0 || widthDots % unit != 0)
        return JobError{RC_BAD_PARAMETER, "a page " + std::to_string(widthDots) +
                                              " dots wide (a positive multiple of " +
                                              std::to_string(unit) + " dots is needed)"};
    if (!sink) return JobError{RC_FAILED, "begin_page without a sink"};
    auto impl = std::make_unique<PagePrinter::Impl>();
    impl->settings = settings_;
    impl->width = widthDots;
    impl->height = heightLines;
    const LineLayout layout = line_layout(settings_);
    // For example, 100 dots at two 3-byte samples a dot make 600 bytes.
    impl->lineBytes = std::size_t{widthDots} * layout.samplesPerDot * layout.sampleBytes;
    impl->sink = std::move(sink);
    const page::ThreadPlan plan = page::thread_plan(settings_);
    impl->pool = pool_;
    if (plan.reusable) {
        // Pooled objects were made for one line width, so they serve only a page of that width.
        // They are moved out, and the pool is emptied in either case, so no object is shared by
        // two pages.
        if (pool_->width == widthDots) impl->objects = std::exchange(pool_->objects, {});
        pool_->objects.clear();
        if (impl->objects.size() > plan.objects)
            impl->objects.erase(impl->objects.begin() + plan.objects, impl->objects.end());
    }
    const HalftoneParams params = job_params(settings_, widthDots);
    while (impl->objects.size() < plan.objects) {  // here, not on the workers: engine A re-grids the table
        auto ht = make_halftone(params, cm_, fetch_);
        if (!ht) return ht.error();
        impl->objects.push_back(std::move(*ht));
    }
    // When the objects do not fit the wave, control falls through to the stripes if the plan
    // allows them, else to the caller's thread.
    if (plan.wave && page::wave_fits(impl->objects)) {
        impl->pipeline = std::make_unique<page::WavePipeline>(settings_, widthDots, impl->objects.front(),
                                                              impl->sink, std::max(1u, settings_.threads));
    } else if (plan.pipelined) {
        impl->pipeline = std::make_unique<page::StripePipeline>(settings_, widthDots, impl->objects,
                                                                impl->sink, kStripeLines, pool_->stripes,
                                                                pool_->crew);
    } else {
        impl->halftoner.emplace(settings_, widthDots);
        impl->packed.resize(impl->halftoner->packed_line_bytes());
        impl->rows.resize(impl->halftoner->rows_bytes());
    }
    return PagePrinter(std::move(impl));
}

}  // namespace kavrin
