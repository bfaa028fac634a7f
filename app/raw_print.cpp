// Jobs already in the device format (1-bit CUPS raster made elsewhere) are
// copied to the device as they are.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "app_context.h"
#include "document_filters.h"
#include "job_gate.h"
#include "job_report.h"

namespace kavrin::app {

namespace {

// Copies the file in blocks and stops at the first failed read or write. The device's own opening
// error is looked at first, so a dead device is reported without touching the file.
bool copy_file(pappl_job_t* job, JobOutput& out, const std::string& file) {
    if (!out.error().empty())
        return job_failed(job, "cannot open the device: " + out.error(), PAPPL_JREASON_ABORTED_BY_SYSTEM);
    const int fd = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return job_failed(job, std::string("cannot open the job's file: ") + std::strerror(errno),
                                  PAPPL_JREASON_ABORTED_BY_SYSTEM);
    unsigned char buffer[65536];
    bool readOk = true, writeOk = true;
    // A read of 0 bytes ends the loop: a 150000-byte file can come as 65536, 65536 and 18928
    // bytes, then 0. A read interrupted by a signal is simply tried again.
    for (ssize_t n; readOk && writeOk && (n = read(fd, buffer, sizeof buffer)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) readOk = false;
        else writeOk = out.write(buffer, static_cast<std::size_t>(n));
    }
    close(fd);
    // Flushing is tried only when each write succeeded, and its failure counts as a write failure.
    writeOk = writeOk && out.flush();
    if (!readOk) return job_failed(job, "reading the job's file failed", PAPPL_JREASON_ABORTED_BY_SYSTEM);
    if (!writeOk)
        return job_failed(job, "writing to the device failed: " + out.error(), PAPPL_JREASON_ABORTED_BY_SYSTEM);
    return true;
}

}  // namespace

bool print_raw_file(pappl_job_t* job, pappl_pr_options_t*, pappl_device_t* device) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(papplJobGetPrinter(job), &data);
    auto* context = static_cast<AppContext*>(data.extension);
    if (!context) return job_failed(job, "the printer has no driver context");
    JobTicket ticket(context->gate, job, device);
    // A job that was not given the verdict to print ends here, before its document is looked up or
    // the output used.
    if (ticket.verdict() != JobTicket::Verdict::Print) return end_unprinted(ticket, job);
    const auto document = job_document(job);
    if (!document) return true;
    const bool ok = copy_file(job, ticket.output(), *document);
    // The result has to reach the ticket before the return destroys it.
    ticket.set_result(ok);
    return ok;
}

}  // namespace kavrin::app
