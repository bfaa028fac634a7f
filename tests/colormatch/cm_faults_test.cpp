// Memory failures at every step of the object's life, through the fault
// injector; nothing may be left allocated afterwards.
#include <gtest/gtest.h>

#include <vector>

#include "colormatch/cm_fixture.h"
#include "base/fault_injector.h"

using namespace cmtest;
using kavrin::fault::Op;
namespace fault = kavrin::fault;

namespace {

// Each case stops creation at one of its first two allocations or locks, so the later ones must
// undo what the earlier steps had already obtained.
TEST(CmFaults, CreationFailuresReleaseEverything) {
    struct Case {
        Op op;
        int nth;
        ResultCode rc;
    } cases[] = {
        {Op::Allocate, 1, RC_NO_MEMORY},    // object block
        {Op::Lock, 1, RC_LOCK_FAILED},
        {Op::Allocate, 2, RC_NO_MEMORY},    // table record
        {Op::Lock, 2, RC_LOCK_FAILED},
    };
    for (const Case& c : cases) {
        fault::Scope scope;
        const std::size_t before = fault::live_blocks();
        fault::fail_nth(c.op, c.nth);
        CmSetup s;
        // A value creation would not leave by itself: finding 0 afterwards shows that the output
        // is written on failure as well.
        std::int32_t first = 55;
        CmObject* obj = nullptr;
        EXPECT_EQ(CmNewThk(&s.settings, nullptr, nullptr, nullptr, &s.params, nullptr, nullptr,
                           &first, &obj),
                  c.rc);
        EXPECT_EQ(first, 0);
        EXPECT_EQ(obj, nullptr);
        EXPECT_EQ(fault::live_blocks(), before);
    }
}

TEST(CmFaults, IndexTableFailures) {
    for (const auto& [op, rc] : {std::pair{Op::Allocate, RC_NO_MEMORY}, std::pair{Op::Lock, RC_LOCK_FAILED}}) {
        fault::Scope scope;
        const std::size_t before = fault::live_blocks();
        CmObject* obj = make_object(CmSetup{});
        // Creating the object used allocations and locks too. Resetting here makes number 1 the
        // first call made while the index is being read.
        fault::reset();
        fault::fail_nth(op, 1);
        std::int32_t next = 99;
        EXPECT_EQ(set_text(obj, index_text({kDefaultEntry}), &next), rc);
        EXPECT_EQ(next, 0);
        fault::reset();
        // The object has moved on: the next call is the table.
        EXPECT_EQ(set_bytes(obj, linear_lut(2, 4).build(), &next), RC_OK);
        EXPECT_EQ(next, -1);
        EXPECT_EQ(CmDeleteThk(obj), RC_OK);
        EXPECT_EQ(fault::live_blocks(), before);
    }
}

// The index table is only needed while the index is read, so failing to unlock or release it does
// not spoil the result: the call succeeds and still asks for resource 10.
TEST(CmFaults, IndexTableReleaseFailureIsNotReported) {
    for (const Op op : {Op::Unlock, Op::Release}) {
        fault::Scope scope;
        const std::size_t before = fault::live_blocks();
        CmObject* obj = make_object(CmSetup{});
        fault::reset();
        fault::fail_nth(op, 1);
        std::int32_t next = 99;
        EXPECT_EQ(set_text(obj, index_text({kDefaultEntry}), &next), RC_OK);
        EXPECT_EQ(next, 10);
        fault::reset();
        EXPECT_EQ(CmDeleteThk(obj), RC_OK);
        // The refused block outlives the object, so it has to be freed here before the counts can
        // agree.
        fault::free_refused_blocks();
        EXPECT_EQ(fault::live_blocks(), before);
    }
}

TEST(CmFaults, GridFailuresAreReportedAndLeaveNoGrid) {
    for (const auto& [op, rc] : {std::pair{Op::Allocate, RC_NO_MEMORY}, std::pair{Op::Lock, RC_LOCK_FAILED}}) {
        fault::Scope scope;
        const std::size_t before = fault::live_blocks();
        CmObject* obj = make_object(CmSetup{});
        std::int32_t next = 99;
        ASSERT_EQ(set_text(obj, index_text({kDefaultEntry}), &next), RC_OK);
        fault::reset();
        fault::fail_nth(op, 1);
        // A marker that must survive: a failure at this stage leaves next alone, whereas a failure
        // while reading the index sets it to 0.
        next = 42;
        EXPECT_EQ(set_bytes(obj, linear_lut(3, 4).build(), &next), rc);
        EXPECT_EQ(next, 42);
        EXPECT_EQ(CmGetLutThk(obj)->data, nullptr);
        EXPECT_EQ(CmGetLutThk(obj)->dataBlock, nullptr);
        // The two blocks still alive are the object and its table record. A third would be a grid
        // left behind by the failed call.
        EXPECT_EQ(fault::live_blocks(), before + 2);
        // Not complete: translation is refused, and the table may be offered again.
        EXPECT_EQ(CmTranslateColorsThk(obj, 0, nullptr, nullptr, 0, nullptr), RC_NOT_EXPECTED);
        fault::reset();
        EXPECT_EQ(set_bytes(obj, linear_lut(3, 4).build(), &next), RC_OK);
        EXPECT_EQ(next, -1);
        EXPECT_EQ(CmDeleteThk(obj), RC_OK);
        EXPECT_EQ(fault::live_blocks(), before);
    }
}

// Allocations of stage 2: 1 the loaded grid, 2 the new grid, 3 the preview
// object.  A failing build keeps the loaded grid and is not reported.
TEST(CmFaults, BuildFailuresKeepTheLoadedGrid) {
    LutResource res = linear_lut(3, 4);
    const std::vector<std::uint8_t> bytes = res.build();
    // The grid as stored in the resource: 108 bytes from offset 85, which is 3 x 3 x 3 points of 4
    // channel bytes each.
    const std::vector<std::uint8_t> loaded(bytes.begin() + 76 + 9, bytes.begin() + 76 + 9 + 27 * 4);
    struct Case {
        Op op;
        int nth;
        bool built;
    } cases[] = {
        {Op::Allocate, 2, false}, {Op::Lock, 2, false}, {Op::Allocate, 3, false},
        {Op::Lock, 3, false},
        {Op::Unlock, 1, true},   // releasing the loaded grid or the preview object:
        {Op::Release, 1, true},  // not reported, the built grid is used
        {Op::Unlock, 2, true}, {Op::Release, 2, true},
    };
    for (const Case& c : cases) {
        fault::Scope scope;
        const std::size_t before = fault::live_blocks();
        CmSetup s;
        // Brightness makes the built grid differ from the loaded one. Without that difference the
        // comparison below could not tell which of them is in use.
        s.settings.brightness = 40;
        CmObject* obj = make_object(s);
        std::int32_t next = 99;
        ASSERT_EQ(set_text(obj, index_text({kDefaultEntry}), &next), RC_OK);
        fault::reset();
        fault::fail_nth(c.op, c.nth);
        // Success is expected in every case, even when no grid could be built, so only the grid's
        // content shows what happened.
        EXPECT_EQ(set_bytes(obj, bytes, &next), RC_OK);
        EXPECT_EQ(next, -1);
        const CmLut* lut = CmGetLutThk(obj);
        const std::vector<std::uint8_t> grid(lut->data, lut->data + loaded.size());
        if (c.built)
            EXPECT_NE(grid, loaded) << "op " << int(c.op) << " #" << c.nth;
        else
            EXPECT_EQ(grid, loaded) << "op " << int(c.op) << " #" << c.nth;
        // The grey table is filled either way.
        EXPECT_EQ(lut->grayTable[255], 255);
        // Clears a fault that may still be pending, so that it cannot hit the deletion instead.
        fault::reset();
        EXPECT_EQ(CmDeleteThk(obj), RC_OK);
        fault::free_refused_blocks();
        EXPECT_EQ(fault::live_blocks(), before) << "op " << int(c.op) << " #" << c.nth;
    }
}

TEST(CmFaults, DeleteReportsNothingAndLeavesNothing) {
    for (const Op op : {Op::Unlock, Op::Release}) {
        // A complete object holds three blocks, namely the object, the table record and the grid,
        // so each of them has its unlock or release refused once.
        for (int nth = 1; nth <= 3; ++nth) {
            fault::Scope scope;
            const std::size_t before = fault::live_blocks();
            CmObject* obj = make_object(CmSetup{});
            ASSERT_EQ(complete(obj, index_text({kDefaultEntry}), linear_lut(2, 4).build()), RC_OK);
            // Loading the resources unlocked and released blocks as well. After the reset, nth
            // counts only the calls made by the deletion.
            fault::reset();
            fault::fail_nth(op, nth);
            EXPECT_EQ(CmDeleteThk(obj), RC_OK);
            fault::free_refused_blocks();
            EXPECT_EQ(fault::live_blocks(), before);
        }
    }
}

}  // namespace
