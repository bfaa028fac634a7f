/*
 * Draws a progress bar on stderr from a thread of its own, which sleeps on a condition variable
 * between redraws, reads the counters that the work advances, and ends when the destructor sets
 * stop_.
 */
#include "progress.h"

#include <chrono>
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
        // Set under the mutex, so run() cannot test stop_ and then miss the wake-up.
        stop_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

void Progress::run() {
    using namespace std::chrono_literals;
    std::unique_lock<std::mutex> lock(mutex_);
    if (wake_.wait_for(lock, 1s, [this] { return stop_; })) return;
    while (true) {
        const std::uint64_t total = total_, done = done_;
        const int width = 40;
        const int filled = total ? static_cast<int>(done * width / total) : 0;
        std::string bar(static_cast<std::size_t>(filled), '#');
        bar.resize(width, '.');
        std::fprintf(stderr, "\r%s [%s] %3d%%", label_.c_str(), bar.c_str(),
                     total ? static_cast<int>(done * 100 / total) : 0);
        std::fflush(stderr);
        shown_ = true;
        if (wake_.wait_for(lock, 100ms, [this] { return stop_; })) break;
    }
    erase();
}

void Progress::erase() {
    if (!shown_) return;
    // The bar takes 48 characters besides the label: 2 for " [", 40 of bar, 2 for "] " and 4 for
    // the percentage.
    std::fprintf(stderr, "\r%*s\r", static_cast<int>(label_.size()) + 48, "");
    std::fflush(stderr);
    shown_ = false;
}

}  // namespace kavrin::tool
