// A progress bar on stderr for long work: shown only when stderr is a
// terminal, the work has taken more than a second and --quiet is not given.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

namespace kavrin::tool {

// "ETA 42s", "ETA 3m05s", "ETA 1h20m" from the rate so far; blanks before
// any work is done.  Always 10 characters (under 100 hours), so the bar does not jump.
std::string eta(std::chrono::steady_clock::duration elapsed, std::uint64_t done, std::uint64_t total);

class Progress {
public:
    Progress(std::string label, std::uint64_t total, bool enabled);
    ~Progress();  // clears the bar
    void add_total(std::uint64_t n) { total_ += n; }
    void advance(std::uint64_t n) { done_ += n; }
    // Runs print with the bar erased, so other output does not run into it;
    // the bar comes back at its next tick.
    template <class F>
    void above(F&& print) {
        std::lock_guard<std::mutex> lock(mutex_);
        erase();
        print();
    }

private:
    void run();
    void erase();  // mutex_ held
    std::string label_;
    std::atomic<std::uint64_t> total_, done_{0};
    bool enabled_;
    bool shown_ = false;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

}  // namespace kavrin::tool
