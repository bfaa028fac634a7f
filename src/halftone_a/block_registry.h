// The object's registry of table blocks: twenty slots of (block, size).
#pragma once

#include <cstdint>

#include "halftone_a/engine_a_object.h"

namespace kavrin {

// Takes the first empty slot and allocates a zero-filled block for it.
// Returns null when every slot is in use, or when the allocation fails; in
// that case every registered block is released first (slots emptied, the
// recorded sizes kept).
void* registry_allocate(BlockRegistry& registry, std::uint32_t size);

// Unlocks every registered block, then releases each and empties its slot.
// RC_FAILED when an unlock fails (nothing released) or a release fails (the
// remaining slots left as they are).
ResultCode registry_release_all(BlockRegistry& registry);

// Locks every registered block; RC_FAILED when a lock gives none.
ResultCode registry_lock_all(BlockRegistry& registry);

}  // namespace kavrin
