/*
 * Goes through the printers and, for those that list formats, compares the format of aborted jobs
 * without a message with that list. check_printer builds one PrinterFormats on its stack, and
 * check_job reads it for that printer's jobs. The message set on a job is also its mark: the next
 * pass skips it, so passes can repeat.
 */
#include "unsupported_format.h"

#include <cstring>

#include "job_gate.h"
#include "job_output.h"

namespace kavrin::app {

namespace {

struct PrinterFormats {
    ipp_attribute_t* supported;
    std::string list;
    std::string deviceUri;
    JobGate* gate;
};

void check_job(pappl_job_t* job, void* data) {
    const auto* p = static_cast<const PrinterFormats*>(data);
    if (papplJobGetState(job) != IPP_JSTATE_ABORTED || papplJobGetMessage(job)) return;
    const char* format = papplJobGetFormat(job);
    if (!format || ippContainsString(p->supported, format)) return;
    const std::string message = unsupported_format_message(format, p->list);
    papplJobSetMessage(job, "%s", message.c_str());
    papplJobSetReasons(job, PAPPL_JREASON_DOCUMENT_FORMAT_ERROR, PAPPL_JREASON_NONE);
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    bool directory = false;
    const char* name = papplJobGetName(job);
    const std::string file = file_device_path(p->deviceUri, name ? name : "untitled", &directory);
    if (directory) p->gate->remove_if_empty_and_idle(p->deviceUri, file);
}

void check_printer(pappl_printer_t* printer, void* gate) {
    ipp_t* attrs = papplPrinterGetDriverAttributes(printer);
    const char* uri = papplPrinterGetDeviceURI(printer);
    PrinterFormats p{ippFindAttribute(attrs, "document-format-supported", IPP_TAG_MIMETYPE), {}, uri ? uri : "",
                     static_cast<JobGate*>(gate)};
    if (p.supported) {
        for (int i = 0; i < ippGetCount(p.supported); ++i) {
            const char* f = ippGetString(p.supported, i, nullptr);
            // Left out of the text only: the attribute still holds it, so check_job returns early
            // for a job of this format.
            if (std::strcmp(f, "application/octet-stream") == 0) continue;  // typed on arrival
            p.list += (p.list.empty() ? "" : ", ") + std::string(f);
        }
        papplPrinterIterateAllJobs(printer, check_job, &p, 1, 0);
    }
    // p.supported points into attrs, so this must follow the job iteration.
    ippDelete(attrs);
}

}  // namespace

std::string unsupported_format_message(const std::string& format, const std::string& supported) {
    std::string shown;
    // Control bytes become '?', so a newline cannot split the log line; where char is signed,
    // bytes from 0x80 up are negative and become '?' too.
    for (const char c : format) shown += (c < 0x20 || c == 0x7f) ? '?' : c;
    return "document-format '" + shown + "' is not one this printer prints (" + supported + ")";
}

void name_unsupported_formats(pappl_system_t* system, JobGate& gate) {
    papplSystemIteratePrinters(system, check_printer, &gate);
}

}  // namespace kavrin::app
