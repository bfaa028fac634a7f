/*
 * Starts the printer application as a child process in a temporary folder, and lets tests print to
 * it, read its log and end it. start_once() picks a port, spawns the server and polls until it
 * answers HTTP; the constructor and restart() call it up to three times. These methods share pid_,
 * which is positive while there is a child to signal and reap, and goes back to -1 once it has
 * been reaped. run() stands apart from that state: it runs one command under a time limit and
 * collects its output, which is how ipptool() drives the server.
 */
#include "server_harness.h"

#include <arpa/inet.h>
#include <cups/cups.h>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace kavrin::app::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// Our environment with extra laid over it. An inherited entry is dropped if it matches an extra
// one up to and including the '=': for "TMPDIR=/x" seven characters are compared, so "TMPDIR=/tmp"
// goes and "TMPDIR2=/y" stays. Each extra entry needs its '=', which sets that length.
std::vector<std::string> environment(const std::vector<std::string>& extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        bool replaced = false;
        for (const std::string& x : extra)
            replaced = replaced || entry.compare(0, x.find('=') + 1, x, 0, x.find('=') + 1) == 0;
        if (!replaced) env.push_back(entry);
    }
    env.insert(env.end(), extra.begin(), extra.end());
    return env;
}

// The null-ended array that posix_spawnp takes. It points into the strings' own buffers, so they
// must outlive it unchanged.
std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (std::string& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Starts argv[0], looked up in PATH, and returns its pid, or -1. With outFd negative the child
// keeps our stdout and stderr; otherwise both become copies of outFd, which stay open across exec
// even where outFd is close-on-exec.
pid_t spawn(std::vector<std::string> argv, const std::vector<std::string>& extraEnv, int outFd) {
    std::vector<std::string> env = environment(extraEnv);
    auto args = pointers(argv);
    auto envp = pointers(env);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (outFd >= 0) {
        posix_spawn_file_actions_adddup2(&actions, outFd, STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, outFd, STDERR_FILENO);
    }
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// Waits for pid until the deadline; its exit status, or -1.
int wait_for(pid_t pid, std::chrono::steady_clock::time_point deadline, bool* ended) {
    int status = 0;
    for (;;) {
        const pid_t r = waitpid(pid, &status, WNOHANG);
        if (r == pid) {
            *ended = true;
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        }
        // A failed waitpid means there is no such child, so it counts as ended and the callers do
        // not signal the pid. Only a passed deadline leaves *ended false; that tells it from an
        // end on a signal, as both return -1.
        if (r < 0 || std::chrono::steady_clock::now() >= deadline) {
            *ended = r < 0;
            return -1;
        }
        std::this_thread::sleep_for(20ms);
    }
}

// Binds to port 0, for which the kernel picks a free port, and reads the number back; 0 if that
// fails. The port is free again on return, not reserved.
int free_port() {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    int port = 0;
    if (bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
        getsockname(s, reinterpret_cast<sockaddr*>(&a), &n) == 0)
        port = ntohs(a.sin_port);
    close(s);
    return port;
}

// The server answers HTTP: its run loop, which takes SIGTERM as a request to
// shut down, has started.  (The port accepts connections earlier, from the
// moment it listens, when a SIGTERM would still end the process outright.)
bool answers(int port) {
    const int s = socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0) return false;
    // Without a time limit, a server that listens but does not serve yet would hold recv() and the
    // caller would never get to check its deadline.
    timeval wait{2, 0};
    setsockopt(s, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    a.sin_port = htons(static_cast<std::uint16_t>(port));
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    const char request[] = "HEAD / HTTP/1.0\r\n\r\n";
    ok = ok && send(s, request, sizeof request - 1, MSG_NOSIGNAL) == static_cast<ssize_t>(sizeof request - 1);
    // Five bytes settle it, whatever the HTTP status; MSG_WAITALL gathers them if they come in
    // pieces.
    char reply[5] = {};
    ok = ok && recv(s, reply, sizeof reply, MSG_WAITALL) == static_cast<ssize_t>(sizeof reply) &&
         std::memcmp(reply, "HTTP/", sizeof reply) == 0;
    close(s);
    return ok;
}

}  // namespace

RunResult run(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              std::chrono::seconds limit) {
    RunResult result;
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return result;
    const pid_t pid = spawn(argv, env, fds[1]);
    // The child has its own copies. While ours is open, read() below would never see the end of
    // the output.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        result.output = "cannot start " + argv[0];
        return result;
    }
    const auto deadline = std::chrono::steady_clock::now() + limit;
    char buffer[4096];
    for (;;) {
        // Each poll waits for what remains of the limit: 45 s into a limit of 60 s, at most 15000
        // ms.
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd p{fds[0], POLLIN, 0};
        if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        const ssize_t n = read(fds[0], buffer, sizeof buffer);
        if (n <= 0) break;
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    close(fds[0]);
    bool ended = false;
    // Output and exit share one deadline. wait_for() tries waitpid once even after it, so a child
    // that has ended by then still gives its status.
    result.status = wait_for(pid, deadline, &ended);
    if (!ended) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        result.output += "\n(killed after " + std::to_string(limit.count()) + " s)";
    }
    return result;
}

