#include "worker_crew.h"

namespace kavrin::page {

WorkerCrew::~WorkerCrew() {
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    go_.notify_all();
    for (std::thread& t : threads_) t.join();
}

std::uint64_t WorkerCrew::start(std::size_t n, std::function<void(std::size_t)> task) {
    std::uint64_t run;
    {
        std::lock_guard lock(mutex_);
        if (running_ != 0) return 0;
        // the threads first: where one cannot start, no run has begun
        while (threads_.size() < n) threads_.emplace_back(&WorkerCrew::serve, this, threads_.size());
        task_ = std::move(task);
        count_ = n;
        running_ = n;
        run = ++run_;
    }
    go_.notify_all();
    return run;
}

void WorkerCrew::wait(std::uint64_t run) {
    std::unique_lock lock(mutex_);
    // a later run began only once this one's tasks had all returned
    done_.wait(lock, [&] { return run_ != run || running_ == 0; });
    if (run_ == run) task_ = nullptr;  // what it holds goes with the run
}

void WorkerCrew::serve(std::size_t index) {
    std::uint64_t served = 0;
    std::unique_lock lock(mutex_);
    for (;;) {
        go_.wait(lock, [&] { return ending_ || (run_ != served && index < count_); });
        if (ending_) return;
        served = run_;
        lock.unlock();
        task_(index);  // task_ stays until every task of the run has returned
        lock.lock();
        if (--running_ == 0) done_.notify_all();
    }
}

}  // namespace kavrin::page
