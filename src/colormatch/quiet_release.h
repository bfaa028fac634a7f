// Release of working blocks on paths whose failures are not reported.
#pragma once

#include "base/memory_block.h"

namespace kavrin {

// Unlock and release, ignoring both results; the block is released even
// when unlocking reports failure, so nothing is left behind.
inline void release_quietly(void* block) {
    if (block == nullptr) return;
    (void)mem_unlock(block);
    (void)mem_release(block);
}

}  // namespace kavrin
