// PWG raster spooled like any other document (see pwg_spool.cpp): its pages
// through the raster callbacks, in the client's own colour space and
// resolution.
#include <fcntl.h>
#include <string>
#include <vector>
#include <unistd.h>

#include "app_context.h"
#include "document_filters.h"
#include "job_gate.h"
#include "job_report.h"
#include "raster_job.h"
#include "raster_reader.h"

namespace kavrin::app {

namespace {

bool print_pwg(pappl_job_t* job, pappl_device_t* device, const std::string& file) {
    PrintOptions options(papplJobCreatePrintOptions(job, 0, true));
    if (!options) return job_failed(job, "cannot make the job's print options");
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return job_failed(job, "cannot open the job's document", PAPPL_JREASON_ABORTED_BY_SYSTEM);
    driver::RasterReader ras([fd](unsigned char* bytes, std::size_t size) { return ::read(fd, bytes, size); });
    bool ok = raster_start_job(job, options.get(), device);
    unsigned page = 0;
    std::vector<unsigned char> line;
    using Next = driver::RasterReader::Next;
    for (Next next; ok && !papplJobIsCanceled(job) && (next = ras.next_page(options->header)) != Next::End;) {
        if (next == Next::Failed) {
            ok = job_failed(job, (page ? "after page " + std::to_string(page) + ": " : std::string()) + ras.error());
            break;
        }
        ++page;
        // The header is checked before its line size is trusted.
        if (!raster_start_page(job, options.get(), device, page)) {
            ok = false;
            break;
        }
        line.resize(options->header.cupsBytesPerLine);
        // A page cut short is told by the end of the page.
        for (unsigned y = 0; ok && y < options->header.cupsHeight && ras.read_line(line); ++y)
            ok = raster_write_line(job, options.get(), device, y, line.data());
        ok = raster_end_page(job, options.get(), device, page) && ok;
        if (ok) papplJobSetImpressionsCompleted(job, 1);
    }
    if (papplJobGetData(job)) ok = raster_end_job(job, options.get(), device) && ok;
    if (ok) papplJobSetImpressions(job, static_cast<int>(page));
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
