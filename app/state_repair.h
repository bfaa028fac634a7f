// The saved state after the server was killed (kill -9, a crash, power
// loss), mended before PAPPL 1.3.1 loads it.  PAPPL would restore the job
// that was printing as "processing" with no thread behind it (it never
// ends, Cancel-Job changes nothing, shutdown waits a minute for it), and
// restore every queued job with job-id, job-name, job-uri ... twice (its own
// copy, then the saved one).
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kavrin::app {

struct InterruptedJob {
    std::string printer;  // printer name
    int id;
};

// Rewrites the state file so that a job saved as processing is aborted (its
// spooled document is removed: it is not printed again), and strips from
// each queued job's saved attributes (SPOOL/*.ipp) those PAPPL adds itself
// on load.  Returns the jobs it aborted.  A missing file is no error.
std::vector<InterruptedJob> repair_saved_state(const std::filesystem::path& stateFile,
                                               const std::filesystem::path& spoolDir);

// The message an interrupted job carries after the restart.
inline constexpr const char* kInterruptedMessage =
    "the server stopped while printing this job; it was not printed whole";

}  // namespace kavrin::app
