#include "raster_job.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_context.h"
#include "job_gate.h"
#include "input_page.h"
#include "job_failure.h"
#include "job_report.h"
#include "job_settings.h"
#include "raster_output.h"

namespace kavrin::app {

namespace {

// What a job keeps between callbacks (papplJobSetData).
struct RasterJob {
    explicit RasterJob(JobTicket* t)
        : ticket(t), output([t](const std::uint8_t* b, std::size_t n) { return t->output().write(b, n); }) {}

    std::unique_ptr<JobTicket> ownTicket;  // streamed raster: no filter holds one
    JobTicket* ticket;
    AppContext* context = nullptr;
    JobSettings requested;  // from the job's attributes, at the job's resolution
    std::optional<JobPrinter> printer;
    std::optional<PagePrinter> page;
    RasterOutput output;
    InputPage input{};
    std::uint32_t lines = 0;  // lines of the page received
    // A client's PWG (or Apple) raster stream: the pages its first header
    // declares (0: not said) and the pages ended whole.
    bool pwg = false;
    std::uint32_t declaredPages = 0, pagesEnded = 0;
    std::vector<std::uint8_t> line;
    bool streamed = false;  // PAPPL's own raster loop, which counts a page as it starts it
    std::string error;  // the first failure; the PWG path ignores rwriteline's result
};

RasterJob* state(pappl_job_t* job) { return static_cast<RasterJob*>(papplJobGetData(job)); }

AppContext* context_of(pappl_job_t* job) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    return static_cast<AppContext*>(data.extension);
}

// Keeps the job's first failure: PAPPL's PWG path ignores rwriteline's result.
bool fail(pappl_job_t* job, RasterJob* r, const std::string& message,
          pappl_jreason_t reason = PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR) {
    // r is null while raster_start_job has not yet stored the state. Later failures are still
    // reported to the job but leave the first message in place.
    if (r && r->error.empty()) r->error = message;
    return job_failed(job, message, reason);
}

// A failed step of the chain: its words, and the reason a client reads.  A
// resource missing or an index without the set-up is the printer's own
// fault, not the document's.
bool chain_failed(pappl_job_t* job, RasterJob* r, const JobError& e, const JobSettings& s) {
    const driver::FailureClass c = driver::failure_class(e);
    const bool system = c == driver::FailureClass::Resource || c == driver::FailureClass::NoSetUp;
    return fail(job, r, driver::failure_text(e, r->context->resources(), s),
                system ? PAPPL_JREASON_ABORTED_BY_SYSTEM : PAPPL_JREASON_DOCUMENT_UNPRINTABLE_ERROR);
}

bool is_mono(pappl_color_mode_t mode) { return mode != PAPPL_COLOR_MODE_COLOR; }

Quality quality_of(ipp_quality_t q) {
    if (q == IPP_QUALITY_DRAFT) return Quality::Draft;
    if (q == IPP_QUALITY_HIGH) return Quality::High;
    return Quality::Normal;
}

// PAPPL's streamed raster loop counts each page as it starts it; the count
// is brought back to the pages written whole.
void count_written_pages(pappl_job_t* job, const RasterJob* r) {
    if (r->streamed)
        papplJobSetImpressionsCompleted(job, static_cast<int>(r->pagesEnded) - papplJobGetImpressionsCompleted(job));
}

}  // namespace

bool raster_start_job(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device) {
    AppContext* context = context_of(job);
    if (!context) return fail(job, nullptr, "the printer has no driver context");
    // A filter holds the job's ticket already; PWG and Apple raster come
    // straight from the client, without one.
    JobTicket* ticket = context->gate.ticket_of(job);
    std::unique_ptr<JobTicket> own;
    if (!ticket) {
        own = std::make_unique<JobTicket>(context->gate, job, device);
        if (own->verdict() != JobTicket::Verdict::Print) {
            if (papplJobIsCanceled(job)) return false;
            return fail(job, nullptr, "the server stopped before the job could print",
                        PAPPL_JREASON_ABORTED_BY_SYSTEM);
        }
        ticket = own.get();
    }
    if (!ticket->output().error().empty())
        return fail(job, nullptr, "cannot open the device: " + ticket->output().error(),
                    PAPPL_JREASON_ABORTED_BY_SYSTEM);
    auto r = std::make_unique<RasterJob>(ticket);
    r->ownTicket = std::move(own);
    r->context = context;
    r->streamed = r->ownTicket != nullptr;

    ipp_t* defaults = papplPrinterGetDriverAttributes(papplJobGetPrinter(job));
    const Lookup lookup = [&](std::string_view name) -> std::optional<std::string> {
        const std::string key(name);
        if (const char* v = cupsGetOption(key.c_str(), options->num_vendor, options->vendor))
            return std::string(v);
        const std::string def = key + "-default";
        if (ipp_attribute_t* a = ippFindAttribute(defaults, def.c_str(), IPP_TAG_ZERO)) {
            char text[256];
            ippAttributeString(a, text, sizeof(text));
            return std::string(text);
        }
        return std::nullopt;
    };
    std::string error;
    auto settings = chain_settings(quality_of(options->print_quality),
                                   is_mono(options->print_color_mode),
                                   options->printer_resolution[0], options->printer_resolution[1],
                                   lookup, error);
    ippDelete(defaults);
    if (!settings) return fail(job, nullptr, error, PAPPL_JREASON_ERRORS_DETECTED);
    r->requested = *settings;
    const char* format = papplJobGetFormat(job);
    r->pwg = format != nullptr && (std::string_view(format) == "image/pwg-raster" ||
                                   std::string_view(format) == "image/urf");
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "Halftone kind %d, %s, brightness %d, contrast %d, saturation %d",
                settings->kind, settings->mono ? "monochrome" : "colour", settings->color.brightness,
                settings->color.contrast, settings->color.saturation);
    papplJobSetData(job, r.release());
    return true;
}

