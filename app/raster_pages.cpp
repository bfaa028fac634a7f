/*
 * Pulls one page at a time from a raster stream and passes it through raster_start_page,
 * raster_write_line and raster_end_page, which need the job data that raster_start_job stored
 * beforehand.
 */
#include "raster_pages.h"

#include <vector>

#include "job_report.h"
#include "raster_job.h"

namespace kavrin::app {

bool feed_raster_pages(pappl_job_t* job, pappl_pr_options_t* options, pappl_device_t* device,
                       cups_raster_t* ras, unsigned& page, const ShortPage& cutShort) {
    bool ok = true;
    std::vector<unsigned char> line;
    while (ok && !papplJobIsCanceled(job) && cupsRasterReadHeader2(ras, &options->header)) {
        ++page;
        // The header is checked before its line size is trusted.
        if (!raster_start_page(job, options, device, page)) return false;
        line.resize(options->header.cupsBytesPerLine);
        for (unsigned y = 0; ok && y < options->header.cupsHeight; ++y) {
            if (cupsRasterReadPixels(ras, line.data(), options->header.cupsBytesPerLine) !=
                options->header.cupsBytesPerLine) {
                ok = job_failed(job, cutShort(page, y, options->header.cupsHeight));
                break;
            }
            ok = raster_write_line(job, options, device, y, line.data());
        }
        // The call stands left of && so that a page which failed part-way is still ended and its
        // page object released; the earlier failure is kept in ok.
        ok = raster_end_page(job, options, device, page) && ok;
        // The value is added to the job's count, not stored as a total.
        if (ok) papplJobSetImpressionsCompleted(job, 1);
    }
    return ok;
}

}  // namespace kavrin::app
