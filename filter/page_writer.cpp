/*
 * A one-slot hand-over between the caller and a writer thread: submit() fills the slot, run()
 * empties it and writes with the mutex released. So at most one page waits while another goes out,
 * and true from submit() does not mean the page was written. One condition variable signals a
 * filled or emptied slot, closing and failure alike.
 */
#include "page_writer.h"

#include "term_blocked_thread.h"

namespace kavrin::filter {

PageWriter::PageWriter(std::function<bool(const raster::EncodedPage&)> write, Messages messages)
    : write_(std::move(write)), messages_(std::move(messages)), thread_(term_blocked_thread(&PageWriter::run, this)) {}

PageWriter::~PageWriter() { finish(); }

bool PageWriter::submit(raster::EncodedPage page, int number) {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return failed_ || !waiting_; });
    if (failed_) return false;
    waiting_.emplace(std::move(page));
    number_ = number;
    changed_.notify_all();
    return true;
}

bool PageWriter::finish() {
    {
        std::unique_lock lock(mutex_);
        closing_ = true;
        changed_.notify_all();
    }
    // The join makes the unlocked read of failed_ below sound; a repeated call, such as the
    // destructor's, skips it.
    if (thread_.joinable()) thread_.join();
    return !failed_;
}

void PageWriter::run() {
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [&] { return closing_ || waiting_; });
        // Closing alone does not end the loop: a page still in the slot is written first.
        if (!waiting_) return;
        raster::EncodedPage page = std::move(*waiting_);
        waiting_.reset();
        const int number = number_;
        changed_.notify_all();
        lock.unlock();
        const bool ok = write_(page);
        if (ok) messages_("PAGE: " + std::to_string(number) + " " + std::to_string(page.copies));
        else messages_("ERROR: page " + std::to_string(number) + " could not be written to the output");
        lock.lock();
        if (!ok) {
            failed_ = true;
            changed_.notify_all();
            return;
        }
    }
}

}  // namespace kavrin::filter
