// Creation validation, memory failures and deletion of preview objects.
#include <cstdint>
#include <vector>

#include "base/fault_injector.h"
#include "preview_fixture.h"

using namespace preview_test;
namespace fault = kavrin::fault;

namespace {

// Fields 0..6 of the settings, the ones creation reads.
constexpr std::int32_t ColorSettings::*kFields[7] = {
    &ColorSettings::adjustMode, &ColorSettings::brightness, &ColorSettings::contrast,
    &ColorSettings::saturation, &ColorSettings::redShift,   &ColorSettings::greenShift,
    &ColorSettings::blueShift,
};

// A non-null address that is only compared, never dereferenced. It tells an output pointer left
// untouched from one that was set to null, which a null start value could not do.
PreviewObject* const kSentinel = reinterpret_cast<PreviewObject*>(0x1234);

// Passes null for the arguments these tests do not vary and zeroes the other option fields, so the
// result depends on the settings, sharpenMode and pixelType alone.
ResultCode create(const ColorSettings& cs, std::int32_t sharpenMode, std::int32_t pixelType,
                  PreviewObject** out) {
    PreviewOptions opts{};
    opts.sharpenMode = sharpenMode;
    return PreviewNewThk(&cs, nullptr, nullptr, nullptr, &opts, nullptr, pixelType, out);
}

TEST(PreviewCreate, ValidationCodesInOrderWithoutAllocating) {
    struct Case {
        int field;  // ColorSettings field 0..6 set to value, or -1 for none
        std::int32_t value, sharpenMode, pixelType;
        ResultCode expected;
    };
    // Rows with several bad values prove the order of the checks. The first has a bad adjustMode,
    // sharpenMode 4 and pixelType 0, and must report the parameter. The row with valid settings
    // but the same 4 and 0 must report the option. Most other rows have a single bad value, just
    // outside its range.
    const Case cases[] = {
        {0, 1, 4, 0, RC_BAD_PARAMETER},   // adjustMode first
        {1, 51, 4, 0, RC_BAD_PARAMETER},  // then the six settings
        {2, -51, 0, 1, RC_BAD_PARAMETER}, {3, 51, 0, 1, RC_BAD_PARAMETER},
        {4, -51, 0, 1, RC_BAD_PARAMETER}, {5, 51, 0, 1, RC_BAD_PARAMETER},
        {6, -51, 0, 1, RC_BAD_PARAMETER}, {-1, 0, 4, 0, RC_BAD_OPTION},  // then sharpenMode
        {-1, 0, -1, 1, RC_BAD_OPTION},    {-1, 0, 0, 0, RC_BAD_FORMAT},  // then pixelType
        {-1, 0, 3, 4, RC_BAD_FORMAT},     {-1, 0, 0, -1, RC_BAD_FORMAT},
    };
    for (const Case& c : cases) {
        ColorSettings cs{};
        // Field -1 leaves every setting at 0, which is valid, so the row tests sharpenMode and
        // pixelType only.
        if (c.field >= 0) cs.*kFields[c.field] = c.value;
        fault::Scope scope;
        // The count is taken before the call, so blocks still held from elsewhere do not disturb
        // the comparison.
        const std::size_t live = fault::live_blocks();
        PreviewObject* out = kSentinel;
        EXPECT_EQ(create(cs, c.sharpenMode, c.pixelType, &out), c.expected) << "field " << c.field;
        EXPECT_EQ(out, kSentinel);
        // No allocation may even be attempted. An equal live count alone would also pass if a
        // block were allocated and freed again.
        EXPECT_EQ(fault::calls(fault::Op::Allocate), 0);
        EXPECT_EQ(fault::live_blocks(), live);
    }
}

// Complements the refused values 51 and -51: both ends of the range must work in each of the six
// fields and for each pixel type, 36 objects in all. Field 0 is left out because adjustMode does
// not share this range; 1 is already refused there.
TEST(PreviewCreate, RangeLimitsAccepted) {
    for (std::int32_t v : {-50, 50}) {
        for (int field = 1; field <= 6; ++field) {
            ColorSettings cs{};
            cs.*kFields[field] = v;
            for (std::int32_t type = 1; type <= 3; ++type) {
                PreviewObject* out = nullptr;
                // sharpenMode 3 is the highest accepted value, so that limit is covered here too.
                ASSERT_EQ(create(cs, 3, type, &out), RC_OK);
                EXPECT_EQ(PreviewDeleteThk(out), RC_OK);
            }
        }
    }
}

// Each creation call leaves out one required argument and keeps the rest valid. The arguments that
// are null in every call are optional, since creation succeeds with them null in the other tests.
TEST(PreviewCreate, MissingArguments) {
    ColorSettings cs{};
    PreviewOptions opts{};
    PreviewObject* out = kSentinel;
    EXPECT_EQ(PreviewNewThk(nullptr, nullptr, nullptr, nullptr, &opts, nullptr, 1, &out),
              RC_FAILED);
    EXPECT_EQ(PreviewNewThk(&cs, nullptr, nullptr, nullptr, nullptr, nullptr, 1, &out), RC_FAILED);
    EXPECT_EQ(PreviewNewThk(&cs, nullptr, nullptr, nullptr, &opts, nullptr, 1, nullptr), RC_FAILED);
    EXPECT_EQ(out, kSentinel);
    EXPECT_EQ(PreviewDeleteThk(nullptr), RC_FAILED);
}

TEST(PreviewCreate, MemoryFailures) {
    const ColorSettings cs{};
    // When the lock fails the block already exists, so creation has to free it before returning.
    // The live count catches a block left behind, and the sentinel shows that no half-made object
    // was handed out.
    for (auto [op, expected] : {std::pair{fault::Op::Allocate, RC_NO_MEMORY},
                                std::pair{fault::Op::Lock, RC_LOCK_FAILED}}) {
        fault::Scope scope;
        const std::size_t live = fault::live_blocks();
        fault::fail_nth(op, 1);
        PreviewObject* out = kSentinel;
        EXPECT_EQ(create(cs, 0, 1, &out), expected);
        EXPECT_EQ(out, kSentinel);
        EXPECT_EQ(fault::live_blocks(), live) << "block kept after a failed lock";
    }
}

TEST(PreviewDelete, UnlockAndReleaseFailures) {
    const std::size_t live = fault::live_blocks();
    {
        PreviewObject* object = make_object({});
        fault::Scope scope;
        // Armed only after the object exists, so its creation cannot use up the failure. It hits
        // one unlock, which lets the second delete succeed.
        fault::fail_nth(fault::Op::Unlock, 1);
        EXPECT_EQ(PreviewDeleteThk(object), RC_UNLOCK_FAILED);
        // A failed unlock must end the deletion before the release. Otherwise the second delete
        // would work on freed memory.
        EXPECT_EQ(fault::calls(fault::Op::Release), 0);
        EXPECT_EQ(PreviewDeleteThk(object), RC_OK);  // still intact, can be deleted again
    }
    {
        PreviewObject* object = make_object({});
        fault::Scope scope;
        fault::fail_nth(fault::Op::Release, 1);
        EXPECT_EQ(PreviewDeleteThk(object), RC_FREE_FAILED);
        // The refused block is still allocated and the caller has no further use for the object.
        // This call frees it and returns how many there were, which brings the live count back to
        // its start for the last check.
        EXPECT_EQ(fault::free_refused_blocks(), 1u);
    }
    EXPECT_EQ(fault::live_blocks(), live);
}

// Sharpening buffer failures.  The run is a grey step whose middle pixels a
// completed sharpening changes, so the target shows which passes ran.
TEST(PreviewTranslate, SharpeningBufferFailures) {
    Settings s;
    s.redShift = 1;  // makes the first pass visible
    PreviewObject* object = make_object(s, 1);
    // Six RGB pixels with grey levels 100, 100, 100, 160, 100, 100. The first pass adds 1 to red
    // only, giving 101, 100, 100 and so on.
    const std::vector<std::uint8_t> src = {100, 100, 100, 100, 100, 100, 100, 100, 100,
                                           160, 160, 160, 100, 100, 100, 100, 100, 100};
    const std::vector<std::uint8_t> firstPass = {101, 100, 100, 101, 100, 100, 101, 100, 100,
                                                 161, 160, 160, 101, 100, 100, 101, 100, 100};
    std::vector<std::uint8_t> complete(src.size());
    {
        fault::Scope scope;
        ASSERT_EQ(PreviewTranslateColorsThk(object, 6, src.data(), complete.data(), 0, nullptr),
                  RC_OK);
    }
    // If sharpening changed nothing, both targets would be equal and the table below could not
    // tell where a run stopped.
    ASSERT_NE(complete, firstPass);

    struct Case {
        fault::Op op;
        ResultCode expected;
        const std::vector<std::uint8_t>& target;
    };
    // Failing to get the buffer stops the run after the first pass, so the target holds shifted
    // but unsharpened pixels. Failing to give it back comes after sharpening, so the pixels are
    // complete although an error is returned.
    const Case cases[] = {
        {fault::Op::Allocate, RC_NO_MEMORY, firstPass},
        {fault::Op::Lock, RC_LOCK_FAILED, firstPass},
        {fault::Op::Unlock, RC_UNLOCK_FAILED, complete},
        {fault::Op::Release, RC_FREE_FAILED, complete},
    };
    for (const Case& c : cases) {
        // Taken while the object is alive, so its own block is part of the baseline and only the
        // sharpening buffer can change the count.
        const std::size_t live = fault::live_blocks();
        fault::Scope scope;
        fault::fail_nth(c.op, 1);
        std::vector<std::uint8_t> dst(src.size(), 0);
        EXPECT_EQ(PreviewTranslateColorsThk(object, 6, src.data(), dst.data(), 0, nullptr),
                  c.expected);
        EXPECT_EQ(dst, c.target) << "op " << static_cast<int>(c.op);
        // A refused release leaves the buffer allocated, so it is cleared here before the live
        // count is compared.
        fault::free_refused_blocks();
        // The buffer is given back even when its unlock step fails.
        EXPECT_EQ(fault::live_blocks(), live) << "op " << static_cast<int>(c.op);
    }
    EXPECT_EQ(PreviewDeleteThk(object), RC_OK);
}

}  // namespace
