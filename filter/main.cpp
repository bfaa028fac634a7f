// rastertokavrin: a CUPS filter from 8-bit CUPS raster to halftoned 1-bit
// CMYK (or black) CUPS raster.
//   rastertokavrin job user title copies options [file]
// Reads the file, or stdin without one; writes stdout; messages on stderr.
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>

#include "page_loop.h"
#include "ppd_defaults.h"
#include "driver_error.h"
#include "job_failure.h"
#include "resource_source.h"

namespace {

volatile std::sig_atomic_t cancelled = 0;
// Written by the SIGTERM handler: a signal taken by another thread, or just
// before the reader blocks, still wakes a reader waiting for input.
int cancelPipe[2] = {-1, -1};

extern "C" void on_sigterm(int) {
    const int saved = errno;
    cancelled = 1;
    const char byte = 1;
    if (cancelPipe[1] >= 0) {
        [[maybe_unused]] const ssize_t n = write(cancelPipe[1], &byte, 1);  // full: the reader is woken already
    }
    errno = saved;
}

// A page is hundreds of MB through a pipe of 64 KB: the writer and this
// process then wake each other for every 64 KB, which alone sets the job's
// pace.  A pipe of 1 MB (the unprivileged maximum) moves pages about twice
// as fast.  Not a pipe, or the user's pipe memory spent: left as it is.
void widen_pipe(int fd) {
#ifdef F_SETPIPE_SZ
    constexpr int kPipeBytes = 1 << 20;
    if (fcntl(fd, F_GETPIPE_SZ) < kPipeBytes) (void)fcntl(fd, F_SETPIPE_SZ, kPipeBytes);
#else
    (void)fd;
#endif
}

// Every byte to fd, through signals and a descriptor left non-blocking.
bool write_all(int fd, std::span<const std::uint8_t> bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n > 0) {
            bytes = bytes.subspan(static_cast<std::size_t>(n));
        } else if (n < 0 && errno == EAGAIN) {
            pollfd ready{fd, POLLOUT, 0};
            (void)poll(&ready, 1, -1);
        } else if (n == 0 || errno != EINTR) {
            if (n == 0) errno = EIO;
            return false;
        }
    }
    return true;
}

}  // namespace

int main(int argc, char* argv[]) {
    using namespace kavrin::filter;
    std::mutex messageLock;
    const Messages messages = [&](const std::string& line) {
        std::lock_guard lock(messageLock);
        std::fprintf(stderr, "%s\n", line.c_str());
        std::fflush(stderr);
    };
    if (argc != 6 && argc != 7) {
        messages("ERROR: Usage: rastertokavrin job user title copies options [file]");
        return 1;
    }
    if (pipe2(cancelPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        messages(std::string("ERROR: cannot make a pipe: ") + std::strerror(errno));
        return 1;
    }
    struct sigaction action {};
    action.sa_handler = on_sigterm;
    sigemptyset(&action.sa_mask);
    sigaction(SIGTERM, &action, nullptr);
    // A reader that goes away makes the write fail with EPIPE, which the job
    // reports, rather than a silent death by SIGPIPE.
    std::signal(SIGPIPE, SIG_IGN);

    int fd = 0;
    if (argc == 7) {
        fd = open(argv[6], O_RDONLY);
        if (fd < 0) {
            messages(std::string("ERROR: cannot open ") + argv[6] + ": " + std::strerror(errno));
            return 1;
        }
    }

    cups_option_t* jobOptions = nullptr;
    const int optionCount = cupsParseOptions(argv[5], 0, &jobOptions);
    const PpdDefaults ppd(std::getenv("PPD"));
    if (!ppd.error().empty()) {
        // Its defaults and resource directory are the administrator's: a job
        // never goes on without them.
        messages("ERROR: " + ppd.error());
        cupsFreeOptions(optionCount, jobOptions);
        return 1;
    }
    const OptionLookup job = [&](const std::string& name) -> std::optional<std::string> {
        if (const char* v = cupsGetOption(name.c_str(), optionCount, jobOptions)) return std::string(v);
        return std::nullopt;
    };
    const OptionLookup defaults = [&](const std::string& name) { return ppd.default_choice(name); };
    LoopConfig config;
    if (auto why = read_options(job, defaults, config.options)) {
        messages("ERROR: " + *why);
        cupsFreeOptions(optionCount, jobOptions);
        return 1;
    }
    // A resource directory is the administrator's choice, in the PPD; the
    // job's options name one only where no PPD is in play (a filter run by
    // hand), so that a print job never picks files on the server.
    std::optional<std::string> dir = ppd.attribute("KavrinResources");
    if (!ppd.loaded()) dir = job("KavrinResources");
    cupsFreeOptions(optionCount, jobOptions);
    std::optional<kavrin::driver::ResourceSource> resources;
    try {
        if (dir && !dir->empty()) {
            resources.emplace(std::filesystem::path(*dir));
            config.limits.builtinResolutions = false;
        } else {
            resources.emplace();
        }
    } catch (const kavrin::driver::ToolError& e) {
        messages(std::string("ERROR: ") + e.what());
        return 1;
    }
    config.fetch = resources->fetch();
    config.explain = [&resources](const kavrin::JobError& e, const kavrin::JobSettings& s) {
        return kavrin::driver::failure_text(e, *resources, s);
    };

    widen_pipe(fd);
    widen_pipe(1);
    // The stream's sync word now, as libcups writes it on opening; the pages
    // come compressed from their workers.
    if (!write_all(1, kavrin::raster::stream_start())) {
        messages(std::string("ERROR: cannot write CUPS raster to the output: ") + std::strerror(errno));
        return 1;
    }
    PageWriter writer([](const kavrin::raster::EncodedPage& page) { return write_all(1, page.bytes); }, messages);
    const ReadInput read = [fd](unsigned char* buffer, std::size_t length) -> ssize_t {
        for (;;) {
            pollfd ready[2] = {{fd, POLLIN, 0}, {cancelPipe[0], POLLIN, 0}};
            if (poll(ready, 2, -1) < 0) {
                if (errno == EINTR) continue;
                return -1;
            }
            if (ready[1].revents != 0) return 0;  // SIGTERM while waiting for input
            const ssize_t n = ::read(fd, buffer, length);
            if (n >= 0 || errno != EINTR) return n;
        }
    };
    const LoopOutcome outcome = run_pages(
        read, [&](kavrin::raster::EncodedPage page, int number) { return writer.submit(std::move(page), number); },
        config, messages, &cancelled);
    const bool written = writer.finish();
    if (fd != 0) close(fd);
    if (outcome.cancelled) {
        messages("INFO: the job was cancelled after " + std::to_string(outcome.pages) + " pages");
        return written ? 0 : 1;
    }
    if (outcome.failed || !written) return 1;
    messages("INFO: printed " + std::to_string(outcome.pages) + " pages");
    return 0;
}
