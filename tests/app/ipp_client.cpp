#include "ipp_client.h"

#include <cstdlib>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

#include <cups/cups.h>

namespace kavrin::app::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

constexpr int kTimeoutMs = 120000;  // per request: a loaded 2-core machine under a sanitizer

struct Connection {
    explicit Connection(int port)
        : http(httpConnect2("127.0.0.1", port, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1, kTimeoutMs,
                            nullptr)) {
        // The timeout given to httpConnect2 covers only the connecting; this one bounds the reads
        // and writes after it. It takes seconds, so 120000 becomes 120.0.
        if (http) httpSetTimeout(http, kTimeoutMs / 1000.0, nullptr, nullptr);
    }
    ~Connection() {
        if (http) httpClose(http);
    }
    http_t* http;
};

// The caller adds the remaining attributes and passes the request to cupsDoRequest or
// cupsDoFileRequest, which free it, so nobody here deletes it.
ipp_t* request(ipp_op_t op, const std::string& uri) {
    ipp_t* r = ippNewRequest(op);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "requesting-user-name", nullptr, "test");
    return r;
}

// Reads one job group and moves the caller's `a` along with it. On return `a` is the first
// attribute outside the group, or null. libcups puts a separator with another group tag between
// adjacent jobs, which ends the loop.
JobInfo read_job(ipp_t* response, ipp_attribute_t*& a) {
    JobInfo j;
    j.found = true;
    for (; a && ippGetGroupTag(a) == IPP_TAG_JOB; a = ippNextAttribute(response)) {
        const char* name = ippGetName(a);
        if (!name) continue;
        const std::string n = name;
        if (n == "job-id") {
            j.id = ippGetInteger(a, 0);
            // Attributes and values are counted apart: job-id sent twice gives 2 and 2, one job-id
            // with two values gives 1 and 2.
            ++j.idAttributes;
            j.idValues += ippGetCount(a);
        } else if (n == "job-name") {
            j.name = ippGetString(a, 0, nullptr);
            ++j.nameAttributes;
            j.nameValues += ippGetCount(a);
        } else if (n == "job-state") {
            j.state = ippGetInteger(a, 0);
        } else if (n == "job-state-message") {
            if (const char* m = ippGetString(a, 0, nullptr)) j.message = m;
        } else if (n == "job-state-reasons") {
            for (int i = 0; i < ippGetCount(a); ++i)
                j.reasons += (i ? "," : "") + std::string(ippGetString(a, i, nullptr));
        } else if (n == "job-impressions-completed") {
            j.impressionsCompleted = ippGetInteger(a, 0);
        }
    }
    return j;
}

}  // namespace

// Text that is no number makes strtol return 0, and a factor of 0 or less counts as 1, so a limit
// is never shortened.
std::chrono::seconds scaled(std::chrono::seconds base) {
    const char* s = std::getenv("KAVRIN_TEST_TIME_SCALE");
    const long f = s ? std::strtol(s, nullptr, 10) : 1;
    return base * (f > 0 ? f : 1);
}

// Members are initialised in declaration order, uri_ before path_, so printerPath is still whole
// when uri_ reads it.
IppClient::IppClient(int port, std::string printerPath)
    : uri_("ipp://127.0.0.1:" + std::to_string(port) + printerPath), port_(port), path_(std::move(printerPath)) {}

