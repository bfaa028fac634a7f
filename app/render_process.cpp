/*
 * Starts the child with its standard output on a pipe, hands the bytes out through read and
 * reports the exit through finish. Call read until it returns 0, then finish, because the end of
 * the data alone does not tell a crash from success. Destroying the object early kills the child.
 */
#include "render_process.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

extern char** environ;

namespace kavrin::app {

RenderProcess::RenderProcess(const std::vector<std::string>& argv, std::chrono::seconds limit,
                             std::function<bool()> cancelled)
    : deadline_(std::chrono::steady_clock::now() + limit), cancelled_(std::move(cancelled)) {
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) {
        why_ = std::string("cannot make a pipe: ") + std::strerror(errno);
        return;
    }
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The copy made by dup2 loses the close-on-exec flag, so the child keeps the pipe only as its
    // standard output.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const int rc = posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // With this end still open here, read would never see the end of the data.
    close(fds[1]);
    if (rc != 0) {
        pid_ = -1;
        close(fds[0]);
        why_ = "cannot start " + argv[0] + ": " + std::strerror(rc);
        return;
    }
    fd_ = fds[0];
}

RenderProcess::~RenderProcess() {
    if (fd_ >= 0) close(fd_);
    if (pid_ > 0) {
        // Only reached when finish has not already taken over the child.
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
}

ssize_t RenderProcess::read(unsigned char* bytes, std::size_t size) {
    if (fd_ < 0) return -1;
    for (;;) {
        if (cancelled_ && cancelled_()) return why_ = "the job was cancelled", -1;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline_ - std::chrono::steady_clock::now());
        // Less than a millisecond left truncates to 0 and counts as expired. Otherwise poll waits
        // at most 250 ms, or 100 ms when only 100 are left.
        if (left.count() <= 0) return why_ = "rendering took longer than the time limit", -1;
        pollfd p{fd_, POLLIN, 0};
        // Wake now and then to notice a cancelled job.
        const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left.count(), 250)));
        if (ready < 0 && errno != EINTR) return why_ = std::strerror(errno), -1;
        if (ready <= 0) continue;
        const ssize_t n = ::read(fd_, bytes, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) why_ = std::strerror(errno);
        return n;
    }
}

std::string RenderProcess::finish() {
    if (pid_ <= 0) return why_.empty() ? "the renderer did not start" : why_;
    // Closed before the wait, so a child still writing gets a broken pipe instead of blocking for
    // good on a full one.
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
    int status = 0;
    // Clears pid_ so that the destructor does not signal a process id already reaped.
    const pid_t pid = std::exchange(pid_, -1);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    if (WIFSIGNALED(status)) return "the renderer ended on signal " + std::to_string(WTERMSIG(status));
    return "the renderer exited with status " + std::to_string(WEXITSTATUS(status));
}

}  // namespace kavrin::app
