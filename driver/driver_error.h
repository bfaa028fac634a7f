// Errors the tool reports to the user; each carries its exit status.
#pragma once

#include <stdexcept>
#include <string>

namespace kavrin::driver {

enum ExitStatus : int {
    kExitOk = 0,
    kExitFailure = 1,   // files, images, resources
    kExitUsage = 2,     // command line
    kExitLibrary = 3,   // the library refused a call
};

class ToolError : public std::runtime_error {
public:
    explicit ToolError(const std::string& what, int status = kExitFailure)
        : std::runtime_error(what), status_(status) {}
    int status() const { return status_; }

private:
    int status_;
};

}  // namespace kavrin::driver
