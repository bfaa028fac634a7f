/*
 * Keeps an output file under a temporary name until commit() renames it, and removes it otherwise.
 * The constructor, commit(), the destructor and the signal thread take the same registry mutex, so
 * the set of names and the files on disk change together as those four see them.
 */
#include "pending_file.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <set>
#include <string>
#include <thread>

#include "driver_error.h"

namespace kavrin::driver {
namespace {

// Temporary names in use.  Created, renamed and removed under the lock, so
// the signal thread never races a file into existence after its sweep.
struct Registry {
    std::mutex mutex;
    std::set<std::string> names;
};
Registry& registry() {
    static Registry r;
    return r;
}

std::string describe_errno(int err) {
    return err == EFBIG ? "the file-size limit was reached" : std::strerror(err);
}

}  // namespace

PendingFile::PendingFile(const std::filesystem::path& target) : target_(target) {
    static std::atomic<unsigned> serial{0};
    std::error_code ec;
    if (std::filesystem::is_directory(target, ec))
        throw ToolError("cannot write " + target.string() + ": it is a directory");
    temp_ = target;
    // For target out.png, process 4321 and its first file this gives out.png.tmp4321.0, in the
    // target's own directory, so the rename does not have to cross file systems.
    temp_ += ".tmp" + std::to_string(::getpid()) + "." + std::to_string(serial++);
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    fd_ = ::open(temp_.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd_ < 0) {
        // Saved at once, since building the path below may change errno.
        const int err = errno;
        const auto parent = target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path();
        if (err == ENOENT || err == ENOTDIR)
            throw ToolError("cannot write " + target.string() + ": " + parent.string() +
                            " is not an existing directory");
        throw ToolError("cannot write " + target.string() + ": " + describe_errno(err));
    }
    r.names.insert(temp_.string());
}

PendingFile::~PendingFile() {
    if (fd_ >= 0) ::close(fd_);
    if (done_) return;
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    ::unlink(temp_.c_str());
    r.names.erase(temp_.string());
}

// Once released, close() does nothing and commit() only renames, so the taker must have closed the
// descriptor before commit().
int PendingFile::release_fd() {
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

void PendingFile::close() {
    if (fd_ < 0) return;
    const int fd = fd_;
    // Cleared first, so that after a failed close the destructor does not close the same number
    // again.
    fd_ = -1;
    if (::close(fd) != 0)
        throw ToolError("cannot write " + target_.string() + ": " + describe_errno(errno));
}

void PendingFile::commit() {
    // Closing first lets a late write error stop the rename and leave the old target in place.
    close();
    Registry& r = registry();
    std::lock_guard<std::mutex> lock(r.mutex);
    if (::rename(temp_.c_str(), target_.c_str()) != 0)
        throw ToolError("cannot write " + target_.string() + ": " + describe_errno(errno));
    r.names.erase(temp_.string());
    done_ = true;
}

void remove_pending_files_on_signals() {
    ::signal(SIGXFSZ, SIG_IGN);
    sigset_t set;
    sigemptyset(&set);
    for (int s : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&set, s);
    pthread_sigmask(SIG_BLOCK, &set, nullptr);
    std::thread([set] {
        int sig = 0;
        while (sigwait(&set, &sig) != 0) {
        }
        Registry& r = registry();
        r.mutex.lock();  // held until the end: no new temporary file from here
        for (const std::string& name : r.names) ::unlink(name.c_str());
        ::signal(sig, SIG_DFL);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        // Unblocked in this thread alone; with the default action restored, raise() ends the
        // process by the signal, and the _exit below is a fallback.
        pthread_sigmask(SIG_UNBLOCK, &one, nullptr);
        ::raise(sig);
        ::_exit(128 + sig);
    }).detach();
}

}  // namespace kavrin::driver
