/*
 * Allocates, locks and frees the table blocks of one object through a fixed array of slots, where
 * a null block marks a free slot. A failed allocation or a full release empties the slots but not
 * the pointers handed out earlier, so copies of them kept in the object must not be used
 * afterwards.
 */
#include "halftone_a/block_registry.h"

#include "base/memory_block.h"

namespace kavrin {

void* registry_allocate(BlockRegistry& registry, std::uint32_t size) {
    for (RegistrySlot& slot : registry.slots) {
        if (slot.block != nullptr) continue;
        void* block = mem_allocate(size, true);
        if (block == nullptr) {
            // Out of memory: give back everything the object holds, so the
            // failing operation leaves no half-built tables behind.
            for (RegistrySlot& other : registry.slots) {
                if (other.block == nullptr) continue;
                mem_release(other.block);
                other.block = nullptr;
            }
            return nullptr;
        }
        slot.block = block;
        slot.size = size;
        return block;
    }
    return nullptr;
}

ResultCode registry_release_all(BlockRegistry& registry) {
    for (RegistrySlot& slot : registry.slots) {
        // Unlocking is a pass of its own, so a refused unlock is found while every block is still
        // allocated.
        if (slot.block != nullptr && mem_unlock(slot.block) != 0) return RC_FAILED;
    }
    for (RegistrySlot& slot : registry.slots) {
        if (slot.block == nullptr) continue;
        if (mem_release(slot.block) != 0) return RC_FAILED;
        slot.block = nullptr;
        slot.size = 0;
    }
    return RC_OK;
}

ResultCode registry_lock_all(BlockRegistry& registry) {
    for (RegistrySlot& slot : registry.slots) {
        if (slot.block != nullptr && mem_lock(slot.block) == nullptr) return RC_FAILED;
    }
    return RC_OK;
}

}  // namespace kavrin
