// PDF: Ghostscript renders each page to 8-bit CUPS raster on a pipe; the
// pages go through the raster callbacks as they arrive.
#include <memory>
#include <string>
#include <vector>

#include "app_context.h"
#include "document_filters.h"
#include "ghostscript_command.h"
#include "raster_job.h"
#include "render_process.h"

namespace kavrin::app {

namespace {

ssize_t read_cb(void* process, unsigned char* bytes, std::size_t size) {
    return static_cast<RenderProcess*>(process)->read(bytes, size);
}

struct OptionsDeleter {
    void operator()(pappl_pr_options_t* o) const { papplJobDeletePrintOptions(o); }
};

bool failed(pappl_job_t* job, const std::string& message) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    return false;
}

}  // namespace

bool pdf_filter(pappl_job_t* job, pappl_device_t* device, void* data) {
    auto* context = static_cast<AppContext*>(data);
    std::unique_ptr<pappl_pr_options_t, OptionsDeleter> options(
        papplJobCreatePrintOptions(job, 0, true));
    if (!options) return failed(job, "cannot make the job's print options");

    RenderRequest request;
    request.input = papplJobGetFilename(job);
    request.xResolution = options->printer_resolution[0];
    request.yResolution = options->printer_resolution[1];
    request.widthHundredthsMm = options->media.size_width;
    request.lengthHundredthsMm = options->media.size_length;
    request.mono = options->print_color_mode != PAPPL_COLOR_MODE_COLOR;
    RenderProcess gs(ghostscript_arguments(request), std::chrono::seconds(context->ghostscriptSeconds),
                     [job] { return papplJobIsCanceled(job); });
    if (!gs.started()) return failed(job, "Ghostscript: " + gs.why());

    cups_raster_t* ras = cupsRasterOpenIO(read_cb, &gs, CUPS_RASTER_READ);
    if (!ras) return failed(job, "cannot read Ghostscript's raster");
    if (!raster_start_job(job, options.get(), device)) {
        cupsRasterClose(ras);
        return false;
    }
    bool ok = true;
    unsigned page = 0;
    std::vector<unsigned char> line;
    while (ok && cupsRasterReadHeader2(ras, &options->header)) {
        ++page;
        // The header is checked before its line size is trusted.
        if (!raster_start_page(job, options.get(), device, page)) {
            ok = false;
            break;
        }
        line.resize(options->header.cupsBytesPerLine);
        for (unsigned y = 0; ok && y < options->header.cupsHeight; ++y) {
            if (cupsRasterReadPixels(ras, line.data(), options->header.cupsBytesPerLine) !=
                options->header.cupsBytesPerLine) {
                ok = failed(job, "Ghostscript's page " + std::to_string(page) + " ended early" +
                                     (gs.why().empty() ? "" : ": " + gs.why()));
                break;
            }
            ok = raster_write_line(job, options.get(), device, y, line.data());
        }
        ok = raster_end_page(job, options.get(), device, page) && ok;
        if (ok) papplJobSetImpressionsCompleted(job, 1);
    }
    cupsRasterClose(ras);
    ok = raster_end_job(job, options.get(), device) && ok;
    if (!ok) return false;  // the child is killed with gs
    if (!gs.why().empty()) return failed(job, "Ghostscript: " + gs.why());
    if (const std::string e = gs.finish(); !e.empty()) return failed(job, "Ghostscript: " + e);
    if (page == 0) return failed(job, "Ghostscript made no page from the document");
    papplJobSetImpressions(job, static_cast<int>(page));
    return true;
}

}  // namespace kavrin::app
