// One thread a job, decided before PAPPL 1.3.1 touches the job.  PAPPL can
// start a second thread for a job (two looks for pending jobs racing before
// the first thread marks it processing).  Run after the first one printed
// the job, that thread marks it processing again, reopens a file:// folder's
// NAME.prn (truncating the print), ends it a second time, and, clearing the
// printer's processing job while the next one prints, lets PAPPL start a
// third job beside it, which it then ends "completed" without printing a
// page.  It also starts the next job while the last one's thread still
// closes the device: the start sees the device open, the closing thread
// clears it, and PAPPL, finding no device after all, ends the job
// "completed" without calling any filter.  This definition, in the
// executable, takes PAPPL's thread entry: a later thread for a job ends at
// once, before PAPPL's own processing, and a job's processing waits for the
// last one's on the same printer to end whole.
#include <dlfcn.h>

#include <mutex>

#include <pappl/pappl.h>

#include "app_context.h"

namespace {

using Process = void* (*)(pappl_job_t*);

}  // namespace

extern "C" __attribute__((visibility("default"))) void* _papplJobProcess(pappl_job_t* job) {
    static const auto pappl = reinterpret_cast<Process>(dlsym(RTLD_NEXT, "_papplJobProcess"));
    kavrin::app::AppContext* context = kavrin::app::app_context_of(job);
    if (!pappl) return nullptr;
    if (!context) return pappl(job);
    if (!context->gate.claim_thread(job)) {
        papplLogJob(job, PAPPL_LOGLEVEL_WARN, "A second thread was started for this job; it ends unused.");
        return nullptr;
    }
    std::lock_guard lane(context->gate.printer_lane(job));
    return pappl(job);
}
