/*
 * Carries a job's bytes to where the printer's URI points: a file opened here, or for other
 * schemes the device the caller passed in. Bytes collect in pending_ and go out in large blocks
 * through send, and flush hands over the rest. The first failure stays in error_ and makes every
 * later write and flush return false.
 */
#include "job_output.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kavrin::app {

namespace {

// PAPPL's device buffer is smaller: a block this size goes straight to the
// device, so its result is the device's.
constexpr std::size_t kBlock = 65536;

std::string reason(int error) { return std::strerror(error); }

}  // namespace

// An empty result means the URI is not a file URI. For a directory /srv/out with ?ext=bin, a job
// named a/b gives /srv/out/a_b.bin; any other path, even one that does not exist yet, is returned
// without its query.
std::string file_device_path(const std::string& uri, const std::string& jobName, bool* isDirectory) {
    char scheme[32], user[256], host[256], resource[1024];
    int port = 0;
    *isDirectory = false;
    if (httpSeparateURI(HTTP_URI_CODING_ALL, uri.c_str(), scheme, sizeof scheme, user, sizeof user,
                        host, sizeof host, &port, resource, sizeof resource) < HTTP_URI_STATUS_OK ||
        std::strcmp(scheme, "file") != 0)
        return {};
    std::string path = resource, ext = "prn";
    if (const auto q = path.find('?'); q != std::string::npos) {
        const std::string options = path.substr(q + 1);
        path.resize(q);
        // An extension with a slash could lead to another directory, so prn stays.
        if (options.rfind("ext=", 0) == 0 && options.find('/') == std::string::npos) ext = options.substr(4);
    }
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) return path;
    *isDirectory = true;
    std::string name = jobName + "." + ext;
    for (char& c : name) {
        const auto u = static_cast<unsigned char>(c);
        if (u < ' ' || u >= 0x7f || c == '/') c = '_';
    }
    return path + "/" + name;
}

JobOutput::JobOutput(pappl_job_t* job, const std::string& deviceUri, pappl_device_t* given) {
    bool directory = false;
    const char* name = papplJobGetName(job);
    const std::string path = file_device_path(deviceUri, name ? name : "untitled", &directory);
    if (path.empty()) {
        device_ = given;
        if (!device_) error_ = "the device is not open";
        return;
    }
    struct stat info {};
    const bool character = !directory && stat(path.c_str(), &info) == 0 && S_ISCHR(info.st_mode);
    // A directory gets a fresh file for the job; a plain file is appended to, so successive jobs
    // follow one another.
    const int flags = directory   ? O_WRONLY | O_CREAT | O_TRUNC
                      : character ? O_WRONLY | O_EXCL
                                  : O_WRONLY | O_APPEND | O_CREAT;
    fd_ = open(path.c_str(), flags | O_CLOEXEC, 0666);
    if (fd_ < 0) error_ = "cannot open " + path + ": " + reason(errno);
    else if (directory) jobFile_ = path;
}

JobOutput::~JobOutput() {
    // The result is dropped here, so a caller that needs to know it must flush before.
    flush();
    if (fd_ < 0) return;
    struct stat mine {}, named {};
    const bool empty = !jobFile_.empty() && written_ == 0 && fstat(fd_, &mine) == 0 && mine.st_size == 0;
    close(fd_);
    // only the very file this job opened, still empty
    if (empty && stat(jobFile_.c_str(), &named) == 0 && named.st_dev == mine.st_dev &&
        named.st_ino == mine.st_ino && named.st_size == 0)
        unlink(jobFile_.c_str());
}

bool JobOutput::send(const std::uint8_t* bytes, std::size_t size) {
    if (fd_ >= 0) {
        // The system may take only part of a block: if 40000 of 65536 bytes are accepted, 25536
        // remain for the next round. A count of zero ends the loop as an I/O error, since it makes
        // no progress.
        while (size > 0) {
            const ssize_t n = ::write(fd_, bytes, size);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                error_ = reason(n < 0 ? errno : EIO);
                return false;
            }
            bytes += n;
            size -= static_cast<std::size_t>(n);
            written_ += static_cast<std::uint64_t>(n);
        }
        return true;
    }
    if (!device_) return false;
    // Cleared so that an errno left by an earlier call is not reported as this failure.
    errno = 0;
    if (papplDeviceWrite(device_, bytes, size) != static_cast<ssize_t>(size)) {
        error_ = errno ? reason(errno) : "the device refused the data";
        return false;
    }
    return true;
}

bool JobOutput::write(const std::uint8_t* bytes, std::size_t size) {
    if (!error_.empty()) return false;
    pending_.insert(pending_.end(), bytes, bytes + size);
    // True here means only buffered: with writes of 30000 bytes the first two return at once, and
    // the third sends all 90000 together.
    if (pending_.size() < kBlock) return true;
    const bool ok = send(pending_.data(), pending_.size());
    pending_.clear();
    return ok;
}

bool JobOutput::flush() {
    if (!error_.empty()) return false;
    bool ok = pending_.empty() || send(pending_.data(), pending_.size());
    pending_.clear();
    if (ok && device_) papplDeviceFlush(device_);
    return ok;
}

}  // namespace kavrin::app
