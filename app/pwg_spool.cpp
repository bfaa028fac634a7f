// PAPPL 1.3.1 prints PWG raster while the client sends it, so a PWG job that
// arrives while another job prints is refused (server-error-busy) and left
// aborted, and that refusal takes PAPPL's locks in an order that deadlocks
// against saving the state.  This definition, in the executable, takes
// PAPPL's call for a Print-Job's or Send-Document's data: PWG and Apple
// raster are spooled to a file and queued like every other format
// (pwg_filter prints them); every other format goes to PAPPL's own code.
#include <cerrno>
#include <cstring>
#include <dlfcn.h>
#include <string_view>
#include <unistd.h>

#include <pappl/pappl.h>

#include "app_context.h"

extern "C" void _papplJobSubmitFile(pappl_job_t* job, const char* filename);  // PAPPL 1.3.1's, exported

namespace {

using CopyData = void (*)(pappl_client_t*, pappl_job_t*);

void drain(http_t* http) {
    char buffer[8192];
    while (httpRead2(http, buffer, sizeof buffer) > 0) {
    }
}

void respond(pappl_client_t* client, pappl_job_t* job) {
    ipp_t* response = papplClientRespondIPP(client, IPP_STATUS_OK, nullptr);
    ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_INTEGER, "job-id", papplJobGetID(job));
    ippAddInteger(response, IPP_TAG_JOB, IPP_TAG_ENUM, "job-state", papplJobGetState(job));
    ippAddString(response, IPP_TAG_JOB, IPP_TAG_KEYWORD, "job-state-reasons", nullptr, "none");
    if (ipp_attribute_t* uri = papplJobGetAttribute(job, "job-uri")) ippCopyAttribute(response, uri, 0);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) void _papplJobCopyDocumentData(pappl_client_t* client,
                                                                                 pappl_job_t* job) {
    static const auto pappl = reinterpret_cast<CopyData>(dlsym(RTLD_NEXT, "_papplJobCopyDocumentData"));
    const char* format = papplJobGetFormat(job);
    kavrin::app::AppContext* context = kavrin::app::app_context_of(job);
    const bool streamed =
        format && (std::string_view(format) == "image/pwg-raster" || std::string_view(format) == "image/urf");
    if (!streamed || !context || context->spoolDirectory.empty()) {
        if (pappl) pappl(client, job);
        return;
    }
    http_t* http = papplClientGetHTTP(client);
    char filename[1024];
    const int fd = papplJobOpenFile(job, filename, sizeof filename, context->spoolDirectory.c_str(), nullptr, "w");
    int error = fd < 0 ? errno : 0;
    char buffer[65536];
    ssize_t n = 0;
    while (!error && (n = httpRead2(http, buffer, sizeof buffer)) > 0) {
        for (ssize_t done = 0; !error && done < n;) {
            const ssize_t w = write(fd, buffer + done, static_cast<std::size_t>(n - done));
            if (w < 0 && errno == EINTR) continue;
            if (w <= 0) error = w < 0 ? errno : EIO;
            else done += w;
        }
    }
    if (n < 0 && !error) error = EIO;
    if (fd >= 0 && close(fd) != 0 && !error) error = errno;
    if (error) {
        drain(http);
        if (fd >= 0) unlink(filename);
        papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "Cannot spool the document: %s", std::strerror(error));
        papplClientRespondIPP(client, IPP_STATUS_ERROR_INTERNAL, "Cannot spool the document: %s", std::strerror(error));
        papplJobCancel(job);
        return;
    }
    _papplJobSubmitFile(job, filename);
    respond(client, job);
}
