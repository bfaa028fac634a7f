/*
 * Moves rows from a producer thread to a sink on a single worker thread, through a ring of fixed
 * slots. push copies into the slot after the last counted one, run hands out the slot at head_,
 * and both share head_, count_ and the flags under mutex_, with one condition variable signalling
 * in both directions. Call finish to have the queued rows delivered, since destruction alone drops
 * those not yet started.
 */
#include "row_relay.h"

#include <algorithm>
#include <cstring>

namespace kavrin::driver {

RowRelay::RowRelay(std::size_t rowBytes, Sink sink, int depth)
    : rowBytes_(rowBytes), depth_(static_cast<std::size_t>(std::max(1, depth))), sink_(std::move(sink)),
      ring_(rowBytes_ * depth_) {
    thread_ = std::thread([this] { run(); });
}

RowRelay::~RowRelay() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
}

void RowRelay::push(const std::uint8_t* row) {
    std::unique_lock<std::mutex> lock(mutex_);
    // Waiting on failure_ too matters when the ring is full: after a sink failure run has ended,
    // so no slot would ever free up.
    changed_.wait(lock, [&] { return failure_ || count_ < depth_; });
    if (failure_) std::rethrow_exception(failure_);
    // The first free slot wraps round: with depth 32, head_ 30 and count_ 5 the row goes to slot
    // 3.
    if (rowBytes_) std::memcpy(&ring_[(head_ + count_) % depth_ * rowBytes_], row, rowBytes_);
    ++count_;
    changed_.notify_all();
}

void RowRelay::finish() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        closing_ = true;
    }
    changed_.notify_all();
    if (thread_.joinable()) thread_.join();
    // Reading failure_ without the lock is sound here, because the join has ended its only writer.
    if (failure_) std::rethrow_exception(failure_);
}

void RowRelay::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || closing_ || count_ > 0; });
        // Closing ends the loop only once the queue is empty, while stopping ends it with rows
        // still queued.
        if (stopping_ || count_ == 0) return;
        // The row stays in its slot until the sink is done with it: push
        // never writes a slot that is counted.
        const std::uint8_t* row = &ring_[head_ * rowBytes_];
        // The sink runs unlocked so that push can fill other slots meanwhile.
        lock.unlock();
        try {
            sink_(row);
        } catch (...) {
            lock.lock();
            failure_ = std::current_exception();
            changed_.notify_all();
            return;
        }
        lock.lock();
        head_ = (head_ + 1) % depth_;
        --count_;
        changed_.notify_all();
    }
}

}  // namespace kavrin::driver
