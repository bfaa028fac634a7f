#include "page_loop.h"

#include <memory>
#include <optional>
#include <vector>

#include "job_defaults.h"
#include "setups.h"

namespace kavrin::filter {
namespace {

struct Input {
    const ReadInput* read;
    std::size_t bytes = 0;
};

ssize_t read_input(void* ctx, unsigned char* buffer, std::size_t length) {
    auto* in = static_cast<Input*>(ctx);
    const ssize_t n = (*in->read)(buffer, length);
    if (n > 0) in->bytes += static_cast<std::size_t>(n);
    return n;
}

struct RasterCloser {
    void operator()(cups_raster_t* r) const { cupsRasterClose(r); }
};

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
    auto error = [&](const std::string& text) {
        messages("ERROR: " + text);
        out.failed = true;
        return out;
    };
    auto words = [&](const JobError& e, const JobSettings& s) {
        return config.explain ? config.explain(e, s) : e.describe();
    };
    Input input{&read};
    std::unique_ptr<cups_raster_t, RasterCloser> in(cupsRasterOpenIO(read_input, &input, CUPS_RASTER_READ));
    if (!in) return error(input.bytes == 0 ? "the input is empty" : "the input is not CUPS raster");
    // one colour object for the pages of one resolution, colour space and kind
    std::optional<JobPrinter> job;
    std::vector<unsigned char> line;
    for (int number = 1;; ++number) {
        if (cancel && *cancel) {
            out.cancelled = true;
            return out;
        }
        cups_page_header2_t h;
        if (!cupsRasterReadHeader2(in.get(), &h)) {
            out.cancelled = cancel && *cancel;
            if (number > 1 || out.cancelled) return out;
            return error(input.bytes == 0 ? "the input is empty"
                                          : "the input is not CUPS raster (no page header could be read)");
        }
        const std::string page = "page " + std::to_string(number) + ": ";
        if (std::string why = check_header(h, config.limits); !why.empty())
            return error(page + "cannot print " + why);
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
        for (std::uint32_t y = 0; y < h.cupsHeight; ++y) {
            if (cancel && *cancel) {
                out.cancelled = true;
                return out;  // the page is dropped
            }
            if (cupsRasterReadPixels(in.get(), line.data(), h.cupsBytesPerLine) != h.cupsBytesPerLine) {
                if (cancel && *cancel) {
                    out.cancelled = true;
                    return out;
                }
                return error(page + "the input ends after " + std::to_string(y) + " of " +
                             std::to_string(h.cupsHeight) + " lines");
            }
            if (auto r = printer->write_line(line); !r) return error(page + words(r.error(), settings));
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
