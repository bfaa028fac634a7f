// Threads a job keeps from page to page: starting a page's threads afresh
// cost its pipeline a few hundred microseconds before the first stripe, and
// a thread that stays keeps its halftone object's tables in its caches.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrin::page {

class WorkerCrew {
public:
    WorkerCrew() = default;
    ~WorkerCrew();  // ends the threads; no run may be under way
    WorkerCrew(const WorkerCrew&) = delete;
    WorkerCrew& operator=(const WorkerCrew&) = delete;

    // Runs task(0) .. task(n - 1), each on a thread of its own, starting
    // threads where the crew has fewer than n; returns at once, with the
    // run's number.  One run at a time: 0, and nothing run, while the last
    // has a task that has not returned (a page begun before the last ended).
    std::uint64_t start(std::size_t n, std::function<void(std::size_t)> task);
    // Waits until every task of the run has returned.
    void wait(std::uint64_t run);

private:
    void serve(std::size_t index);

    std::mutex mutex_;
    std::condition_variable go_, done_;
    std::function<void(std::size_t)> task_;
    std::size_t count_ = 0, running_ = 0;  // threads of the run, and those not yet returned
    std::uint64_t run_ = 0;
    bool ending_ = false;
    std::vector<std::thread> threads_;
};

}  // namespace kavrin::page
