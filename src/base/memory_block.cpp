// Memory blocks over the C++ allocator.
#include "base/memory_block.h"

#include <cstring>
#include <new>

#include "kavrin32.h"

#if defined(KAVRIN_FAULT_INJECTION)
#include "base/fault_hooks.h"
#endif

namespace kavrin {

// Wraps the C++ allocator in allocate, lock, unlock and release steps that report failure by
// value. mem_acquire and mem_dispose combine them into result codes. Locking returns the same
// pointer, so without injected faults it cannot fail for a real block.
void* mem_allocate(std::size_t size, bool zeroFill) {
    // Through mem_acquire, a zero size therefore ends as RC_NO_MEMORY.
    if (size == 0) return nullptr;
#if defined(KAVRIN_FAULT_INJECTION)
    if (fault::hook_should_fail(fault::Op::Allocate)) return nullptr;
#endif
    void* block = ::operator new(size, std::nothrow);
    if (block == nullptr) return nullptr;
    if (zeroFill) std::memset(block, 0, size);
#if defined(KAVRIN_FAULT_INJECTION)
    fault::hook_track(block);
#endif
    return block;
}

void* mem_lock(void* block) {
#if defined(KAVRIN_FAULT_INJECTION)
    if (fault::hook_should_fail(fault::Op::Lock)) return nullptr;
#endif
    return block;
}

std::uint32_t mem_unlock(void* block) {
    (void)block;
#if defined(KAVRIN_FAULT_INJECTION)
    if (fault::hook_should_fail(fault::Op::Unlock)) return 1;
#endif
    return 0;
}

std::uint32_t mem_release(void* block) {
    if (block == nullptr) return 1;  // no block holds a null pointer
#if defined(KAVRIN_FAULT_INJECTION)
    if (fault::hook_should_fail(fault::Op::Release)) {
        fault::hook_refused(block);
        return 1;
    }
    // Untrack before freeing: afterwards another thread could receive and track the same address,
    // and its record would be erased.
    fault::hook_untrack(block);
#endif
    ::operator delete(block);
    return 0;
}

std::uint32_t mem_acquire(std::size_t size, bool zeroFill, void** out) {
    *out = nullptr;
    void* block = mem_allocate(size, zeroFill);
    if (block == nullptr) return RC_NO_MEMORY;
    if (mem_lock(block) == nullptr) {
        // The caller gets no pointer on this path, so the block is released here.
        mem_release(block);
        return RC_LOCK_FAILED;
    }
    *out = block;
    return RC_OK;
}

std::uint32_t mem_dispose(void* block) {
    if (block == nullptr) return RC_OK;
    // A failed unlock stops before the release, leaving the block allocated.
    if (mem_unlock(block) != 0) return RC_UNLOCK_FAILED;
    if (mem_release(block) != 0) return RC_FREE_FAILED;
    return RC_OK;
}

}  // namespace kavrin
