#include "page_loop.h"

#include <optional>
#include <vector>

#include "input_line.h"
#include "job_defaults.h"
#include "setups.h"

namespace kavrin::filter {
namespace {

using driver::grey_page;

// The settings of a page: the job's options, the page's resolution and
// colour space, and the kind from the options or the header; the table keys
// by the driver's rule (a grey page takes the black-only table).
JobSettings page_settings(const FilterOptions& o, const cups_page_header2_t& h, bool builtinSet) {
    JobSettings s;
    s.color = o.color;
    const driver::HalftoneKind* fromHeader =
        h.cupsInteger[0] >= 1 ? driver::find_kind(static_cast<int>(h.cupsInteger[0]) - 1) : nullptr;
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
           a.yResolution == b.yResolution;
}

}  // namespace

LoopOutcome run_pages(const ReadInput& read, const std::function<bool(raster::PageRaster, int)>& put,
                      const LoopConfig& config, const Messages& messages,
                      const volatile std::sig_atomic_t* cancel) {
    LoopOutcome out;
    auto cancelled = [&] { return cancel && *cancel; };
    auto error = [&](const std::string& text) {
        out.cancelled = cancelled();  // a read cut short by SIGTERM is no fault
        if (!out.cancelled) {
            messages("ERROR: " + text);
            out.failed = true;
        }
        return out;
    };
    auto words = [&](const JobError& e, const JobSettings& s) {
        return config.explain ? config.explain(e, s) : e.describe();
    };
    driver::RasterReader in(read);
    // one colour object for the pages of one resolution, colour space and kind
    std::optional<JobPrinter> job;
    std::vector<std::uint8_t> line, samples;
    for (int number = 1;; ++number) {
        if (cancelled()) {
            out.cancelled = true;
            return out;
        }
        cups_page_header2_t h;
        const auto next = in.next_page(h);
        if (next == driver::RasterReader::Next::End) {
            out.cancelled = cancelled();  // SIGTERM while waiting for a header ends the input too
            return out;
        }
        if (next == driver::RasterReader::Next::Failed) return error(in.error());
        const std::string page = "page " + std::to_string(number) + ": ";
        if (std::string why = driver::check_page_count(static_cast<std::uint32_t>(number), config.limits);
            !why.empty())
            return error(page + why);
        if (std::string why = driver::check_header(h, config.limits); !why.empty())
            return error(page + "cannot print " + why);
        const driver::InputPage input = driver::input_page(h);
        const JobSettings settings = page_settings(config.options, h, config.limits.builtinResolutions);
        if (!job || !same_job(job->settings(), settings)) {
            job.reset();
            auto made = JobPrinter::create(settings, config.fetch);
            if (!made) return error(page + words(made.error(), settings));
            job.emplace(std::move(*made));
        }
        raster::PageRaster output(raster::output_header(h, settings.mono, config.options.order));
        auto printer = job->begin_page(h.cupsWidth, h.cupsHeight,
                                       [&output](std::uint32_t y, std::span<const std::uint8_t> rows) {
                                           output.put(y, rows);
                                       });
        if (!printer) return error(page + words(printer.error(), settings));
        messages("INFO: printing page " + std::to_string(number));
        line.resize(h.cupsBytesPerLine);
        samples.resize(std::size_t{input.width} * (settings.mono ? 1 : 3));
        for (std::uint32_t y = 0; y < h.cupsHeight; ++y) {
            if (cancelled()) {
                out.cancelled = true;
                return out;  // the page is dropped
            }
            if (!in.read_line(line)) return error(in.error());
            driver::convert_line(input, settings.mono, line.data(), samples.data());
            if (auto r = printer->write_line(samples); !r) return error(page + words(r.error(), settings));
        }
        if (auto r = printer->finish(); !r) return error(page + words(r.error(), settings));
        if (!put(std::move(output), number)) {
            out.failed = true;
            return out;
        }
        ++out.pages;
    }
}

}  // namespace kavrin::filter
