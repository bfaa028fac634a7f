/*
 * Decides which of the threads started for jobs may print, and keeps a printer and its device
 * reserved until that job is over. A JobTicket waits in its constructor on the gate's shared sets,
 * reserves its places and opens the output; its destructor closes the output, records the result
 * and wakes the waiters. One mutex guards all of these sets.
 */
#include "job_gate.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <pthread.h>

namespace kavrin::app {

namespace {

constexpr std::size_t kRememberedJobs = 4096;

JobGate::Key key_of(pappl_job_t* job) {
    return {papplPrinterGetID(papplJobGetPrinter(job)), papplJobGetID(job)};
}

}  // namespace

JobTicket* JobGate::ticket_of(pappl_job_t* job) {
    std::lock_guard lock(mutex_);
    const auto it = printing_.find(key_of(job));
    return it == printing_.end() ? nullptr : it->second;
}

bool JobGate::claim_thread(pappl_job_t* job) {
    std::lock_guard lock(mutex_);
    const Key key = key_of(job);
    if (!claimed_.insert(key).second) return false;
    claimedOrder_.push_back(key);
    // When key 4097 is added, the oldest leaves both the set and the queue; a thread for that job
    // would then count as its first again.
    if (claimedOrder_.size() > kRememberedJobs) {
        claimed_.erase(claimedOrder_.front());
        claimedOrder_.pop_front();
    }
    return true;
}

std::mutex& JobGate::printer_lane(pappl_job_t* job) {
    std::lock_guard lock(mutex_);
    auto& lane = lanes_[key_of(job).printer];
    if (!lane) lane = std::make_unique<std::mutex>();
    // The reference outlives this lock: the mutex sits behind a unique_ptr and lanes are never
    // erased, so its address stays fixed.
    return *lane;
}

JobTicket::JobTicket(JobGate& gate, pappl_job_t* job, pappl_device_t* given)
    : gate_(gate), key_(key_of(job)) {
    pappl_printer_t* printer = papplJobGetPrinter(job);
    pappl_system_t* system = papplPrinterGetSystem(printer);
    // A printer without a URI keeps the empty string, which is reserved like any other device.
    if (const char* uri = papplPrinterGetDeviceURI(printer)) device_ = uri;

    std::unique_lock lock(gate_.mutex_);
    // Every wake-up repeats all the checks, as a twin may have begun or finished this job during
    // the wait.
    for (;;) {
        if (gate_.printing_.contains(key_)) {
            verdict_ = Verdict::Twin;
            return;
        }
        if (const auto done = gate_.finished_.find(key_); done != gate_.finished_.end()) {
            verdict_ = Verdict::Finished;
            result_ = done->second;
            return;
        }
        if (papplJobIsCanceled(job) || !papplSystemIsRunning(system)) {
            verdict_ = Verdict::Cancelled;
            return;
        }
        if (!gate_.busyPrinters_.contains(key_.printer) && !gate_.busyDevices_.contains(device_)) break;
        // Woken when a job leaves; the timeout notices cancels and shutdown.
        gate_.changed_.wait_for(lock, std::chrono::milliseconds(250));
    }
    gate_.printing_[key_] = this;
    gate_.busyPrinters_.insert(key_.printer);
    gate_.busyDevices_.insert(device_);
    verdict_ = Verdict::Print;
    // The places are reserved by now, so the output can be opened without holding up the whole
    // gate.
    lock.unlock();
    output_ = std::make_unique<JobOutput>(job, device_, given);
}

JobTicket::~JobTicket() {
    // Other verdicts reserved nothing; releasing here would free places another thread holds.
    if (verdict_ != Verdict::Print) return;
    output_.reset();  // closes a file of our own before the next job opens one
    {
        std::lock_guard lock(gate_.mutex_);
        // Leaving printing_ and entering finished_ in one hold of the lock keeps a waiting twin
        // from finding the job in neither and printing it again.
        gate_.printing_.erase(key_);
        gate_.busyPrinters_.erase(key_.printer);
        gate_.busyDevices_.erase(device_);
        if (gate_.finished_.emplace(key_, result_).second) gate_.finishedOrder_.push_back(key_);
        if (gate_.finishedOrder_.size() > kRememberedJobs) {
            gate_.finished_.erase(gate_.finishedOrder_.front());
            gate_.finishedOrder_.pop_front();
        }
    }
    gate_.changed_.notify_all();
}

}  // namespace kavrin::app

namespace kavrin::app {

bool end_unprinted(const JobTicket& ticket, pappl_job_t* job) {
    switch (ticket.verdict()) {
        case JobTicket::Verdict::Twin:
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "A second thread was started for this job; it ends unused.");
            pthread_exit(nullptr);
        case JobTicket::Verdict::Finished:
            papplLogJob(job, PAPPL_LOGLEVEL_WARN, "A thread was started for a job printed already.");
            return ticket.result();
        case JobTicket::Verdict::Cancelled:
            // A cancel is no failure and returns true; a server stop is reported as an abort.
            if (papplJobIsCanceled(job)) return true;
            papplLogJob(job, PAPPL_LOGLEVEL_ERROR, "The server stopped before the job could print.");
            papplJobSetMessage(job, "the server stopped before the job could print");
            papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
            return false;
        case JobTicket::Verdict::Print: break;
    }
    return true;
}

std::optional<std::string> job_document(pappl_job_t* job) {
    if (const char* name = papplJobGetFilename(job)) return std::string(name);
    papplLogJob(job, PAPPL_LOGLEVEL_INFO, "The job was cancelled before it started.");
    papplJobCancel(job);
    return std::nullopt;
}

void JobGate::remove_if_empty_and_idle(const std::string& deviceUri, const std::string& path) {
    std::lock_guard lock(mutex_);
    if (busyDevices_.contains(deviceUri)) return;
    // lstat does not follow a symbolic link, so a link at this path is left alone.
    struct stat info {};
    if (lstat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_size == 0) unlink(path.c_str());
}

}  // namespace kavrin::app
