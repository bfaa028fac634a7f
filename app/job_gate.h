// One job at a time on each printer and each device, whatever threads PAPPL
// starts.  PAPPL 1.3.1 can start two threads for one job (two checks for
// pending jobs racing before the first thread marks its job processing) and
// can start the next job while the last one's thread still closes the
// device.  Every filter and the streamed-raster start enter the gate first.
#pragma once

#include <condition_variable>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include <pappl/pappl.h>

#include "job_output.h"

namespace kavrin::app {

class JobTicket;

class JobGate {
public:
    struct Key {
        int printer;  // printer-id: never reused while the server runs
        int job;
        auto operator<=>(const Key&) const = default;
    };

    // The ticket of the job this thread prints, or nullptr.
    JobTicket* ticket_of(pappl_job_t* job);

    // True for the first thread PAPPL starts for a job, false for any later
    // one (remembered for the last 4096 jobs).  Asked before PAPPL's own job
    // processing begins (job_thread.cpp).
    bool claim_thread(pappl_job_t* job);

    // Held by a job's thread through all of PAPPL's processing of it: PAPPL
    // 1.3.1 starts the next job while the last one's thread still closes the
    // device, and a start that sees the device open, then closed under it,
    // ends that job "completed" without calling any filter.
    std::mutex& printer_lane(pappl_job_t* job);

    // Removes `path` if it is an empty file and no job prints on `deviceUri`
    // now (checked under the gate's lock: a job opens its output only once
    // it holds the device).  For the empty NAME.prn PAPPL leaves for a job
    // it aborted before any filter of the driver ran.
    void remove_if_empty_and_idle(const std::string& deviceUri, const std::string& path);

private:
    friend class JobTicket;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::map<Key, JobTicket*> printing_;
    std::set<int> busyPrinters_;
    std::set<std::string> busyDevices_;
    std::map<Key, bool> finished_;  // a bounded memory of results, for late twins
    std::deque<Key> finishedOrder_;
    std::set<Key> claimed_;  // jobs a thread was started for, bounded as finished_
    std::deque<Key> claimedOrder_;
    std::map<int, std::unique_ptr<std::mutex>> lanes_;  // by printer-id
};

class JobTicket {
public:
    enum class Verdict {
        Print,      // this thread prints the job
        Twin,       // another thread prints this job now: stay off it
        Finished,   // this job was printed already: result() is its outcome
        Cancelled,  // cancelled, or the server stops, while waiting
    };

    // Waits (bounded by cancellation and shutdown) until neither the job's
    // printer nor its device prints another job.  `given` is the device
    // PAPPL handed the callback.
    JobTicket(JobGate& gate, pappl_job_t* job, pappl_device_t* given);
    ~JobTicket();
    JobTicket(const JobTicket&) = delete;
    JobTicket& operator=(const JobTicket&) = delete;

    Verdict verdict() const { return verdict_; }
    bool result() const { return result_; }
    void set_result(bool ok) { result_ = ok; }
    JobOutput& output() { return *output_; }

private:
    JobGate& gate_;
    JobGate::Key key_;
    std::string device_;
    Verdict verdict_ = Verdict::Cancelled;
    bool result_ = false;
    std::unique_ptr<JobOutput> output_;
};

}  // namespace kavrin::app

namespace kavrin::app {

// For a filter whose ticket is not to print: a twin thread ends here, before
// PAPPL's end of job could mark the job done or close the device under the
// thread that prints it; otherwise the value the filter returns.
bool end_unprinted(const JobTicket& ticket, pappl_job_t* job);

// The spooled document, copied at once.  PAPPL 1.3.1 removes it (and gives
// no name) when the job was cancelled after its thread was started: the job
// is then cancelled again, so that it ends cancelled rather than completed.
std::optional<std::string> job_document(pappl_job_t* job);

}  // namespace kavrin::app
