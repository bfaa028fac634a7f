/*
 * Draws the progress bar from a thread of its own while the caller adds to atomic counters. The
 * thread waits on a condition variable between drawings, so the destructor can wake it at once,
 * and it clears the bar before it ends. The mutex guards the stop flag and the drawing, and is
 * free during the waits, which is when above() can print.
 */
#include "progress.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <unistd.h>

namespace kavrin::tool {

Progress::Progress(std::string label, std::uint64_t total, bool enabled)
    : label_(std::move(label)), total_(total), enabled_(enabled && ::isatty(2)) {
    if (enabled_) thread_ = std::thread([this] { run(); });
}

Progress::~Progress() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Set under the mutex, so the thread cannot miss the wake-up between testing the flag and
        // going to sleep.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Progress::run() {
    using namespace std::chrono_literals;
    const auto start = std::chrono::steady_clock::now();
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, 1s, [this] { return stop_; })) return;
    while (true) {
        const std::uint64_t total = total_, done = done_;
        const int width = 40;
        // With 30 of 120 done, 10 of the 40 places are filled.
        const int filled = total ? static_cast<int>(done * width / total) : 0;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        std::fprintf(stderr, "\r%s [%s] %3d%%  %s", label_.c_str(), bar.c_str(),
                     total ? static_cast<int>(done * 100 / total) : 0,
                     eta(std::chrono::steady_clock::now() - start, done, total).c_str());
        std::fflush(stderr);
        shown_ = true;
        if (wake_.wait_for(lock, 100ms, [this] { return stop_; })) break;
    }
    erase();
}

std::string eta(std::chrono::steady_clock::duration elapsed, std::uint64_t done, std::uint64_t total) {
    // Too early to tell until some work is done; the rate so far after that.
    if (done == 0 || total <= done) return "          ";
    // For example, 20 of 100 done in 10 s leaves 10 * 80 / 20 = 40 s.
    const double seconds = std::chrono::duration<double>(elapsed).count() * double(total - done) / double(done);
    char text[32];
    if (seconds < 60)
        std::snprintf(text, sizeof text, "ETA %3.0fs  ", std::ceil(seconds));
    else if (seconds < 3600)
        std::snprintf(text, sizeof text, "ETA %2.0fm%02.0fs", std::floor(seconds / 60), std::fmod(std::ceil(seconds), 60));
    else
        std::snprintf(text, sizeof text, "ETA %2.0fh%02.0fm", std::floor(seconds / 3600), std::fmod(std::floor(seconds / 60), 60));
    return text;
}

void Progress::erase() {
    if (!shown_) return;
    // Beyond the label the bar takes 60 columns, 10 of them from eta(), so 62 blanks cover it.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + 62, "");
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace kavrin::tool
