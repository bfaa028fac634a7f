// Output files written under a temporary name beside the target and renamed
// into place once complete.  Every temporary name is registered, so a
// failure, an exception or SIGINT/SIGTERM/SIGHUP leaves none behind.
#pragma once

#include <filesystem>

namespace kavrin::driver {

class PendingFile {
public:
    // Creates the temporary file (exclusively) and opens it for writing.
    explicit PendingFile(const std::filesystem::path& target);
    ~PendingFile();  // removes the temporary file unless committed
    PendingFile(const PendingFile&) = delete;
    PendingFile& operator=(const PendingFile&) = delete;

    const std::filesystem::path& target() const { return target_; }
    const std::filesystem::path& temporary() const { return temp_; }
    // The open descriptor; release_fd() hands it to a writer that closes it.
    int fd() const { return fd_; }
    int release_fd();
    void close();   // throws ToolError naming the target
    void commit();  // closes and renames into place

private:
    std::filesystem::path target_, temp_;
    int fd_ = -1;
    bool done_ = false;
};

// Blocks SIGINT, SIGTERM and SIGHUP in the calling thread (and so in every
// thread started after) and starts a thread that, on one of them, removes
// every pending temporary file and ends the process by that signal.  Also
// ignores SIGXFSZ, so that a file-size limit fails a write (EFBIG) instead
// of killing the process with the temporary file in place.  Call first
// thing in main.
void remove_pending_files_on_signals();

}  // namespace kavrin::driver
