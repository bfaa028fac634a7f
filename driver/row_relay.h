// Rows handed to a sink on a thread of its own, through a short queue, so
// that encoding a file does not hold up the stage that makes its rows.
#pragma once

#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace kavrin::driver {

class RowRelay {
public:
    using Sink = std::function<void(const std::uint8_t* row)>;
    RowRelay(std::size_t rowBytes, Sink sink, int depth = 32);
    ~RowRelay();  // stops the thread without waiting for the queue
    RowRelay(const RowRelay&) = delete;
    RowRelay& operator=(const RowRelay&) = delete;

    // Copies the row; waits while the queue is full; throws the sink's
    // first failure.
    void push(const std::uint8_t* row);
    // Waits until the sink has taken every row; throws its first failure.
    void finish();

private:
    void run();

    std::size_t rowBytes_, depth_;
    Sink sink_;
    std::vector<std::uint8_t> ring_;  // depth rows
    std::size_t head_ = 0, count_ = 0;
    std::mutex mutex_;
    std::condition_variable changed_;
    bool closing_ = false, stopping_ = false;
    std::exception_ptr failure_;
    std::thread thread_;
};

}  // namespace kavrin::driver
