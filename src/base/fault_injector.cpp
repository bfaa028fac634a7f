// Test-only fault injector: planned failures per thread, live blocks for the
// whole process.
#include "base/fault_hooks.h"

#include <mutex>
#include <new>
#include <unordered_set>

namespace kavrin::fault {
namespace {

// Counts memory operations and decides which one fails, using a plan private to each thread. Block
// bookkeeping is shared by all threads behind one mutex, because a block may be released on a
// different thread from the one that allocated it.
struct Plan {
    int calls[4] = {0, 0, 0, 0};
    int failAt[4] = {0, 0, 0, 0};
};

thread_local Plan plan;

struct Live {
    std::mutex lock;
    std::unordered_set<void*> blocks;
    std::unordered_set<void*> refused;
};

Live& live() {
    static Live instance;
    return instance;
}

}  // namespace

void reset() { plan = Plan{}; }

void fail_nth(Op op, int n) { plan.failAt[static_cast<int>(op)] = n; }

int calls(Op op) { return plan.calls[static_cast<int>(op)]; }

std::size_t live_blocks() {
    std::lock_guard<std::mutex> guard(live().lock);
    return live().blocks.size();
}

std::size_t free_refused_blocks() {
    std::lock_guard<std::mutex> guard(live().lock);
    std::size_t n = 0;
    for (void* block : live().refused) {
        // The block is freed only if it was still recorded as live.
        if (live().blocks.erase(block) != 0) {
            ::operator delete(block);
            ++n;
        }
    }
    live().refused.clear();
    return n;
}

bool hook_should_fail(Op op) {
    const int i = static_cast<int>(op);
    ++plan.calls[i];
    // The match is exact, so a plan fires once: with failAt 3, calls 1 and 2 pass, 3 fails and 4
    // passes. Zero means no plan.
    return plan.failAt[i] != 0 && plan.calls[i] == plan.failAt[i];
}

void hook_track(void* block) {
    std::lock_guard<std::mutex> guard(live().lock);
    live().blocks.insert(block);
    // The allocator can reuse an address, so an old refusal must not stick to the new block.
    live().refused.erase(block);
}

void hook_untrack(void* block) {
    std::lock_guard<std::mutex> guard(live().lock);
    live().blocks.erase(block);
    live().refused.erase(block);
}

void hook_refused(void* block) {
    std::lock_guard<std::mutex> guard(live().lock);
    if (live().blocks.count(block) != 0) live().refused.insert(block);
}

}  // namespace kavrin::fault
