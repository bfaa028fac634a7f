// Memory blocks: the only source of memory for objects and tables.
//
// Allocate(size, zeroFill) -> block or nullptr (a size of 0 always fails);
// Lock returns the pointer it is given; Unlock reports 0; Release reports 0
// or non-zero when the block could not be freed.  Callers map the failures to
// RC_NO_MEMORY, RC_LOCK_FAILED, RC_UNLOCK_FAILED and RC_FREE_FAILED.
//
// The test build (KAVRIN_FAULT_INJECTION) routes every call through the
// fault injector of fault_injector.h; the shipped library has no such hook
// and no state.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrin {

void* mem_allocate(std::size_t size, bool zeroFill);
void* mem_lock(void* block);
std::uint32_t mem_unlock(void* block);
std::uint32_t mem_release(void* block);

// Allocate + Lock, the pattern every caller uses.  Returns RC_OK and the
// block, or RC_NO_MEMORY / RC_LOCK_FAILED (after releasing the block again)
// with *out left null.
std::uint32_t mem_acquire(std::size_t size, bool zeroFill, void** out);

// Unlock + Release.  Returns RC_OK, RC_UNLOCK_FAILED (block kept) or
// RC_FREE_FAILED.  A null block is a no-op that succeeds.
std::uint32_t mem_dispose(void* block);

}  // namespace kavrin
