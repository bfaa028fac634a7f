// Writes finished pages on a thread of its own, so that the next page is
// read and halftoned while the last one goes out.
#pragma once

#include <condition_variable>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "raster_out.h"

namespace kavrin::filter {

using Messages = std::function<void(const std::string& line)>;

class PageWriter {
public:
    // write(page) puts a page's bytes out; false when the stream refused them.
    PageWriter(std::function<bool(const raster::EncodedPage&)> write, Messages messages);
    ~PageWriter();
    PageWriter(const PageWriter&) = delete;
    PageWriter& operator=(const PageWriter&) = delete;

    // Hands page `number` on (waits while an earlier page is still waiting);
    // false once a write has failed.
    bool submit(raster::EncodedPage page, int number);
    // Waits until every page is out; false if a write failed.
    bool finish();

private:
    void run();

    std::function<bool(const raster::EncodedPage&)> write_;
    Messages messages_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::optional<raster::EncodedPage> waiting_;
    int number_ = 0;
    bool closing_ = false, failed_ = false;
    std::thread thread_;
};

}  // namespace kavrin::filter
