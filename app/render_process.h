// A renderer run as a child process (an argument vector, no shell) whose
// standard output is read through a pipe, with a deadline and a way out for
// cancelled jobs.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <sys/types.h>
#include <vector>

namespace kavrin::app {

class RenderProcess {
public:
    // Starts argv[0] (looked up in PATH); stderr goes to /dev/null.
    RenderProcess(const std::vector<std::string>& argv, std::chrono::seconds limit,
                  std::function<bool()> cancelled);
    ~RenderProcess();  // kills the child if it still runs, and reaps it
    RenderProcess(const RenderProcess&) = delete;
    RenderProcess& operator=(const RenderProcess&) = delete;

    bool started() const { return pid_ > 0; }
    // Reads up to size bytes; 0 at the end, -1 on an error, the deadline or
    // cancellation (then why() says which).
    ssize_t read(unsigned char* bytes, std::size_t size);
    // Waits for the child; a message if it failed, empty on success.
    std::string finish();
    const std::string& why() const { return why_; }

private:
    pid_t pid_ = -1;
    int fd_ = -1;
    std::chrono::steady_clock::time_point deadline_;
    std::function<bool()> cancelled_;
    std::string why_;
};

}  // namespace kavrin::app
