// Engine B object: creation and its check order, buffer slots, release and
// deletion with every memory failure.
#include "engine_b_fixture.h"

namespace kavrin {
namespace {

using fault::Op;
using testing::EngineB;
using testing::LutFixture;
using testing::engine_b_params;

// Takes an engine B object from creation to deletion and makes allocate, lock, unlock and release
// calls fail on the way. The object's own block is the object itself; its buffer slots either own
// a block or view part of another slot's. Deletion unlocks the owned buffers, then releases them,
// and gives up the object's block last. The tests compare live block counts around these steps,
// and the fixture's destructor deletes an object that a test leaves in it. The variable here only
// lends a non-null address for the reserved argument.
int dummy;

TEST(EngineBCreate, ChecksInOrderAndSetsFirstResourceEarly) {
    LutFixture f;
    f.lut.halftoneResource = 77;
    // engine_b_params pairs colour with pixel format 3 and monochrome with 0; these two sets each
    // break the pair in one direction.
    HalftoneParams disagree = engine_b_params(1, 1);
    disagree.pixelFormat = 0;
    HalftoneParams monoWithFormat = engine_b_params(1, 0);
    monoWithFormat.pixelFormat = 1;

    // The rows fix the order of the checks. The first has two faults, a reserved pointer and no
    // lut, and its code shows that the reserved pointer is tested first. A parameter mismatch
    // still leaves 77 in first, because that is written after the lut check and before the
    // parameter check.
    struct Case {
        const char* name;
        HalftoneParams params;
        CmLut* lut;
        void* reserved;
        ResultCode code;
        std::int32_t first;  // expected *firstResource (-5 = untouched)
    } cases[] = {
        {"reserved before missing lut", engine_b_params(1, 1), nullptr, &dummy, RC_BAD_FORMAT, -5},
        {"missing lut", engine_b_params(1, 1), nullptr, nullptr, RC_BAD_OPTION, -5},
        {"colour without pixel format", disagree, &f.lut, nullptr, RC_BAD_PARAMETER, 77},
        {"monochrome with pixel format", monoWithFormat, &f.lut, nullptr, RC_BAD_PARAMETER, 77},
        {"colour", engine_b_params(1, 1), &f.lut, nullptr, RC_OK, 77},
        {"monochrome", engine_b_params(3, 0), &f.lut, nullptr, RC_OK, 77},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = fault::live_blocks();
        std::int32_t first = -5;
        HalftoneObject* object = nullptr;
        EXPECT_EQ(engine_b_create(c.params, c.lut, c.reserved, &first, &object), c.code);
        EXPECT_EQ(first, c.first);
        if (c.code != RC_OK) {
            EXPECT_EQ(object, nullptr);
            EXPECT_EQ(fault::live_blocks(), before);
            continue;
        }
        ASSERT_NE(object, nullptr);
        const EngineBObject& o = as_engine_b(object);
        // memcmp covers the whole struct, so a field added to HalftoneParams is checked here
        // without a new line.
        EXPECT_EQ(std::memcmp(&o.params, &c.params, sizeof c.params), 0);
        // The pointer itself is compared: creation leaves the grid data where the caller has it.
        EXPECT_EQ(o.lut.data, f.lut.data);
        EXPECT_EQ(o.lut.halftoneResource, 77);
        EXPECT_EQ(o.ownBlock, static_cast<const void*>(object));
        EXPECT_EQ(o.lastLine, 0u);
        EXPECT_EQ(o.lastEnd, 0u);
        EXPECT_EQ(o.resourceCallCount, 0);
        for (const BufferSlot& s : o.buffers) EXPECT_EQ(s.pointer, nullptr);
        EXPECT_EQ(engine_b_delete(object), RC_OK);
        EXPECT_EQ(fault::live_blocks(), before);
    }
}

TEST(EngineBCreate, MissingOutParametersTouchNothing) {
    LutFixture f;
    std::int32_t first = -5;
    HalftoneObject* object = nullptr;
    EXPECT_EQ(engine_b_create(engine_b_params(1, 1), &f.lut, nullptr, nullptr, &object), RC_FAILED);
    // Both out pointers are tested before the resource number is written: first is valid here, yet
    // it stays -5 because the object pointer is missing.
    EXPECT_EQ(engine_b_create(engine_b_params(1, 1), &f.lut, nullptr, &first, nullptr), RC_FAILED);
    EXPECT_EQ(first, -5);
}

TEST(EngineBCreate, MemoryFailures) {
    LutFixture f;
    for (auto [op, code] : {std::pair{Op::Allocate, RC_NO_MEMORY}, std::pair{Op::Lock, RC_LOCK_FAILED}}) {
        fault::Scope scope;
        const std::size_t before = fault::live_blocks();
        // The first allocate or lock during creation is the one for the object's own block.
        fault::fail_nth(op, 1);
        std::int32_t first = 0;
        HalftoneObject* object = nullptr;
        EXPECT_EQ(engine_b_create(engine_b_params(1, 1), &f.lut, nullptr, &first, &object), code);
        // 40 is the fixture's halftoneResource: the number is handed out even when the memory call
        // then fails.
        EXPECT_EQ(first, 40);
        EXPECT_EQ(object, nullptr);
        // When the lock fails the block already exists, so creation has to release it before it
        // returns.
        EXPECT_EQ(fault::live_blocks(), before);
    }
}

TEST(EngineBSlots, AllocateAndView) {
    LutFixture f;
    EngineB b(engine_b_params(1, 1), f.lut);
    EngineBObject& o = b.o();
    {
        fault::Scope scope;
        fault::fail_nth(Op::Allocate, 1);
        EXPECT_EQ(allocate_slot(o, 12, 64, true), RC_NO_MEMORY);
        EXPECT_EQ(o.buffers[12].block, nullptr);
        fault::fail_nth(Op::Lock, 1);
        // Taken after the failed allocation, so it covers the lock failure alone: the block
        // obtained for the slot must be gone again.
        const std::size_t before = fault::live_blocks();
        EXPECT_EQ(allocate_slot(o, 12, 64, true), RC_LOCK_FAILED);
        EXPECT_EQ(o.buffers[12].block, nullptr);
        EXPECT_EQ(fault::live_blocks(), before);
    }
    ASSERT_EQ(allocate_slot(o, 12, 64, true), RC_OK);
    EXPECT_EQ(o.buffers[12].size, 64u);
    EXPECT_NE(o.buffers[12].pointer, nullptr);
    EXPECT_EQ(o.buffers[12].block, o.buffers[12].pointer);
    // Byte 63 is the last of the 64, so this shows that the zeros reach the end of the slot.
    EXPECT_EQ(static_cast<std::uint8_t*>(o.buffers[12].pointer)[63], 0);
    auto* inside = static_cast<std::uint8_t*>(o.buffers[12].pointer) + 32;
    // A view has a pointer and a size but a null block. Release passes over slots without a block;
    // with one set here, slot 12's memory would be released twice.
    view_slot(o, 13, inside, 32);
    EXPECT_EQ(o.buffers[13].pointer, inside);
    EXPECT_EQ(o.buffers[13].block, nullptr);
    EXPECT_EQ(o.buffers[13].size, 32u);
}

// A fully set-up colour object of kind 1: slot 0, one block for the four
// error lines, slot 5 and slot 7 own blocks; 2..4, 6, 8 and 9 are views.
TEST(EngineBRelease, FreesOnlyOwnedBlocksThenTheObject) {
    LutFixture f;
    EngineB b(engine_b_params(1, 1), f.lut);
    ASSERT_EQ(b.setup(), RC_OK);
    EngineBObject& o = b.o();
    for (int slot : {0, 1, 5, 7}) EXPECT_NE(o.buffers[slot].block, nullptr) << slot;
    for (int slot : {2, 3, 4, 6, 8, 9}) {
        EXPECT_EQ(o.buffers[slot].block, nullptr) << slot;
        EXPECT_NE(o.buffers[slot].pointer, nullptr) << slot;
    }
    // Opened after setup so that the counts below hold only what deletion does: four owned buffers
    // and the object make five.
    fault::Scope scope;
    const std::size_t before = fault::live_blocks();
    HalftoneObject* object = b.object;
    // The fixture must forget the object before its destructor runs, or it would delete it a
    // second time.
    b.object = nullptr;
    EXPECT_EQ(engine_b_delete(object), RC_OK);
    EXPECT_EQ(fault::calls(Op::Unlock), 5);
    EXPECT_EQ(fault::calls(Op::Release), 5);
    EXPECT_EQ(fault::live_blocks(), before - 5);
}

TEST(EngineBRelease, DestroyWithoutResourcesFreesOnlyTheObject) {
    LutFixture f;
    EngineB b(engine_b_params(1, 0), f.lut);
    fault::Scope scope;
    HalftoneObject* object = b.object;
    b.object = nullptr;
    EXPECT_EQ(engine_b_delete(object), RC_OK);
    // Before the resource calls no slot owns a block, so the single release is the object's own.
    EXPECT_EQ(fault::calls(Op::Release), 1);
    EXPECT_EQ(fault::live_blocks(), b.blocksBefore);
}

TEST(EngineBRelease, UnlockFailureStopsAndKeepsTheRest) {
    LutFixture f;
    EngineB b(engine_b_params(1, 1), f.lut);
    ASSERT_EQ(b.setup(), RC_OK);
    EngineBObject& o = b.o();
    {
        fault::Scope scope;
        fault::fail_nth(Op::Unlock, 3);  // slot 5, after slots 0 and 1
        EXPECT_EQ(engine_b_delete(b.object), RC_UNLOCK_FAILED);
        // No release after two good unlocks shows that the owned buffers are all unlocked before
        // the first one is released.
        EXPECT_EQ(fault::calls(Op::Release), 0);
    }
    EXPECT_EQ(o.buffers[0].pointer, nullptr);
    EXPECT_EQ(o.buffers[1].pointer, nullptr);
    EXPECT_NE(o.buffers[5].pointer, nullptr);
    EXPECT_NE(o.buffers[7].pointer, nullptr);
    // Slots 0 and 1 are now unlocked but still own their blocks. The fixture's destructor deletes
    // the object again and expects RC_OK without a leak, so a repeated delete has to accept a null
    // pointer in a slot and still release its block.
    for (int slot : {0, 1, 5, 7}) EXPECT_NE(o.buffers[slot].block, nullptr);
    // The object is still there and can be deleted.
}

TEST(EngineBRelease, FreeFailureGoesOnAndKeepsTheObject) {
    LutFixture f;
    EngineB b(engine_b_params(1, 1), f.lut);
    ASSERT_EQ(b.setup(), RC_OK);
    EngineBObject& o = b.o();
    {
        fault::Scope scope;
        fault::fail_nth(Op::Release, 2);  // the error-line block
        EXPECT_EQ(engine_b_delete(b.object), RC_FREE_FAILED);
        EXPECT_EQ(fault::calls(Op::Release), 4);  // all four buffers tried, not the object
    }
    // The slot of the refused block is emptied too, so a later delete cannot reach that block. It
    // is given back through the injector below; otherwise the final live count would be one too
    // high.
    for (const BufferSlot& s : o.buffers) EXPECT_EQ(s.block, nullptr);
    EXPECT_EQ(fault::free_refused_blocks(), 1u);
    HalftoneObject* object = b.object;
    b.object = nullptr;
    EXPECT_EQ(engine_b_delete(object), RC_OK);
    EXPECT_EQ(fault::live_blocks(), b.blocksBefore);
}

TEST(EngineBRelease, ObjectBlockFailures) {
    LutFixture f;
    // Without resource calls the first unlock and the first release both concern the object's
    // block.
    for (auto [op, code] : {std::pair{Op::Unlock, RC_UNLOCK_FAILED}, std::pair{Op::Release, RC_FREE_FAILED}}) {
        EngineB b(engine_b_params(1, 0), f.lut);
        {
            fault::Scope scope;
            fault::fail_nth(op, 1);
            EXPECT_EQ(engine_b_delete(b.object), code);
        }
        // After a failed unlock the object is intact and the destructor deletes it. After a failed
        // release the injector frees the block, so the pointer must be cleared or the destructor
        // would use freed memory.
        if (op == Op::Release) {
            EXPECT_EQ(fault::free_refused_blocks(), 1u);
            b.object = nullptr;
        }
    }
}

}  // namespace
}  // namespace kavrin
