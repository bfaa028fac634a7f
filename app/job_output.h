// Where a job's bytes go.  A file:// device is opened here, once per job, as
// PAPPL would name it (DIR/JOB-NAME.prn, or the file itself): PAPPL 1.3.1
// shares one open file between jobs that overlap and closes it under the
// next one.  Other devices are PAPPL's own.  Every failure keeps the
// system's reason ("No space left on device").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include <pappl/pappl.h>

namespace kavrin::app {

// The file a file:// URI names for a job, as PAPPL's file device makes it:
// a directory gets NAME.EXT (EXT from "?ext=", default prn; control bytes,
// bytes above 127 and '/' in the name become '_'); anything else is the
// path itself.  Empty when the URI is not file://.
std::string file_device_path(const std::string& uri, const std::string& jobName, bool* isDirectory);

class JobOutput {
public:
    JobOutput(pappl_job_t* job, const std::string& deviceUri, pappl_device_t* given);
    // A job file of a file:// folder that got no byte (the job failed before
    // its first page) is removed: an empty NAME.prn is no print.  One job at
    // a time on a device (the job gate) makes the file this job's own.
    ~JobOutput();
    JobOutput(const JobOutput&) = delete;
    JobOutput& operator=(const JobOutput&) = delete;

    // False with error() set; the first failure sticks.
    bool write(const std::uint8_t* bytes, std::size_t size);
    // Sends what is held back; call at the end of each page.
    bool flush();
    const std::string& error() const { return error_; }

private:
    bool send(const std::uint8_t* bytes, std::size_t size);
    int fd_ = -1;
    std::string jobFile_;        // the folder's NAME.prn this job opened, else empty
    std::uint64_t written_ = 0;  // bytes that reached it
    pappl_device_t* device_ = nullptr;
    std::vector<std::uint8_t> pending_;
    std::string error_;
};

}  // namespace kavrin::app
