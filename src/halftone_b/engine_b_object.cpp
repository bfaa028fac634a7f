// Engine B object: creation, deletion and the buffer slots that own all of
// its working memory.
#include <cstring>

#include "engine_b.h"
#include "engine_b_object.h"
#include "base/memory_block.h"

namespace kavrin {

// Creates and deletes the engine B object and manages the slots that hold its tables and error
// lines. Creation copies the parameters and lookup table into one zero-filled block, so every slot
// starts out owning nothing. Slots then either get a block of their own or view another slot's
// memory. Deletion empties the slots first and frees the object's own block last, because the slot
// table lives inside it.
ResultCode engine_b_create(const HalftoneParams& params, CmLut* lut, void* reserved,
                           std::int32_t* firstResource, HalftoneObject** out) {
    if (reserved != nullptr) return RC_BAD_FORMAT;
    if (lut == nullptr) return RC_BAD_OPTION;
    if (firstResource == nullptr || out == nullptr) return RC_FAILED;

    // Set before the allocation, so the caller learns it even when creation fails.
    *firstResource = lut->halftoneResource;

    void* block = mem_allocate(sizeof(EngineBObject), true);
    if (block == nullptr) return RC_NO_MEMORY;
    if (mem_lock(block) == nullptr) {
        mem_release(block);
        return RC_LOCK_FAILED;
    }
    auto* object = static_cast<EngineBObject*>(block);
    object->ownBlock = block;
    object->params = params;
    std::memcpy(&object->lut, lut, sizeof(CmLut));
    object->state = EngineBState::kAwaitingResources;

    // Both must be zero or both nonzero: 0 with 0 and 2 with 1 pass, 2 with 0 fails.
    if ((params.pixelFormat != 0) != (params.colorMode != 0)) {
        mem_dispose(block);
        return RC_BAD_PARAMETER;
    }
    *out = reinterpret_cast<HalftoneObject*>(object);
    return RC_OK;
}

// Overwrites the slot without freeing its old block, so the slot must own nothing on entry.
ResultCode allocate_slot(EngineBObject& o, int slot, std::uint32_t size, bool zeroFill) {
    BufferSlot& s = o.buffers[slot];
    void* block = mem_allocate(size, zeroFill);
    if (block == nullptr) {
        s.block = nullptr;
        return RC_NO_MEMORY;
    }
    void* pointer = mem_lock(block);
    if (pointer == nullptr) {
        mem_release(block);
        s.block = nullptr;
        return RC_LOCK_FAILED;
    }
    s.size = size;
    s.pointer = pointer;
    s.block = block;
    return RC_OK;
}

void view_slot(EngineBObject& o, int slot, void* pointer, std::uint32_t size) {
    o.buffers[slot] = BufferSlot{size, pointer, nullptr};
}

ResultCode release_buffers(EngineBObject& o) {
    for (BufferSlot& s : o.buffers) {
        // Views are passed over here, as are blocks unlocked by an earlier call that stopped
        // midway, so a repeated call unlocks none twice.
        if (s.block == nullptr || s.pointer == nullptr) continue;
        if (mem_unlock(s.block) != 0) return RC_UNLOCK_FAILED;
        s.pointer = nullptr;
    }
    ResultCode result = RC_OK;
    for (BufferSlot& s : o.buffers) {
        if (s.block == nullptr) continue;
        if (mem_release(s.block) != 0) result = RC_FREE_FAILED;
        // Cleared even when the free failed, so a second delete does not release it again.
        s.block = nullptr;
    }
    return result;
}

ResultCode engine_b_delete(HalftoneObject* object) {
    EngineBObject& o = as_engine_b(object);
    const ResultCode released = release_buffers(o);
    // The object's own block is still intact here, so delete can be called again.
    if (released != RC_OK) return released;
    void* own = o.ownBlock;
    if (mem_unlock(own) != 0) return RC_UNLOCK_FAILED;
    if (mem_release(own) != 0) return RC_FREE_FAILED;
    return RC_OK;
}

}  // namespace kavrin
