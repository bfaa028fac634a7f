/*
 * Tests the two small containers behind the engine's resource handling. The block registry hands
 * out zeroed memory and records each block in a slot, so that one call can lock or release them
 * all; its tests inject faults into the memory calls and count live blocks. The request list pairs
 * resource numbers with handlers: a cursor walks the numbers in the order they were added, and
 * dispatch looks a number up from the start of the list, wherever the cursor stands.
 */
#include <gtest/gtest.h>

#include "engine_a_fixture.h"
#include "halftone_a/block_registry.h"
#include "halftone_a/request_list.h"

namespace kavrin::test {
namespace {

struct RegistryTest : ::testing::Test {
    BlockRegistry registry{};
    fault::Scope scope;
    std::size_t live = fault::live_blocks();

    // Faults are cleared first so that none can hit this release. Blocks whose release was refused
    // are freed separately, before the count is compared with the one taken at set-up.
    void TearDown() override {
        fault::reset();
        registry_release_all(registry);
        fault::free_refused_blocks();
        EXPECT_EQ(fault::live_blocks(), live);
    }
};

TEST_F(RegistryTest, FillsTheFirstEmptySlotWithAZeroedBlock) {
    auto* a = static_cast<std::uint8_t*>(registry_allocate(registry, 16));
    void* b = registry_allocate(registry, 32);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    for (int i = 0; i < 16; ++i) EXPECT_EQ(a[i], 0);
    EXPECT_EQ(registry.slots[0].block, a);
    EXPECT_EQ(registry.slots[0].size, 16u);
    EXPECT_EQ(registry.slots[1].block, b);
    EXPECT_EQ(registry.slots[1].size, 32u);

    // A slot emptied by hand is reused before later ones.
    mem_release(registry.slots[0].block);
    // The null pointer is what marks a slot as empty; its size still reads 16 until the next
    // allocation writes 8.
    registry.slots[0].block = nullptr;
    void* c = registry_allocate(registry, 8);
    EXPECT_EQ(registry.slots[0].block, c);
    EXPECT_EQ(registry.slots[0].size, 8u);
}

TEST_F(RegistryTest, AFullRegistryRefusesAndKeepsItsBlocks) {
    for (int i = 0; i < kRegistrySlots; ++i) ASSERT_NE(registry_allocate(registry, 4), nullptr);
    const int allocations = fault::calls(fault::Op::Allocate);
    EXPECT_EQ(registry_allocate(registry, 4), nullptr);
    EXPECT_EQ(fault::calls(fault::Op::Allocate), allocations);  // no Allocate attempted
    for (const RegistrySlot& slot : registry.slots) EXPECT_NE(slot.block, nullptr);
}

TEST_F(RegistryTest, AFailedAllocationReleasesEveryBlockButKeepsTheSizes) {
    registry_allocate(registry, 10);
    registry_allocate(registry, 20);
    // Calls count from the start of the test: the two allocations above are 1 and 2, so the next
    // one fails. The old sizes survive this path, while registry_release_all sets them to 0.
    fault::fail_nth(fault::Op::Allocate, 3);
    EXPECT_EQ(registry_allocate(registry, 30), nullptr);
    EXPECT_EQ(fault::live_blocks(), live);
    EXPECT_EQ(registry.slots[0].block, nullptr);
    EXPECT_EQ(registry.slots[1].block, nullptr);
    EXPECT_EQ(registry.slots[0].size, 10u);
    EXPECT_EQ(registry.slots[1].size, 20u);
    EXPECT_EQ(registry.slots[2].size, 0u);
}

TEST_F(RegistryTest, ReleaseAllEmptiesEverySlot) {
    for (std::uint32_t size : {4u, 8u, 12u}) registry_allocate(registry, size);
    EXPECT_EQ(registry_release_all(registry), RC_OK);
    EXPECT_EQ(fault::calls(fault::Op::Unlock), 3);
    EXPECT_EQ(fault::calls(fault::Op::Release), 3);
    for (const RegistrySlot& slot : registry.slots) {
        EXPECT_EQ(slot.block, nullptr);
        EXPECT_EQ(slot.size, 0u);
    }
    EXPECT_EQ(fault::live_blocks(), live);
}

TEST_F(RegistryTest, ReleaseAllFailures) {
    // An unlock failure releases nothing; a release failure stops there and
    // leaves the later slots as they are.
    struct Case {
        fault::Op op;
        int n;
        int slotsLeft;
    };
    // All unlocks come before the first release, so a failed second unlock leaves 3 slots filled.
    // When the second release fails, slot 0 is already empty and slots 1 and 2 remain.
    for (const Case k : {Case{fault::Op::Unlock, 2, 3}, Case{fault::Op::Release, 2, 2}}) {
        fault::reset();
        for (std::uint32_t size : {4u, 8u, 12u}) registry_allocate(registry, size);
        fault::fail_nth(k.op, k.n);
        EXPECT_EQ(registry_release_all(registry), RC_FAILED);
        int left = 0;
        for (const RegistrySlot& slot : registry.slots) left += slot.block != nullptr;
        EXPECT_EQ(left, k.slotsLeft);
        if (k.op == fault::Op::Release) {
            // the refused block keeps its slot; forget it for the next case
            EXPECT_NE(registry.slots[1].block, nullptr);
            fault::free_refused_blocks();
            // Otherwise the registry_release_all below would release the freed block a second
            // time.
            registry.slots[1].block = nullptr;
        }
        fault::reset();
        EXPECT_EQ(registry_release_all(registry), RC_OK);
    }
}

TEST_F(RegistryTest, LockAllReportsALockThatGivesNone) {
    registry_allocate(registry, 4);
    registry_allocate(registry, 4);
    EXPECT_EQ(registry_lock_all(registry), RC_OK);
    // Lock calls count across both rounds: the first made 1 and 2, so number 4 is the second block
    // of the second round.
    fault::fail_nth(fault::Op::Lock, 4);
    EXPECT_EQ(registry_lock_all(registry), RC_FAILED);
}

// The result tells which handler ran: this one answers 7 for whatever number it gets, the next one
// echoes the number.
ResultCode answer_7(EngineAObject&, std::int32_t, ByteSpan) { return 7; }
ResultCode answer_number(EngineAObject&, std::int32_t number, ByteSpan) {
    return static_cast<ResultCode>(number);
}

TEST(RequestList, CursorWalksTheEntriesInOrder) {
    RequestList list{};
    // -1 stands for no entry, both in an empty list and past the end, where advancing again stays
    // at -1 until a rewind.
    EXPECT_EQ(requests_current(list), -1);
    EXPECT_EQ(requests_rewind(list), -1);
    EXPECT_TRUE(requests_add(list, 300, answer_7));
    EXPECT_TRUE(requests_add(list, 310, nullptr));
    EXPECT_TRUE(requests_add(list, 330, answer_number));
    EXPECT_EQ(requests_rewind(list), 300);
    EXPECT_EQ(requests_current(list), 300);
    EXPECT_EQ(requests_advance(list), 310);
    EXPECT_EQ(requests_advance(list), 330);
    EXPECT_EQ(requests_advance(list), -1);
    EXPECT_EQ(requests_advance(list), -1);
    EXPECT_EQ(requests_rewind(list), 300);
}

TEST(RequestList, DispatchGoesToTheFirstEntryWithTheNumber) {
    RequestList list{};
    EngineAObject object{};
    requests_add(list, 300, answer_7);
    requests_add(list, 310, nullptr);
    requests_add(list, 330, answer_number);
    // A duplicate number is accepted, but dispatch never gets to it. The same rule sends a matrix
    // numbered 300 to the header handler in the protocol tests.
    requests_add(list, 330, answer_7);
    EXPECT_EQ(requests_dispatch(list, object, 300, ByteSpan{}), 7u);
    EXPECT_EQ(requests_dispatch(list, object, 310, ByteSpan{}), RC_OK);  // no handler
    EXPECT_EQ(requests_dispatch(list, object, 330, ByteSpan{}), 330u);   // first of the two
    EXPECT_EQ(requests_dispatch(list, object, 301, ByteSpan{}), RC_FAILED);
}

TEST(RequestList, HoldsTenEntries) {
    RequestList list{};
    for (int i = 0; i < kRequestSlots; ++i) EXPECT_TRUE(requests_add(list, 300 + i, nullptr));
    // A full list refuses the entry and leaves the count as it was.
    EXPECT_FALSE(requests_add(list, 399, nullptr));
    EXPECT_EQ(list.count, kRequestSlots);
}

}  // namespace
}  // namespace kavrin::test
