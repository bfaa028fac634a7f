// What the filters and callbacks share: the job's print options as an owned
// object, and a failure told to the log, the job's message and its reasons.
#pragma once

#include <memory>
#include <string>

#include <pappl/pappl.h>

namespace kavrin::app {

struct OptionsDeleter {
    void operator()(pappl_pr_options_t* o) const { papplJobDeletePrintOptions(o); }
};
using PrintOptions = std::unique_ptr<pappl_pr_options_t, OptionsDeleter>;

// Always false, for `return job_failed(...)`.
inline bool job_failed(pappl_job_t* job, const std::string& message,
                       pappl_jreason_t reason = PAPPL_JREASON_DOCUMENT_FORMAT_ERROR) {
    papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "%s", message.c_str());
    papplJobSetMessage(job, "%s", message.c_str());
    papplJobSetReasons(job, reason, PAPPL_JREASON_NONE);
    return false;
}

}  // namespace kavrin::app
