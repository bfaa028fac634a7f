// Test-only fault injector for the memory-block operations.
//
// Present only in builds with KAVRIN_FAULT_INJECTION (the static test
// library); the shipped shared library has none of it.  Counters are per
// thread so that tests running objects on several threads stay independent.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrin::fault {

enum class Op { Allocate = 0, Lock = 1, Unlock = 2, Release = 3 };

// Resets counters and planned failures; live-block bookkeeping is kept.
void reset();

// Makes the n-th call (1-based, counted from the last reset) of op fail.
// Several failures may be planned, one per op.
void fail_nth(Op op, int n);

// Calls of op since the last reset.
int calls(Op op);

// Blocks allocated and not yet freed, on this thread.
std::size_t live_blocks();

// Frees blocks whose release was refused by an injected failure (they are
// still live); returns how many.  Lets leak checks run after a fault test.
std::size_t free_refused_blocks();

// RAII guard: reset on entry and exit.
struct Scope {
    Scope() { reset(); }
    ~Scope() { reset(); }
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;
};

}  // namespace kavrin::fault
