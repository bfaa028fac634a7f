// Jobs run on a few threads, their results taken in the order they were
// given: a file's pieces encoded side by side and written in turn.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kavrin::driver {

template <class Result>
class OrderedWork {
public:
    // Up to `threads` jobs run at once; submit() waits while one more than
    // that are neither finished nor taken.
    explicit OrderedWork(int threads) : threads_(static_cast<std::size_t>(std::max(1, threads))) {}
    ~OrderedWork() {  // stops the threads without waiting for the queue
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        changed_.notify_all();
        for (auto& t : workers_) t.join();
    }
    OrderedWork(const OrderedWork&) = delete;
    OrderedWork& operator=(const OrderedWork&) = delete;

    void submit(std::function<Result()> job) {
        auto j = std::make_unique<Job>();
        j->run = std::move(job);
        std::unique_lock<std::mutex> lock(mutex_);
        // A finished front is the caller's to take.
        changed_.wait(lock, [&] { return order_.size() <= threads_ || order_.front()->done; });
        todo_.push_back(j.get());
        order_.push_back(std::move(j));
        if (workers_.size() < std::min(threads_, ++submitted_)) workers_.emplace_back([this] { serve(); });
        changed_.notify_all();
    }

    // The next result in order if it is done (or, with wait, once it is);
    // nothing when none is.  A job's exception is thrown here.
    std::optional<Result> next(bool wait) {
        std::unique_lock<std::mutex> lock(mutex_);
        if (order_.empty()) return std::nullopt;
        if (wait)
            changed_.wait(lock, [&] { return order_.front()->done; });
        else if (!order_.front()->done)
            return std::nullopt;
        std::unique_ptr<Job> j = std::move(order_.front());
        order_.pop_front();
        changed_.notify_all();
        lock.unlock();
        if (j->error) std::rethrow_exception(j->error);
        return std::move(j->result);
    }

private:
    struct Job {
        std::function<Result()> run;
        std::optional<Result> result;
        std::exception_ptr error;
        bool done = false;
    };
    void serve() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            changed_.wait(lock, [&] { return stopping_ || !todo_.empty(); });
            if (stopping_) return;
            Job* j = todo_.front();
            todo_.pop_front();
            lock.unlock();
            try {
                j->result.emplace(j->run());
            } catch (...) {
                j->error = std::current_exception();
            }
            j->run = nullptr;  // what it held goes now
            lock.lock();
            j->done = true;
            changed_.notify_all();
        }
    }

    std::size_t threads_, submitted_ = 0;
    std::deque<std::unique_ptr<Job>> order_;  // submitted, not yet taken
    std::deque<Job*> todo_;                   // not yet started
    std::mutex mutex_;
    std::condition_variable changed_;
    bool stopping_ = false;
    std::vector<std::thread> workers_;
};

}  // namespace kavrin::driver
