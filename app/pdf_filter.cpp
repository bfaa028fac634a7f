// PDF: Ghostscript renders each page to 8-bit CUPS raster on a pipe; the
// pages go through the raster callbacks as they arrive.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "app_context.h"
#include "document_filters.h"
#include "ghostscript_command.h"
#include "job_report.h"
#include "raster_job.h"
#include "raster_reader.h"
#include "render_process.h"

namespace kavrin::app {

namespace {

// One pass of Ghostscript over the document, its pages fed to the raster
// callbacks; false when a page or the renderer failed.  Its output is read
// by the driver's raster reader: a stream Ghostscript leaves cut short is a
// failure even when it exits 0.
bool render_once(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                 const RenderRequest& request, const AppContext& context, unsigned& page) {
    RenderProcess gs(ghostscript_arguments(request), std::chrono::seconds(context.ghostscriptSeconds),
                     [job] { return papplJobIsCanceled(job); });
    if (!gs.started()) return job_failed(job, "Ghostscript: " + gs.why());
    driver::RasterReader ras([&gs](unsigned char* bytes, std::size_t size) { return gs.read(bytes, size); });
    const unsigned first = page;
    bool ok = true;
    std::vector<unsigned char> line;
    for (driver::RasterReader::Next next; ok && (next = ras.next_page(options->header)) != driver::RasterReader::Next::End;) {
        if (next == driver::RasterReader::Next::Failed) {
            // A deadline or a cancel says more than what was left on the pipe.
            if (!gs.why().empty()) return job_failed(job, "Ghostscript: " + gs.why());
            const std::string e = gs.finish();
            if (ras.pages() == 0 && ras.error() == "the input is empty")
                return job_failed(job, e.empty() ? "Ghostscript made no page from the document" : "Ghostscript: " + e);
            return job_failed(job, "Ghostscript's output: " + ras.error() + (e.empty() ? "" : " (" + e + ")"));
        }
        ++page;
        // The header is checked before its line size is trusted.
        if (!raster_start_page(job, options, device, page)) {
            ok = false;
            break;
        }
        line.resize(options->header.cupsBytesPerLine);
        for (unsigned y = 0; ok && y < options->header.cupsHeight; ++y) {
            if (!ras.read_line(line)) {
                ok = job_failed(job, "Ghostscript's page " + std::to_string(page) + " ended early" +
                                     (gs.why().empty() ? "" : ": " + gs.why()));
                break;
            }
            ok = raster_write_line(job, options, device, y, line.data());
        }
        ok = raster_end_page(job, options, device, page) && ok;
        if (ok) papplJobSetImpressionsCompleted(job, 1);
    }
    if (!ok) return false;  // the child is killed with gs
    if (!gs.why().empty()) return job_failed(job, "Ghostscript: " + gs.why());
    if (const std::string e = gs.finish(); !e.empty()) return job_failed(job, "Ghostscript: " + e);
    if (page == first) return job_failed(job, "Ghostscript made no page from the document");
    return true;
}

}  // namespace

bool pdf_filter(pappl_job_t* job, pappl_device_t* device, void* data) {
    const auto* context = static_cast<const AppContext*>(data);
    PrintOptions options(papplJobCreatePrintOptions(job, 0, true));
    if (!options) return job_failed(job, "cannot make the job's print options");

    RenderRequest request;
    // PAPPL gives no file for a job cancelled before it started.
    const char* file = papplJobGetFilename(job);
    if (!file) return job_failed(job, "the job has no document (cancelled before it started)");
    request.input = file;
    request.xResolution = options->printer_resolution[0];
    request.yResolution = options->printer_resolution[1];
    request.widthHundredthsMm = options->media.size_width;
    request.lengthHundredthsMm = options->media.size_length;
    request.mono = options->print_color_mode != PAPPL_COLOR_MODE_COLOR;
    request.firstPage = options->first_page;
    request.lastPage = options->last_page;

    if (!raster_start_job(job, options.get(), device)) return false;
    bool ok = true;
    unsigned page = 0;
    // Collated copies: the document rendered once a copy, pages never held.
    for (int copy = 0; ok && copy < std::max(1, options->copies) && !papplJobIsCanceled(job); ++copy)
        ok = render_once(job, options.get(), device, request, *context, page);
    ok = raster_end_job(job, options.get(), device) && ok;
    if (ok) papplJobSetImpressions(job, static_cast<int>(page));
    return ok;
}

}  // namespace kavrin::app