std::vector<std::uint8_t> read_bytes(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Returns the pages before the first that is out of bounds or cut short, so a damaged file shows
// as fewer pages, not as an error.
std::vector<RasterPage> read_raster(const fs::path& file) {
    std::vector<RasterPage> pages;
    const int fd = open(file.c_str(), O_RDONLY);
    if (fd < 0) return pages;
    cups_raster_t* ras = cupsRasterOpen(fd, CUPS_RASTER_READ);
    RasterPage page{};
    while (ras && cupsRasterReadHeader2(ras, &page.header)) {
        const std::size_t size = std::size_t{page.header.cupsBytesPerLine} * page.header.cupsHeight;
        // Bounds the memory a damaged header can ask for to 1 MiB a line and 2 GiB a page, which
        // also keeps size within the unsigned passed below.
        if (page.header.cupsBytesPerLine > (1u << 20) || size > (std::size_t{1} << 31)) break;
        page.bytes.assign(size, 0);
        if (size && cupsRasterReadPixels(ras, page.bytes.data(), static_cast<unsigned>(size)) != size)
            break;
        pages.push_back(page);
    }
    // cupsRasterClose() leaves the descriptor open, hence the close() after it.
    if (ras) cupsRasterClose(ras);
    close(fd);
    return pages;
}

AppServer::AppServer(std::vector<std::string> options, ServerOptions limits)
    : limits_(limits), options_(std::move(options)) {
    std::string pattern = (fs::temp_directory_path() / "kavrin-app.XXXXXX").string();
    // mkdtemp() writes the name it made into pattern. On failure dir_ stays empty, and the
    // destructor then removes nothing.
    if (!mkdtemp(pattern.data())) {
        startError_ = "cannot make a temporary folder";
        return;
    }
    dir_ = pattern;
    fs::create_directories(dir_ / "dev");
    // A port taken between the probe and the server's bind: try another.
    for (int attempt = 0; attempt < 3 && !running(); ++attempt) start_once();
}

// One attempt, on a newly probed port but in the same folder. On failure pid_ is -1 and
// startError_ has the reason.
bool AppServer::start_once() {
    port_ = free_port();
    // KAVRIN_TEST_APP runs another build of the server under these tests.
    const char* app = std::getenv("KAVRIN_TEST_APP");
    std::vector<std::string> argv = {
        app && *app ? app : KAVRIN_APP, "server",
        "-o", "state-directory=" + (dir_ / "state").string(),
        "-o", "listen-hostname=127.0.0.1",
        "-o", "server-port=" + std::to_string(port_),
        "-o", "log-file=" + (dir_ / "log").string(),
        "-o", "log-level=info",
        "-o", "printer-name=test",
        "-o", "device-uri=file://" + (dir_ / "dev").string()};
    for (const std::string& o : options_) argv.insert(argv.end(), {"-o", o});
    // prlimit sets the limit and then executes the server in its own place, so pid_ is the
    // server's and signals reach it.
    if (limits_.fileSizeLimit > 0)
        argv.insert(argv.begin(), {"prlimit", "--fsize=" + std::to_string(limits_.fileSizeLimit), "--"});
    // PAPPL's control socket goes to TMPDIR (users) or SNAP_COMMON (root).
    // Under the thread sanitizer only the application's own code is judged:
    // PAPPL, libvips and GLib are not instrumented.
    const char* tsan = std::getenv("TSAN_OPTIONS");
    // environment() drops the inherited TSAN_OPTIONS in favour of this entry, so the old value is
    // carried over at its front.
    const std::vector<std::string> env = {
        "TMPDIR=" + dir_.string(), "SNAP_COMMON=" + dir_.string(),
        "LSAN_OPTIONS=suppressions=" KAVRIN_APP_TESTS "/lsan.supp",
        std::string("TSAN_OPTIONS=") + (tsan ? tsan : "") +
            " ignore_noninstrumented_modules=1 suppressions=" KAVRIN_APP_TESTS "/tsan.supp"};
    // Appending keeps the output of earlier attempts and of the run before a restart(), for log().
    const int out = open((dir_ / "stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
    pid_ = spawn(argv, env, out);
    if (out >= 0) close(out);
    if (pid_ < 0) {
        startError_ = "cannot start " KAVRIN_APP;
        return false;
    }
    const auto deadline = std::chrono::steady_clock::now() + 120s;  // a bound for a hang
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        // Checked before the port: if another process took that, it might answer in our server's
        // place. The child is reaped here, so pid_ must be cleared, or stop() could signal a pid
        // that now belongs to another process.
        if (waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            startError_ = "the server ended at start: " + log();
            return false;
        }
        if (answers(port_)) return true;
        std::this_thread::sleep_for(50ms);
    }
    stop(5s);
    startError_ = "the server did not listen within 120 s: " + log();
    return false;
}

AppServer::~AppServer() {
    // The server must be gone before its folder is, or it could still write there. The error code
    // keeps remove_all() from throwing in a destructor.
    stop(20s);
    std::error_code ignored;
    if (!dir_.empty() && !std::getenv("KAVRIN_KEEP_TEST_FILES")) fs::remove_all(dir_, ignored);
}

// restart() probes for a port again, so ask for the URI again after it.
std::string AppServer::uri() const {
    return "ipp://127.0.0.1:" + std::to_string(port_) + "/ipp/print/test";
}

fs::path AppServer::device_file(const std::string& jobName) const {
    return dir_ / "dev" / (jobName + ".prn");
}

std::string AppServer::log() const {
    const auto a = read_bytes(dir_ / "log"), b = read_bytes(dir_ / "stderr");
    return std::string(a.begin(), a.end()) + std::string(b.begin(), b.end());
}

RunResult AppServer::ipptool(const std::string& test, const std::map<std::string, std::string>& vars,
                             const fs::path& file) const {
    // Bounds for a hang, not for speed: a slow machine waits as long as it needs.
    std::vector<std::string> argv = {KAVRIN_IPPTOOL, "-T", "120", "-t"};
    if (!file.empty()) argv.insert(argv.end(), {"-f", file.string()});
    for (const auto& [name, value] : vars) argv.insert(argv.end(), {"-d", name + "=" + value});
    argv.push_back(uri());
    // Ours from tests/app; CUPS's own (print-job.test, get-jobs.test, ...)
    // from the folder ipptool searches.
    const fs::path ours = fs::path(KAVRIN_APP_TESTS) / test;
    argv.push_back(fs::exists(ours) ? ours.string() : test);
    return run(argv, {}, 1500s);
}

// Status 0 means no connection, or a request that could not be sent.
std::pair<int, std::string> AppServer::http_get(const std::string& path) const {
    http_t* http = httpConnect2("127.0.0.1", port_, nullptr, AF_INET, HTTP_ENCRYPTION_NEVER, 1,
                                10000, nullptr);
    if (!http) return {0, "cannot connect"};
    httpClearFields(http);
    httpSetField(http, HTTP_FIELD_HOST, "localhost");
    int status = 0;
    std::string body;
    if (httpGet(http, path.c_str()) == 0) {
        http_status_t s;
        while ((s = httpUpdate(http)) == HTTP_STATUS_CONTINUE) {
        }
        status = s;
        char buffer[4096];
        for (ssize_t n; (n = httpRead2(http, buffer, sizeof buffer)) > 0;)
            body.append(buffer, static_cast<std::size_t>(n));
    }
    httpClose(http);
    return {status, body};
}

void AppServer::kill_hard() {
    if (pid_ <= 0) return;
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
}

// A server that still runs is left as it is, so call stop() or kill_hard() first.
bool AppServer::restart() {
    startError_.clear();
    for (int attempt = 0; attempt < 3 && !running(); ++attempt) start_once();
    return running();
}

// *took runs from just before the SIGTERM until the child is reaped, a forced kill included; it is
// not written when no server runs.
int AppServer::stop(std::chrono::seconds limit, std::chrono::milliseconds* took) {
    if (pid_ <= 0) return -1;
    const auto t0 = std::chrono::steady_clock::now();
    kill(pid_, SIGTERM);
    bool ended = false;
    int status = wait_for(pid_, t0 + limit, &ended);
    if (!ended) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        status = -1;
    }
    if (took)
        *took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
    pid_ = -1;
    return status;
}

}  // namespace kavrin::app::test
