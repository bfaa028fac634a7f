// PWG raster spooled like any other document (see pwg_spool.cpp): its pages
// through the raster callbacks, in the client's own colour space and
// resolution.
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "app_context.h"
#include "document_filters.h"
#include "job_gate.h"
#include "job_report.h"
#include "raster_job.h"
#include "raster_pages.h"

namespace kavrin::app {

namespace {

bool print_pwg(pappl_job_t* job, pappl_device_t* device, const std::string& file) {
    PrintOptions options(papplJobCreatePrintOptions(job, 0, true));
    if (!options) return job_failed(job, "cannot make the job's print options");
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return job_failed(job, "cannot open the job's document", PAPPL_JREASON_ABORTED_BY_SYSTEM);
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    bool ok = ras != nullptr;
    unsigned page = 0;
    if (!ok) job_failed(job, "the document is not PWG raster");
    ok = ok && raster_start_job(job, options.get(), device);
    if (ok) {
        ok = feed_raster_pages(job, options.get(), device, ras, page, [](unsigned p, unsigned y, unsigned h) {
            return "page " + std::to_string(p) + ": the document ended after " + std::to_string(y) + " of " +
                   std::to_string(h) + " lines";
        });
        if (ok && page == 0 && !papplJobIsCanceled(job)) ok = job_failed(job, "the document holds no page");
        ok = raster_end_job(job, options.get(), device) && ok;
        if (ok) papplJobSetImpressions(job, static_cast<int>(page));
    }
    if (ras) cupsRasterClose(ras);
    close(fd);
    return ok;
}

}  // namespace

bool pwg_filter(pappl_job_t* job, pappl_device_t* device, void* data) {
    JobTicket ticket(static_cast<AppContext*>(data)->gate, job, device);
    if (ticket.verdict() != JobTicket::Verdict::Print) return end_unprinted(ticket, job);
    const auto document = job_document(job);
    if (!document) return true;
    const bool ok = print_pwg(job, device, *document);
    ticket.set_result(ok);
    return ok;
}

}  // namespace kavrin::app
