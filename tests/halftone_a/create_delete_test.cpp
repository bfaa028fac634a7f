/*
 * Checks creation and deletion of the engine object, including what is left behind when a memory
 * operation fails. Creation first re-grids the caller's colour table in place to 25 points an
 * axis, then builds an object with its own copy of that table and a request for the header. Faults
 * are injected by counting allocations, locks, unlocks and releases, so the numbers in the tests
 * depend on the order in which the engine makes those calls. The shared fixture compares the live
 * block count before and after a test to catch leaks.
 */
#include <gtest/gtest.h>

#include "engine_a_fixture.h"
#include "halftone_a/regrid25.h"
#include "halftone_a/resources.h"

namespace kavrin::test {
namespace {

// The count is taken when the fixture is constructed, before the test body. TearDown runs after
// the body's locals are destroyed, so the tables and objects held there must have returned their
// blocks by then.
struct CreateTest : ::testing::Test {
    std::size_t live = fault::live_blocks();
    void TearDown() override { EXPECT_EQ(fault::live_blocks(), live); }
};

TEST_F(CreateTest, BuildsAnObjectWaitingForTheHeader) {
    LutHolder holder(9, 4, mixed_point);
    holder.lut.halftoneResource = 1234;
    holder.lut.engineParams[0] = 0x12345;  // low 16 bits kept
    holder.lut.engineParams[2] = 0x10064;
    HalftoneParams params = engine_a_params(2, 1, 0, 40);
    int sentinel = 0;
    // The pointer only has to survive in the stored parameters, which are compared byte for byte
    // below.
    params.extraPointer = &sentinel;
    EngineA a;
    // reserved is ignored
    ASSERT_EQ(engine_a_create(params, &holder.lut, &sentinel, &a.next, &a.object), RC_OK);
    EXPECT_EQ(a.next, 300);
    const EngineAObject& o = a.o();
    EXPECT_EQ(std::memcmp(&o.params, &params, sizeof params), 0);
    // The object lies at the very start of the block that it records as its own.
    EXPECT_EQ(static_cast<const void*>(&o), o.ownBlock);
    EXPECT_EQ(o.awaitedResource, 300);
    EXPECT_EQ(o.prepared, 0);
    EXPECT_EQ(o.halftoneResource, 1234);
    EXPECT_EQ(o.P, 0x2345);
    EXPECT_EQ(o.Q, 0x0064);
    EXPECT_EQ(o.gridCount, 25);
    ASSERT_NE(o.entry, nullptr);
    EXPECT_EQ(o.entry->halftoneType, 1);
    EXPECT_EQ(o.entry->screenMatrixResource, 0);
    EXPECT_EQ(o.halftoneFunction, nullptr);
    // A new object asks for one resource only, the header; the other requests depend on what the
    // header names.
    EXPECT_EQ(o.requestList->count, 1);
    EXPECT_EQ(o.requestList->entries[0].number, 300);
    EXPECT_EQ(o.requestList->entries[0].handler, &header_handler);
    EXPECT_EQ(o.lineBufferPixels, 40u);
    // The object's own block and the request list are not registered, which is why deletion
    // releases five blocks and not three.
    EXPECT_EQ(registered_blocks(o), 3);  // entry, line buffer, colour table

    // The caller's table was re-gridded and the colour table is a copy of it.
    EXPECT_EQ(holder.lut.gridSize0, 25);
    EXPECT_EQ(holder.lut.gridSize1, 25);
    EXPECT_EQ(holder.lut.gridSize2, 25);
    // The 25 nodes spread evenly over 0 to 255, about i * 255 / 24 rounded: 10.6 gives 11, 21.25
    // gives 21 and 31.9 gives 32.
    const std::uint8_t head[4] = {0, 11, 21, 32};
    EXPECT_EQ(std::memcmp(holder.lut.axis0, head, 4), 0);
    EXPECT_EQ(holder.lut.axis0[24], 255);
    // Byte 25 lies just past nodes 0 to 24 and must not hold a node level.
    EXPECT_EQ(holder.lut.axis0[25], 0xA0 + 25);
    EXPECT_EQ(std::memcmp(o.colorTable, holder.lut.data, 25 * 25 * 25 * 4), 0);
    // The copy has to be in separate memory, so that the object does not depend on the caller's
    // table.
    EXPECT_NE(static_cast<const void*>(o.colorTable), holder.lut.data);
}

TEST_F(CreateTest, PixelLayoutFollowsThePixelFormat) {
    struct Case {
        std::int32_t format;
        std::int32_t offsets[3];
        std::int32_t stride;
    };
    // Offsets are the positions of red, green and blue within a pixel, and stride is the pixel
    // size in bytes. Formats outside 0 to 4 do not make creation fail; they get zero offsets and a
    // zero stride.
    const Case cases[] = {
        {0, {0, 0, 0}, 1}, {1, {0, 1, 2}, 3}, {2, {2, 1, 0}, 3}, {3, {1, 2, 3}, 4},
        {4, {0, 1, 2}, 4}, {5, {0, 0, 0}, 0}, {-1, {0, 0, 0}, 0},
    };
    for (const Case& k : cases) {
        LutHolder holder(2, 4, mixed_point);
        EngineA a;
        ASSERT_EQ(a.create(holder.lut, engine_a_params(k.format)), RC_OK) << k.format;
        for (int c = 0; c < 3; ++c) EXPECT_EQ(a.o().channelOffset[c], k.offsets[c]) << k.format;
        EXPECT_EQ(a.o().pixelStride, k.stride) << k.format;
    }
}

TEST_F(CreateTest, LineBufferHoldsTheScaledLineWidth) {
    struct Case {
        std::int32_t ratio;
        std::uint32_t width;
        std::uint32_t pixels;
    };
    // A ratio r of 0 or more divides the width by r + 1 and drops the remainder: 101 / 2 = 50 and
    // 101 / 3 = 33. Ratio -1 doubles it to 202.
    for (const Case k : {Case{0, 101, 101}, Case{1, 101, 50}, Case{2, 101, 33}, Case{-1, 101, 202}}) {
        LutHolder holder(2, 4, mixed_point);
        EngineA a;
        ASSERT_EQ(a.create(holder.lut, engine_a_params(1, 1, k.ratio, k.width)), RC_OK);
        EXPECT_EQ(a.o().lineBufferPixels, k.pixels) << k.ratio;
        bool found = false;
        for (const RegistrySlot& slot : a.o().registry.slots) {
            // The registered block must have four bytes per pixel. If no slot holds the line
            // buffer, found stays false and the check fails too.
            if (slot.block == a.o().lineBuffer) found = slot.size == k.pixels * 4;
        }
        EXPECT_TRUE(found) << k.ratio;
    }
}

TEST_F(CreateTest, MissingArgumentsAndUnusableTablesFailWithoutChangingTheTable) {
    struct Case {
        const char* what;
        std::function<void(CmLut&)> spoil;
    };
    const Case cases[] = {
        {"three channels", [](CmLut& l) { l.channelCount = 3; }},
        {"eight channels", [](CmLut& l) { l.channelCount = 8; }},
        {"no grid data", [](CmLut& l) { l.data = nullptr; }},
        {"sizes differ and axis 2 cannot be searched", [](CmLut& l) { l.gridSize2 = 5; }},
        {"too many points", [](CmLut& l) { l.gridSize0 = l.gridSize1 = l.gridSize2 = 33; }},
    };
    for (const Case& k : cases) {
        LutHolder holder(9, 4, mixed_point);
        k.spoil(holder.lut);
        // The copy includes the table's pointers, so the comparison also notices a grid that was
        // swapped although creation failed.
        const CmLut before = holder.lut;
        HalftoneObject* object = nullptr;
        // The value 77 shows whether a failing call writes to its output.
        std::int32_t first = 77;
        EXPECT_EQ(engine_a_create(engine_a_params(), &holder.lut, nullptr, &first, &object), RC_FAILED)
            << k.what;
        EXPECT_EQ(std::memcmp(&before, &holder.lut, sizeof before), 0) << k.what;
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(first, 77);
        // Puts back the pointer that the "no grid data" case cleared, before the holder is
        // destroyed.
        holder.lut.data = static_cast<std::uint8_t*>(holder.lut.dataBlock);
    }
    LutHolder holder(9, 4, mixed_point);
    HalftoneObject* object = nullptr;
    std::int32_t first = 0;
    EXPECT_EQ(engine_a_create(engine_a_params(), nullptr, nullptr, &first, &object), RC_FAILED);
    EXPECT_EQ(engine_a_create(engine_a_params(), &holder.lut, nullptr, nullptr, &object), RC_FAILED);
    EXPECT_EQ(engine_a_create(engine_a_params(), &holder.lut, nullptr, &first, nullptr), RC_FAILED);
    // The table still has 9 points, so a missing argument is noticed before any re-gridding takes
    // place.
    EXPECT_EQ(holder.lut.gridSize0, 9);
}

TEST_F(CreateTest, ANonCubicTableIsReGriddedToACube) {
    // 3 x 2 x 2 points: re-gridding makes it 25^3, so creation succeeds.
    CmLut lut{};
    lut.channelCount = 4;
    lut.gridSize0 = 3;
    lut.gridSize1 = 2;
    lut.gridSize2 = 2;
    const std::uint8_t red[3] = {0, 128, 255}, other[2] = {0, 255};
    std::memcpy(lut.axis0, red, 3);
    std::memcpy(lut.axis1, other, 2);
    std::memcpy(lut.axis2, other, 2);
    lut.dataBlock = mem_allocate(3 * 2 * 2 * 4, true);
    lut.data = static_cast<std::uint8_t*>(lut.dataBlock);
    // The division comes first, so the four points of each red position share one value: 0, 100
    // and 200. Only red changes the result.
    for (int i = 0; i < 12; ++i) lut.data[4 * i] = static_cast<std::uint8_t>(i / 4 * 100);
    {
        EngineA a;
        ASSERT_EQ(a.create(lut, engine_a_params()), RC_OK);
        EXPECT_EQ(lut.gridSize1, 25);
        EXPECT_EQ(a.o().gridCount, 25);
        // One step in red spans 25 * 25 = 625 entries, so this is node (12, 0, 0). Node 12 sits at
        // level 128, exactly the old middle point, and needs no interpolation.
        EXPECT_EQ(a.o().colorTable[4 * (12 * 625)], 100);  // red level 128 = old point 1
        EXPECT_EQ(a.o().colorTable[4 * (24 * 625)], 200);
    }
    // Without the re-gridding the same table cannot be copied.
    mem_release(lut.dataBlock);
    lut.gridSize0 = 3;
    lut.gridSize1 = lut.gridSize2 = 2;
    std::memcpy(lut.axis0, red, 3);
    std::memcpy(lut.axis1, other, 2);
    std::memcpy(lut.axis2, other, 2);
    lut.dataBlock = mem_allocate(3 * 2 * 2 * 4, true);
    lut.data = static_cast<std::uint8_t*>(lut.dataBlock);
    {
        fault::Scope scope;
        // The first allocation is the new grid. When it fails the old 3 x 2 x 2 grid remains, and
        // since it is not a cube creation cannot go on with it.
        fault::fail_nth(fault::Op::Allocate, 1);
        HalftoneObject* object = nullptr;
        std::int32_t first = 0;
        EXPECT_EQ(engine_a_create(engine_a_params(), &lut, nullptr, &first, &object), RC_FAILED);
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(lut.gridSize0, 3);
    }
    mem_release(lut.dataBlock);
}

TEST_F(CreateTest, FailedRegriddingKeepsTheOldGrid) {
    // The first allocation is the new grid; creation goes on with the old one.
    LutHolder holder(9, 4, mixed_point);
    const std::vector<std::uint8_t> old = holder.data_copy();
    EngineA a;
    {
        fault::Scope scope;
        fault::fail_nth(fault::Op::Allocate, 1);
        ASSERT_EQ(a.create(holder.lut, engine_a_params()), RC_OK);
    }
    EXPECT_EQ(holder.lut.gridSize0, 9);
    EXPECT_EQ(holder.data_copy(), old);
    // Unlike the 3 x 2 x 2 table, a 9-point cube can be copied as it is, so the object simply
    // works with nine nodes an axis.
    EXPECT_EQ(a.o().gridCount, 9);
    EXPECT_EQ(std::memcmp(a.o().colorTable, old.data(), old.size()), 0);
}

TEST_F(CreateTest, EveryLaterMemoryFailureGives256AndLeaksNothing) {
    // Allocations: 1 grid, 2 object, 3 entry, 4 request list, 5 line buffer,
    // 6 colour table.  Locks: 1 grid, 2 object, 3 request list.
    struct Case {
        fault::Op op;
        int n;
    };
    // The first allocation and the first lock belong to the new grid and are left out, because
    // losing that grid does not by itself stop creation.
    const Case cases[] = {{fault::Op::Allocate, 2}, {fault::Op::Allocate, 3}, {fault::Op::Allocate, 4},
                          {fault::Op::Allocate, 5}, {fault::Op::Allocate, 6}, {fault::Op::Lock, 2},
                          {fault::Op::Lock, 3}};
    for (const Case k : cases) {
        LutHolder holder(9, 4, mixed_point);
        // Counted after the holder is built, so the table's own blocks are included. A grid
        // swapped in before the failure takes the place of the old one and leaves the count equal.
        const std::size_t liveBefore = fault::live_blocks();
        HalftoneObject* object = nullptr;
        std::int32_t first = 0;
        {
            fault::Scope scope;
            fault::fail_nth(k.op, k.n);
            EXPECT_EQ(engine_a_create(engine_a_params(), &holder.lut, nullptr, &first, &object),
                      RC_FAILED)
                << static_cast<int>(k.op) << " #" << k.n;
        }
        EXPECT_EQ(object, nullptr);
        EXPECT_EQ(fault::live_blocks(), liveBefore) << static_cast<int>(k.op) << " #" << k.n;
    }
}

TEST_F(CreateTest, ZeroLineWidthCannotGetALineBuffer) {
    LutHolder holder(2, 4, mixed_point);
    HalftoneObject* object = nullptr;
    std::int32_t first = 0;
    // Zero blocks are never handed out, so there is no line buffer to take.
    EXPECT_EQ(engine_a_create(engine_a_params(1, 1, 0, 0), &holder.lut, nullptr, &first, &object),
              RC_FAILED);
    // Width 3 at ratio 3 gives 3 / 4 = 0 pixels, the same dead end reached through scaling.
    EXPECT_EQ(engine_a_create(engine_a_params(1, 1, 3, 3), &holder.lut, nullptr, &first, &object),
              RC_FAILED);
}

TEST_F(CreateTest, ASecondObjectFromTheSameTableSeesTheSameGrid) {
    LutHolder holder(17, 4, mixed_point);
    EngineA first;
    ASSERT_EQ(first.create(holder.lut, engine_a_params()), RC_OK);
    // Taken after the first creation, when the table already has 25 points an axis. The second
    // creation must leave these bytes alone, or the two objects would differ.
    const std::vector<std::uint8_t> once = holder.data_copy();
    EngineA second;
    ASSERT_EQ(second.create(holder.lut, engine_a_params()), RC_OK);
    EXPECT_EQ(holder.data_copy(), once);
    EXPECT_EQ(std::memcmp(first.o().colorTable, second.o().colorTable, once.size()), 0);
}

TEST_F(CreateTest, DeleteReleasesEveryBlock) {
    LutHolder holder(9, 4, mixed_point);
    HalftoneObject* object = nullptr;
    std::int32_t first = 0;
    const std::size_t liveBefore = fault::live_blocks();
    ASSERT_EQ(engine_a_create(engine_a_params(), &holder.lut, nullptr, &first, &object), RC_OK);
    // entry, line buffer, colour table, request list, object (the grid swap
    // keeps the count of the table's own blocks).
    EXPECT_EQ(fault::live_blocks(), liveBefore + 5);
    fault::Scope scope;
    EXPECT_EQ(engine_a_delete(object), RC_OK);
    EXPECT_EQ(fault::calls(fault::Op::Release), 5);
    EXPECT_EQ(fault::live_blocks(), liveBefore);
    EXPECT_EQ(engine_a_delete(nullptr), RC_FAILED);
}

TEST_F(CreateTest, DeleteFailureCodes) {
    // Three registered blocks are unlocked and released first, then the
    // request list is released, then the object is unlocked and released.
    struct Case {
        fault::Op op;
        int n;
        ResultCode expected;
        bool objectKept;
    };
    // Releases 1 to 3 and unlocks 1 to 3 belong to the registered blocks, release 4 to the request
    // list, and unlock 4 and release 5 to the object itself. A failure up to the object's unlock
    // keeps the object, except that a refused release of the request list is ignored and still
    // gives RC_OK.
    const Case cases[] = {
        {fault::Op::Unlock, 1, RC_FAILED, true},        {fault::Op::Unlock, 3, RC_FAILED, true},
        {fault::Op::Release, 2, RC_FAILED, true},       {fault::Op::Unlock, 4, RC_UNLOCK_FAILED, true},
        {fault::Op::Release, 5, RC_FREE_FAILED, false}, {fault::Op::Release, 4, RC_OK, false},
    };
    for (const Case k : cases) {
        LutHolder holder(2, 4, mixed_point);
        const std::size_t liveBefore = fault::live_blocks();
        HalftoneObject* object = nullptr;
        std::int32_t first = 0;
        ASSERT_EQ(engine_a_create(engine_a_params(), &holder.lut, nullptr, &first, &object), RC_OK);
        {
            fault::Scope scope;
            fault::fail_nth(k.op, k.n);
            EXPECT_EQ(engine_a_delete(object), k.expected) << static_cast<int>(k.op) << " #" << k.n;
        }
        if (k.objectKept) {
            // The second try runs outside the fault scope and has to cope with an object that is
            // already partly taken down.
            EXPECT_EQ(engine_a_delete(object), RC_OK);  // a second try finishes
        }
        // When release 4 or 5 is refused, no object remains through which to release that block
        // again, so it has to be freed here before the count can balance.
        fault::free_refused_blocks();
        EXPECT_EQ(fault::live_blocks(), liveBefore) << static_cast<int>(k.op) << " #" << k.n;
    }
}

}  // namespace
}  // namespace kavrin::test
