// IPP requests a test or the load bench sends to the application with
// libcups: submit a document, read a job's state, cancel, list jobs.  Every
// request has a timeout; waits poll with a bound.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace kavrin::app::test {

struct Submitted {
    int status = -1;  // IPP status of the request, -1 when there was no answer
    int jobId = 0;
    std::string message;  // status-message
};

struct JobInfo {
    bool found = false;
    int id = 0;
    int state = 0;  // ipp_jstate_t
    std::string name, message, reasons;  // reasons: comma-separated
    int impressionsCompleted = -1;
    int idValues = 0, nameValues = 0;  // value counts of job-id, job-name
    int idAttributes = 0, nameAttributes = 0;  // how often each attribute appears
};

class IppClient {
public:
    IppClient(int port, std::string printerPath = "/ipp/print/test");

    // Print-Job of `file` with extra job attributes (keywords, or integers
    // for print-quality and copies).
    Submitted print(const std::filesystem::path& file, const std::string& format, const std::string& name,
                    const std::map<std::string, std::string>& attributes = {}) const;
    JobInfo job(int id) const;
    // The job once its state is completed, cancelled or aborted, or its last
    // state when `limit` passed (found false: no such job, or no server).
    JobInfo wait_for_end(int id, std::chrono::seconds limit) const;
    // Waits until the job's state is at least `state`.
    JobInfo wait_for_state(int id, int state, std::chrono::seconds limit) const;
    int cancel(int id) const;  // IPP status
    std::vector<JobInfo> jobs(const std::string& which = "all") const;

private:
    std::string uri_;
    int port_;
    std::string path_;
};

// A bound for waits on jobs: `base` times KAVRIN_TEST_TIME_SCALE (default
// 1; sanitizer builds and loaded machines set more).
std::chrono::seconds scaled(std::chrono::seconds base);

}  // namespace kavrin::app::test