namespace {

bool start_page(pappl_job_t* job, RasterJob* r, pappl_pr_options_t* options, unsigned page) {
    std::string error = driver::check_page_count(page, driver::RasterLimits{});
    auto input = error.empty() ? check_input_page(options->header, error) : std::nullopt;
    if (!input) return fail(job, r, "page " + std::to_string(page) + ": " + error,
                            PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
    r->input = *input;
    r->lines = 0;
    if (r->pwg && page == 1) r->declaredPages = options->header.cupsInteger[CUPS_RASTER_PWG_TotalPageCount];

    // A PWG raster client picks each page's resolution: the colour object
    // is made again only when it changes.
    JobSettings wanted = r->requested;
    wanted.xResolution = input->xResolution;
    wanted.yResolution = input->yResolution;
    if (!r->printer || r->printer->settings().xResolution != wanted.xResolution ||
        r->printer->settings().yResolution != wanted.yResolution) {
        r->printer.reset();
        auto printer = JobPrinter::create(wanted, r->context->fetch());
        if (!printer) return chain_failed(job, r, printer.error(), wanted);
        r->printer.emplace(std::move(*printer));
    }
    const bool mono = wanted.mono;
    r->line.assign(std::size_t{input->width} * (mono ? 1 : 3), 0);
    auto started = r->printer->begin_page(
        input->width, input->height,
        [r](std::uint32_t line, std::span<const std::uint8_t> rows) { r->output.put(line, rows); });
    if (!started) return chain_failed(job, r, started.error(), wanted);
    r->page.emplace(std::move(*started));
    r->output.begin_page(options->header, mono);
    return true;
}

}  // namespace

bool raster_start_page(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t*,
                       unsigned page) {
    RasterJob* r = state(job);
    if (!r) return false;
    const bool ok = start_page(job, r, options, page);
    if (!ok) count_written_pages(job, r);
    return ok;
}

bool raster_write_line(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned,
                       const unsigned char* line) {
    RasterJob* r = state(job);
    if (!r || !r->page || !r->error.empty()) return false;
    if (r->lines == r->input.height) return fail(job, r, "more lines than the page's height");
    ++r->lines;
    convert_line(r->input, r->printer->settings().mono, line, r->line.data());
    if (auto w = r->page->write_line(r->line); !w) return chain_failed(job, r, w.error(), r->printer->settings());
    return true;
}

bool raster_end_page(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*, unsigned page) {
    RasterJob* r = state(job);
    if (!r) return false;
    const std::string which = "page " + std::to_string(page);
    // PAPPL ends a PWG page whose client stopped sending as if it were whole.
    if (r->page && r->lines < r->input.height && r->error.empty() && !papplJobIsCanceled(job))
        fail(job, r,
             which + ": the raster was cut after " + std::to_string(r->lines) + " of " +
                 std::to_string(r->input.height) + " lines",
             PAPPL_JREASON_DOCUMENT_FORMAT_ERROR);
    if (r->page) {
        auto f = r->page->finish();
        r->page.reset();
        std::string error;
        if (!f) {
            if (r->error.empty()) chain_failed(job, r, f.error(), r->printer->settings());
        } else if (r->error.empty() && (!r->output.end_page(error) || !r->ticket->output().flush())) {
            const std::string& why = r->ticket->output().error();
            fail(job, r, which + ": writing to the device failed" + (why.empty() ? "" : ": " + why),
                 PAPPL_JREASON_ABORTED_BY_SYSTEM);
        } else if (r->error.empty()) {
            ++r->pagesEnded;
        }
    }
    count_written_pages(job, r);
    return r->error.empty();
}

bool raster_end_job(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t*) {
    std::unique_ptr<RasterJob> r(state(job));
    papplJobSetData(job, nullptr);
    if (r) count_written_pages(job, r.get());
    // PAPPL takes a PWG stream cut inside a page header, or ended by bytes
    // that are no header, as its end: the page count it declared tells.
    if (r && r->pwg && r->error.empty() && r->pagesEnded < r->declaredPages && !papplJobIsCanceled(job))
        fail(job, r.get(),
             "the raster ended after " + std::to_string(r->pagesEnded) + " of the " +
                 std::to_string(r->declaredPages) + " pages it declares");
    if (r && r->ownTicket) r->ownTicket->set_result(r->error.empty());
    return r && r->error.empty();
}

}  // namespace kavrin::app
