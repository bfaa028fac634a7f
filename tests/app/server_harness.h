// Runs kavrin-printer-app on 127.0.0.1 on a free port, with its state,
// spool, socket and file:// device in a temporary folder, and drives it
// with ipptool.  Every wait is bounded.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <utility>
#include <string>
#include <sys/types.h>
#include <vector>

#include <cups/raster.h>

namespace kavrin::app::test {

struct RunResult {
    int status = -1;  // exit status; -1 if it did not end in time or ended on a signal
    std::string output;  // stdout and stderr
};

// Runs argv (no shell) with extra NAME=VALUE environment entries.
RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env = {},
              std::chrono::seconds limit = std::chrono::seconds(60));

// One page of CUPS raster: its header and bytes.
struct RasterPage {
    cups_page_header2_t header;
    std::vector<std::uint8_t> bytes;
};
std::vector<RasterPage> read_raster(const std::filesystem::path& file);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& file);

struct ServerOptions {
    long fileSizeLimit = 0;  // bytes a file the server writes may hold (RLIMIT_FSIZE); 0: none
};

class AppServer {
public:
    // Starts the server, with extra server options (-o NAME=VALUE each) and
    // limits; check running().
    explicit AppServer(std::vector<std::string> options = {}, ServerOptions limits = {});
    ~AppServer();  // stops it and removes the folder

    bool running() const { return pid_ > 0; }
    const std::string& start_error() const { return startError_; }
    std::string uri() const;
    int port() const { return port_; }
    const std::filesystem::path& folder() const { return dir_; }
    std::filesystem::path device_file(const std::string& jobName) const;
    std::string log() const;

    // ipptool -t [-f file] [-d name=value ...] URI TEST (tests/app/TEST, or
    // one of CUPS's own tests).
    RunResult ipptool(const std::string& test, const std::map<std::string, std::string>& vars,
                      const std::filesystem::path& file = {}) const;

    // GET of a web interface page: the HTTP status and the body.
    std::pair<int, std::string> http_get(const std::string& path) const;

    // SIGTERM; the exit status, -1 if it had to be killed after `limit`.
    int stop(std::chrono::seconds limit, std::chrono::milliseconds* took = nullptr);
    // SIGKILL, as a crash would end it; then a start on the same folders.
    void kill_hard();
    bool restart();
    pid_t pid() const { return pid_; }

private:
    bool start_once();
    ServerOptions limits_;
    std::filesystem::path dir_;
    std::vector<std::string> options_;
    int port_ = 0;
    pid_t pid_ = -1;
    std::string startError_;
};

}  // namespace kavrin::app::test
