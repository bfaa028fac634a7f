/*
 * Passes each chunk to every consumer, one thread and one bounded queue apiece. One mutex guards
 * the queues, the flags and the first failure, and one condition variable signals every change to
 * them. Call push() for the chunks in order, then finish() once to drain the queues and learn of a
 * late failure.
 */
#include "line_fanout.h"

#include <atomic>

namespace kavrin::driver {

ChunkFanout::ChunkFanout(std::vector<Consumer> consumers, std::function<void(int)> consumed, int depth)
    : consumers_(std::move(consumers)), consumed_(std::move(consumed)),
      depth_(static_cast<std::size_t>(depth)), queues_(consumers_.size()) {
    for (std::size_t k = 0; k < consumers_.size(); ++k) threads_.emplace_back([this, k] { run(k); });
}

ChunkFanout::~ChunkFanout() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& t : threads_)
        if (t.joinable()) t.join();
}

void ChunkFanout::rethrow() {
    if (failure_) std::rethrow_exception(failure_);
}

void ChunkFanout::push(std::shared_ptr<const PlaneChunk> chunk) {
    // One count shared by the chunk's copies in all queues, so the last consumer to finish can
    // tell.
    auto left = std::make_shared<std::atomic<int>>(static_cast<int>(consumers_.size()));
    std::unique_lock<std::mutex> lock(mutex_);
    for (auto& q : queues_) {
        changed_.wait(lock, [&] { return failure_ || q.size() < depth_; });
        rethrow();
        q.push_back({chunk, left});
    }
    changed_.notify_all();
}

void ChunkFanout::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    for (auto& t : threads_) t.join();
    // Leaves the destructor nothing to join.
    threads_.clear();
    rethrow();
}

void ChunkFanout::run(std::size_t k) {
    std::unique_lock<std::mutex> lock(mutex_);
    auto& q = queues_[k];
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || failure_ || closing_ || !q.empty(); });
        // Closing alone does not end the loop: queued chunks are still taken until the queue is
        // empty.
        if (stopping_ || failure_ || q.empty()) return;
        Item item = std::move(q.front());
        q.pop_front();
        changed_.notify_all();
        // Consumers run without the lock, so they work in parallel and push() can go on.
        lock.unlock();
        try {
            consumers_[k](*item.chunk);
            if (--*item.left == 0 && consumed_) consumed_(item.chunk->lines);
        } catch (...) {
            lock.lock();
            if (!failure_) failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        lock.lock();
    }
}

}  // namespace kavrin::driver
