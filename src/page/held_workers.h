// A worker's wait for its next line or stripe while set_active() may hold
// workers back: those at or above the active count park, and a wake-up that
// reached a parked worker is passed on to one that runs.
#pragma once

#include <condition_variable>
#include <mutex>
#include <optional>

namespace kavrin::page {

// Returns with the lock held: true when todo has an item for this worker,
// false when the worker ends (the page failed, or closes with nothing left
// for it: the running workers take the last items).
template <class Todo, class Count, class Error>
bool wait_for_work(std::unique_lock<std::mutex>& lock, std::condition_variable& queued,
                   std::condition_variable& parked, const Todo& todo, const bool& closing,
                   const std::optional<Error>& error, Count worker, const Count& active) {
    for (;;) {
        queued.wait(lock, [&] { return error || closing || !todo.empty() || worker >= active; });
        if (error) return false;
        if (worker < active) return !todo.empty();
        if (closing) return false;
        if (!todo.empty()) queued.notify_one();
        parked.wait(lock, [&] { return error || closing || worker < active; });
    }
}

}  // namespace kavrin::page
