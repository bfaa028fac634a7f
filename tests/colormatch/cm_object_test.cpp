// The object through its entry points: creation, the resource protocol, the
// selection keys, translation layouts and argument errors.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "colormatch/cm_fixture.h"
#include "colormatch/tetrahedral.h"
#include "base/fault_injector.h"

using namespace cmtest;

namespace {

// Looks at the raw bytes, padding included, so it holds only for memory that was cleared as a
// whole.
bool all_zero(const void* p, std::size_t n) {
    const auto* b = static_cast<const std::uint8_t*>(p);
    for (std::size_t i = 0; i < n; ++i)
        if (b[i] != 0) return false;
    return true;
}

// Follows one record through both stages. The pointer from CmGetLutThk is fetched once, before any
// resource arrives, and stays valid: the table is later filled into the same record.
TEST(CmObject, NewRecordIsEmptyUntilTheTableArrives) {
    kavrin::fault::Scope faults;
    // Counted before the object is created, so that the comparison after CmDeleteThk shows whether
    // every block was given back.
    const std::size_t before = kavrin::fault::live_blocks();
    CmObject* obj = make_object(CmSetup{});
    ASSERT_NE(obj, nullptr);
    CmLut* lut = CmGetLutThk(obj);
    ASSERT_NE(lut, nullptr);
    // ownBlock holds the record's own address from the start, which is why the zero check stops
    // just before that field.
    EXPECT_EQ(lut->ownBlock, static_cast<void*>(lut));
    EXPECT_TRUE(all_zero(lut, offsetof(CmLut, ownBlock)));

    std::int32_t next = 99;
    ASSERT_EQ(set_text(obj, index_text({"10 0 K3 V0 720 720 C0 1"}), &next), RC_OK);
    // The index stage answers with the first number of the chosen entry, the resource to pass in
    // next.
    EXPECT_EQ(next, 10);
    EXPECT_TRUE(all_zero(lut, offsetof(CmLut, ownBlock)));
    // Both buffers are null, yet the code is RC_NOT_EXPECTED and not RC_FAILED: the missing table
    // is noticed before the pointers are.
    EXPECT_EQ(CmTranslateColorsThk(obj, 1, nullptr, nullptr, 0, nullptr), RC_NOT_EXPECTED);

    ASSERT_EQ(set_bytes(obj, linear_lut(3, 4).build(), &next), RC_OK);
    // -1 tells the caller that no further resource is wanted.
    EXPECT_EQ(next, -1);
    EXPECT_NE(lut->data, nullptr);
    EXPECT_EQ(lut->lutResource, 10);
    // The entry's second number is 0, which is recorded as -1; a non-zero number is kept as it
    // stands.
    EXPECT_EQ(lut->halftoneResource, -1);
    EXPECT_EQ(CmDeleteThk(obj), RC_OK);
    EXPECT_EQ(kavrin::fault::live_blocks(), before);
}

TEST(CmObject, SettingsChooseTheIndexEntry) {
    // One entry per (kind, class); the lut number tells which was chosen.
    const std::string index = index_text({
        "30 0 K3 V0 720 720 C0 1", "32 0 K3 V0 720 720 C2 1", "34 0 K3 V0 720 720 C4 1",
        "31 0 K3 V0 720 720 C1 1", "21 0 K2 V0 720 720 C1 1", "24 0 K2 V0 720 720 C4 1",
        "20 0 K2 V0 720 720 C0 1", "11 0 K1 V0 720 720 C1 1", "41 0 K3 V1 720 720 C1 1",
    });
    // expected is both the resource number and the choice of result code: 0 stands for no matching
    // entry. In the index the tens digit follows the kind and the units digit the class, with 41
    // set apart for variant 1. Entry 32 is there to catch an unmapped class: kind 3 with class 2
    // would pick it if class 2 were not keyed as 4, which gives 34.
    struct Case {
        std::int32_t kind, colorClass, classOverride, variant;
        std::int32_t expected;
    } cases[] = {
        {3, 1, 0, 0, 31}, {3, 2, 0, 0, 34},  // class 2 is keyed as 4
        {3, 0, 1, 0, 34}, {3, 1, 1, 0, 34},  // override 1: class 4
        {3, 2, 4, 0, 30}, {3, 1, 4, 0, 30},  // override 4: class 0
        {0, 1, 0, 0, 34},                    // kind 0: kind 3, class 2 -> 4
        {0, 1, 4, 0, 30},                    // ... unless overridden to 0
        {2, 1, 0, 0, 21}, {2, 2, 0, 0, 24}, {1, 1, 0, 0, 11}, {3, 1, 0, 1, 41},
        {1, 2, 0, 0, 0},  // no entry: 768
    };
    for (const Case& c : cases) {
        CmSetup s;
        s.params.kind = c.kind;
        s.settings.colorClass = c.colorClass;
        s.settings.classOverride = c.classOverride;
        s.settings.tableVariant = c.variant;
        CmObject* obj = make_object(s);
        std::int32_t next = 99;
        const ResultCode rc = set_text(obj, index, &next);
        EXPECT_EQ(rc, c.expected ? RC_OK : RC_RESOURCE_NOT_FOUND) << c.kind << "/" << c.colorClass;
        // A failed search must still write next, replacing the 99 with 0.
        EXPECT_EQ(next, c.expected) << c.kind << "/" << c.colorClass << "/" << c.classOverride;
        CmDeleteThk(obj);
    }
}

TEST(CmObject, FailedIndexStillMovesToTheTableStage) {
    // Two ways to fail, an entry of the wrong kind and a text without the marker; both must leave
    // the object in the same stage.
    for (const std::string& index : {index_text({"10 0 K1 V0 720 720 C0 1"}),  // no fit
                                      std::string("no marker at all")}) {
        CmObject* obj = make_object(CmSetup{});
        std::int32_t next = 99;
        EXPECT_EQ(set_text(obj, index, &next), RC_RESOURCE_NOT_FOUND);
        EXPECT_EQ(next, 0);
        // The next call is taken as the table.
        EXPECT_EQ(set_bytes(obj, linear_lut(2, 4).build(), &next), RC_OK);
        EXPECT_EQ(next, -1);
        // No entry was chosen, so the finished record carries resource number 0 even though its
        // table was accepted.
        EXPECT_EQ(CmGetLutThk(obj)->lutResource, 0);
        CmDeleteThk(obj);
    }
}

// A table number of 0 gives the same result code as no match, but the entry did fit, so its
// halftone number 405 must not be lost.
TEST(CmObject, FittingEntryWithLutNumberZeroRecordsTheHalftoneResource) {
    CmObject* obj = make_object(CmSetup{});
    std::int32_t next = 99;
    EXPECT_EQ(set_text(obj, index_text({"0 405 K3 V0 720 720 C0 1"}), &next),
              RC_RESOURCE_NOT_FOUND);
    EXPECT_EQ(next, 0);
    // The halftone number is checked only after this call, since the record stays empty until the
    // table has arrived.
    ASSERT_EQ(set_bytes(obj, linear_lut(2, 4).build(), &next), RC_OK);
    EXPECT_EQ(CmGetLutThk(obj)->halftoneResource, 405);
    CmDeleteThk(obj);
}

TEST(CmObject, CallAfterCompletionIsRejectedAndChangesNothing) {
    CmObject* obj = make_object(CmSetup{});
    ASSERT_EQ(complete(obj, index_text({kDefaultEntry}), linear_lut(3, 4).build()), RC_OK);
    CmLut before;
    // A byte copy keeps the padding too, which a plain assignment need not do; memcmp below would
    // otherwise be free to differ.
    std::memcpy(&before, CmGetLutThk(obj), sizeof before);
    std::int32_t next = 99;
    // Differs from the first table in grid size and channel count, so even a partial overwrite
    // would show in the record.
    LutResource other = linear_lut(2, 1);
    EXPECT_EQ(set_bytes(obj, other.build(), &next), RC_NOT_EXPECTED);
    EXPECT_EQ(next, -1);
    EXPECT_EQ(std::memcmp(&before, CmGetLutThk(obj), sizeof before), 0);
    CmDeleteThk(obj);
}

// Each creation call leaves out one required argument: settings, params, the first-resource
// pointer or the object pointer. The arguments that are null in all four calls are not what is
// tested.
TEST(CmObject, MissingArguments) {
    CmSetup s;
    std::int32_t first = 5;
    CmObject* obj = nullptr;
    EXPECT_EQ(CmNewThk(nullptr, nullptr, nullptr, nullptr, &s.params, nullptr, nullptr, &first, &obj),
              RC_FAILED);
    EXPECT_EQ(CmNewThk(&s.settings, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &first, &obj),
              RC_FAILED);
    EXPECT_EQ(CmNewThk(&s.settings, nullptr, nullptr, nullptr, &s.params, nullptr, nullptr, nullptr, &obj),
              RC_FAILED);
    EXPECT_EQ(CmNewThk(&s.settings, nullptr, nullptr, nullptr, &s.params, nullptr, nullptr, &first, nullptr),
              RC_FAILED);
    EXPECT_EQ(obj, nullptr);

    const std::uint8_t byte = 0;
    // A marker value: the refused calls must not write to next, so 7 has to be there afterwards.
    std::int32_t next = 7;
    EXPECT_EQ(CmSetResourceThk(nullptr, &byte, &next), RC_FAILED);
    obj = make_object(s);
    EXPECT_EQ(CmSetResourceThk(obj, nullptr, &next), RC_FAILED);
    EXPECT_EQ(CmSetResourceThk(obj, &byte, nullptr), RC_FAILED);
    EXPECT_EQ(next, 7);
    // Nothing moved: the index is still awaited.
    EXPECT_EQ(set_text(obj, index_text({kDefaultEntry}), &next), RC_OK);
    EXPECT_EQ(next, 10);

    // Even a run of zero pixels is refused without an object.
    EXPECT_EQ(CmTranslateColorsThk(nullptr, 0, nullptr, nullptr, 0, nullptr), RC_FAILED);
    EXPECT_EQ(CmGetLutThk(nullptr), nullptr);
    EXPECT_EQ(CmDeleteThk(nullptr), RC_FAILED);
    CmDeleteThk(obj);
}

TEST(CmObject, UnsizedCallsReadTextUpToItsEnd) {
    CmObject* obj = make_object(CmSetup{});
    const std::string index = index_text({kDefaultEntry});  // c_str() ends it with NUL
    std::int32_t next = 99;
    ASSERT_EQ(CmSetResourceThk(obj, reinterpret_cast<const std::uint8_t*>(index.c_str()), &next),
              RC_OK);
    EXPECT_EQ(next, 10);
    const std::vector<std::uint8_t> lut = linear_lut(3, 4).build();
    // No length is passed here, so the buffer must hold the complete table; nothing tells the
    // callee where the vector ends.
    ASSERT_EQ(CmSetResourceThk(obj, lut.data(), &next), RC_OK);
    EXPECT_EQ(next, -1);
    CmDeleteThk(obj);
}

// Translation in every input layout gives the same inks for the same colours.
TEST(CmTranslate, PixelLayouts) {
    // Black and white come first because the grid corner checks below read the first two output
    // pixels.
    const std::uint8_t colours[][3] = {{0, 0, 0}, {255, 255, 255}, {10, 200, 77}, {128, 3, 250}};
    const int count = 4;
    std::vector<std::uint8_t> reference;
    // Bytes per pixel, then the position of red, green and blue within a pixel. For format 2 the
    // colour {10, 200, 77} is therefore stored as 77, 200, 10. Formats 0, 4 and 9 are expected to
    // read like format 3.
    struct Layout {
        std::int32_t pixelFormat;
        int bytes, r, g, b;
    } layouts[] = {{3, 4, 1, 2, 3}, {1, 3, 0, 1, 2}, {2, 3, 2, 1, 0},
                   {0, 4, 1, 2, 3}, {4, 4, 1, 2, 3}, {9, 4, 1, 2, 3}};
    LutResource res = linear_lut(5, 3);
    // Each ink depends on different axes, so swapped colour bytes change the result. With indices
    // 0 to 4 the values stay within a byte: at most 240 for the first ink, from 55 to 255 for the
    // second and at most 200 for the third.
    res.point = [](int a, int b, int c, int k) {
        return static_cast<std::uint8_t>(k == 0 ? a * 60 : k == 1 ? 255 - b * 50 : (a + c) * 25);
    };
    for (const Layout& l : layouts) {
        CmSetup s;
        s.params.pixelFormat = l.pixelFormat;
        s.settings.grayOption = 0;
        CmObject* obj = make_object(s);
        ASSERT_EQ(complete(obj, index_text({kDefaultEntry}), res.build()), RC_OK);
        // In the 4-byte layouts byte 0 keeps 0xEE. Matching the 3-byte layouts then shows that it
        // does not influence the inks.
        std::vector<std::uint8_t> src(static_cast<std::size_t>(count * l.bytes), 0xEE);
        for (int p = 0; p < count; ++p) {
            src[static_cast<std::size_t>(p * l.bytes + l.r)] = colours[p][0];
            src[static_cast<std::size_t>(p * l.bytes + l.g)] = colours[p][1];
            src[static_cast<std::size_t>(p * l.bytes + l.b)] = colours[p][2];
        }
        std::vector<std::uint8_t> dst(static_cast<std::size_t>(count * 3 + 1), 0xAB);
        ASSERT_EQ(CmTranslateColorsThk(obj, count, src.data(), dst.data(), 0, nullptr), RC_OK);
        EXPECT_EQ(dst.back(), 0xAB);  // packed: nothing beyond count * channelCount
        dst.pop_back();
        // The first layout supplies the reference for all the later ones, so its own result is
        // checked separately against the grid corners.
        if (reference.empty()) {
            reference = dst;
            // Black and white are the first and last grid points.
            const CmLut* lut = CmGetLutThk(obj);
            EXPECT_EQ(std::vector<std::uint8_t>(dst.begin(), dst.begin() + 3),
                      std::vector<std::uint8_t>(lut_point(*lut, 0, 0, 0), lut_point(*lut, 0, 0, 0) + 3));
            EXPECT_EQ(std::vector<std::uint8_t>(dst.begin() + 3, dst.begin() + 6),
                      std::vector<std::uint8_t>(lut_point(*lut, 4, 4, 4), lut_point(*lut, 4, 4, 4) + 3));
        }
        EXPECT_EQ(dst, reference) << "pixelFormat " << l.pixelFormat;
        CmDeleteThk(obj);
    }
}

TEST(CmTranslate, FollowsTheCallersChangesToTheTable) {
    // the object keeps tables built from the record's axes; a caller that
    // changes the record (CmGetLutThk hands it out, engine A re-grids it)
    // gets the translation of the changed record
    CmSetup s;
    s.params.pixelFormat = 1;
    CmObject* obj = make_object(s);
    // Seventeen evenly spaced levels lie about 16 apart, which leaves room for the changes of 5
    // and 9 below without breaking the rising order of an axis.
    LutResource res = linear_lut(17, 4);
    ASSERT_EQ(complete(obj, index_text({kDefaultEntry}), res.build()), RC_OK);
    CmLut* lut = CmGetLutThk(obj);
    std::vector<std::uint8_t> src(3 * 1000);
    // The cast wraps the sum to a byte, which spreads the 3000 source bytes over the whole range
    // and so over many grid cells.
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>(i * 37 + i / 3);
    // Compares the object with tetra_run, which is handed the record as it stands at that moment.
    // The ASSERT inside leaves only this lambda, so the later steps still run after a failure.
    const auto expect_reference = [&](const char* what) {
        std::vector<std::uint8_t> dst(4 * 1000), ref(4 * 1000);
        ASSERT_EQ(CmTranslateColorsThk(obj, 1000, src.data(), dst.data(), 0, nullptr), RC_OK);
        // The list gives 3 bytes per pixel with red, green and blue at 0, 1 and 2, and has to
        // agree with pixelFormat 1 above.
        kavrin::tetra_run(*lut, {3, 0, 1, 2}, 1000, src.data(), ref.data());
        EXPECT_EQ(dst, ref) << what;
    };
    expect_reference("as built");
    // On axis 1 level 3 goes from 48 to 53, still below its neighbour 64; on axis 2 level 15 goes
    // from 239 to 230, still above 223.
    lut->axis1[3] = static_cast<std::uint8_t>(lut->axis1[3] + 5);  // a cell wider, one narrower
    lut->axis2[15] = static_cast<std::uint8_t>(lut->axis2[15] - 9);
    expect_reference("axes moved");
    // Both moves are undone first, so that the next comparison depends on the shortened axis
    // alone.
    lut->axis1[3] = static_cast<std::uint8_t>(lut->axis1[3] - 5);
    lut->axis2[15] = static_cast<std::uint8_t>(lut->axis2[15] + 9);
    lut->gridSize2 = 9;  // fewer points on one axis, the first nine levels kept rising
    // The new last level must be 255 for the axis to cover the full input range; before this it
    // was 128, the middle of the old axis.
    lut->axis2[8] = 255;
    expect_reference("an axis shortened");
    CmDeleteThk(obj);
}

TEST(CmTranslate, RunLimitsAndArguments) {
    CmSetup s;
    s.params.pixelFormat = 1;  // 3-byte source
    CmObject* obj = make_object(s);
    // Eight channels make the target the larger side: 8192 pixels need only 24,576 source bytes
    // but 65,536 target bytes, so the target limit decides.
    LutResource res = linear_lut(2, 8);
    ASSERT_EQ(complete(obj, index_text({kDefaultEntry}), res.build()), RC_OK);
    // Sized for 8192 pixels. The run of 32767 would read far beyond src, so it has to be refused
    // before a single pixel is touched.
    std::vector<std::uint8_t> src(3 * 8192, 0), dst(8 * 8192, 0x5A);
    struct Case {
        std::int32_t count;
        ResultCode rc;
    } cases[] = {
        {-1, RC_BAD_PARAMETER},
        {0, RC_OK},
        {8191, RC_OK},              // 65,528 target bytes
        {8192, RC_BAD_PARAMETER},   // 65,536 target bytes
        {32767, RC_BAD_PARAMETER},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CmTranslateColorsThk(obj, c.count, src.data(), dst.data(), 0, nullptr), c.rc)
            << c.count;
    // This is the first byte after the 8191 accepted pixels; it also shows that the refused run of
    // 8192 wrote nothing there.
    EXPECT_EQ(dst[8 * 8191], 0x5A);
    // With the table in place a null buffer gives RC_FAILED, whereas a bad count gives
    // RC_BAD_PARAMETER.
    EXPECT_EQ(CmTranslateColorsThk(obj, 1, nullptr, dst.data(), 0, nullptr), RC_FAILED);
    EXPECT_EQ(CmTranslateColorsThk(obj, 1, src.data(), nullptr, 0, nullptr), RC_FAILED);
    CmDeleteThk(obj);

    // A 4-byte source of 16,384 pixels needs 65,536 bytes.
    obj = make_object(CmSetup{});
    // One channel keeps the target at 16,384 bytes, so only the source can reach the limit: 16383
    // pixels take 65,532 bytes and pass.
    ASSERT_EQ(complete(obj, index_text({kDefaultEntry}), linear_lut(2, 1).build()), RC_OK);
    std::vector<std::uint8_t> big(4 * 16384, 0), out(16384, 0);
    EXPECT_EQ(CmTranslateColorsThk(obj, 16383, big.data(), out.data(), 0, nullptr), RC_OK);
    EXPECT_EQ(CmTranslateColorsThk(obj, 16384, big.data(), out.data(), 0, nullptr), RC_BAD_PARAMETER);
    CmDeleteThk(obj);
}

}  // namespace