Submitted IppClient::print(const fs::path& file, const std::string& format, const std::string& name,
                           const std::map<std::string, std::string>& attributes) const {
    Submitted s;
    Connection c(port_);
    if (!c.http) return s;
    ipp_t* r = request(IPP_OP_PRINT_JOB, uri_);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_NAME, "job-name", nullptr, name.c_str());
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_MIMETYPE, "document-format", nullptr, format.c_str());
    // The map carries text, but IPP defines print-quality as an enum and copies as an integer, so
    // these two need their own value tags.
    for (const auto& [key, value] : attributes) {
        if (key == "print-quality")
            ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_ENUM, key.c_str(), std::atoi(value.c_str()));
        else if (key == "copies")
            ippAddInteger(r, IPP_TAG_JOB, IPP_TAG_INTEGER, key.c_str(), std::atoi(value.c_str()));
        else
            ippAddString(r, IPP_TAG_JOB, IPP_TAG_KEYWORD, key.c_str(), nullptr, value.c_str());
    }
    ipp_t* response = cupsDoFileRequest(c.http, r, path_.c_str(), file.c_str());
    if (!response) {
        s.message = cupsLastErrorString();
        return s;
    }
    s.status = ippGetStatusCode(response);
    if (ipp_attribute_t* a = ippFindAttribute(response, "job-id", IPP_TAG_INTEGER)) s.jobId = ippGetInteger(a, 0);
    if (ipp_attribute_t* a = ippFindAttribute(response, "status-message", IPP_TAG_TEXT))
        s.message = ippGetString(a, 0, nullptr);
    ippDelete(response);
    return s;
}

JobInfo IppClient::job(int id) const {
    Connection c(port_);
    if (!c.http) return {};
    ipp_t* r = request(IPP_OP_GET_JOB_ATTRIBUTES, uri_);
    ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ipp_t* response = cupsDoRequest(c.http, r, path_.c_str());
    if (!response) return {};
    JobInfo j;
    // Skips the groups ahead of the job's. A response without a job group leaves found false.
    ipp_attribute_t* a = ippFirstAttribute(response);
    while (a && ippGetGroupTag(a) != IPP_TAG_JOB) a = ippNextAttribute(response);
    if (a) j = read_job(response, a);
    ippDelete(response);
    return j;
}

// Relies on the order of the IPP states: processing is 5, canceled 7, aborted 8, completed 9, so
// waiting for 5 also returns for a job that has already ended. Even a zero limit makes one
// request.
JobInfo IppClient::wait_for_state(int id, int state, std::chrono::seconds limit) const {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    JobInfo j;
    for (;;) {
        j = job(id);
        // Unknown to the server, or no server: nothing to wait for.
        if (!j.found || j.state >= state || std::chrono::steady_clock::now() >= deadline) return j;
        std::this_thread::sleep_for(100ms);
    }
}

JobInfo IppClient::wait_for_end(int id, std::chrono::seconds limit) const {
    // Canceled is the lowest of the three end states.
    return wait_for_state(id, IPP_JSTATE_CANCELED, limit);
}

int IppClient::cancel(int id) const {
    Connection c(port_);
    if (!c.http) return -1;
    ipp_t* r = request(IPP_OP_CANCEL_JOB, uri_);
    ippAddInteger(r, IPP_TAG_OPERATION, IPP_TAG_INTEGER, "job-id", id);
    ipp_t* response = cupsDoRequest(c.http, r, path_.c_str());
    if (!response) return -1;
    const int status = ippGetStatusCode(response);
    ippDelete(response);
    return status;
}

std::vector<JobInfo> IppClient::jobs(const std::string& which) const {
    std::vector<JobInfo> list;
    Connection c(port_);
    if (!c.http) return list;
    ipp_t* r = request(IPP_OP_GET_JOBS, uri_);
    ippAddString(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, which.c_str());
    static const char* const wanted[] = {"job-id", "job-name", "job-state", "job-state-message",
                                         "job-state-reasons", "job-impressions-completed"};
    // The 6 must equal the length of `wanted`. Without this list Get-Jobs returns little more than
    // the job's id and URI.
    ippAddStrings(r, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 6, nullptr, wanted);
    ipp_t* response = cupsDoRequest(c.http, r, path_.c_str());
    if (!response) return list;
    ipp_attribute_t* a = ippFirstAttribute(response);
    // read_job has already moved `a` past the job, so only the other branch advances.
    while (a) {
        if (ippGetGroupTag(a) == IPP_TAG_JOB && ippGetName(a)) list.push_back(read_job(response, a));
        else a = ippNextAttribute(response);
    }
    ippDelete(response);
    return list;
}

}  // namespace kavrin::app::test
