// The preview family end to end through the 16-bit boundary.
#include <cstdint>
#include <vector>

#include "base/fault_injector.h"
#include "thunk_fixture.h"

using namespace thunk_test;

namespace {

kavrin::ThunkEntryTable preview_table() {
    kavrin::ThunkEntryTable t{};
    t.previewNew = &PreviewNewThk;
    t.previewTranslateColors = &PreviewTranslateColorsThk;
    t.previewDelete = &PreviewDeleteThk;
    return t;
}

std::vector<std::uint8_t> settings16(std::int16_t brightness, std::int16_t saturation,
                                     std::int16_t redShift) {
    std::vector<std::uint8_t> out(36, 0);
    auto put = [&](int field, std::int16_t v) {
        out[2 * field] = static_cast<std::uint8_t>(v);
        out[2 * field + 1] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(v) >> 8);
    };
    put(1, brightness);
    put(3, saturation);
    put(4, redShift);
    out[24] = 0x77;  // a far pointer the entry point replaces
    return out;
}

TEST(ThunkPreview, CreateTranslateDelete) {
    const std::size_t live = kavrin::fault::live_blocks();
    const kavrin::ThunkEntryTable table = preview_table();
    Side16 side;
    const kavrin::ThunkPointerMapper mapper = side.mapper();

    const std::uint32_t settings = side.put(settings16(50, -50, -10));
    const std::uint32_t options = side.put({1, 0, 0, 0, 0, 0});  // sharpening mode 1
    const std::uint32_t out = side.put_u32(0);
    Frame create;
    create.u32(settings).u32(0).u32(0).u32(0).u32(options).u32(0).u16(1).u32(out);
    ASSERT_EQ(kavrin::thunk_call(table, mapper, kavrin::kThunkPreviewNew, create.span()), 0u);
    const std::uint32_t ref = side.u32_at(out);
    ASSERT_NE(ref, 0u);

    // Brightness 50: T[64] = 129, T[128] = 219; saturation -50 on a
    // red-smallest pixel halves green and blue's distance from red.
    const std::vector<std::uint8_t> pixels = {64, 128, 192, 128, 128, 128, 0, 0, 0};
    const std::uint32_t run = side.put(pixels);
    Frame translate;
    translate.u32(ref).u16(3).u32(run).u32(run).u32(0).u32(0);
    ASSERT_EQ(
        kavrin::thunk_call(table, mapper, kavrin::kThunkPreviewTranslateColors, translate.span()),
        0u);
    const std::uint8_t* result = side.flat(run);
    // pixel 0: (64, 96, 128) after saturation -> red 129 - 10, green T[96], blue 219
    EXPECT_EQ(result[0], 119);
    EXPECT_EQ(result[2], 219);
    EXPECT_EQ(result[3], 209);  // grey 128 -> 219, red shifted by -10
    EXPECT_EQ(result[4], 219);
    EXPECT_EQ(result[6], 0);  // black stays black; red 0 - 10 clamps

    // A null reference reaches the entry point as null.
    Frame noObject;
    noObject.u32(0).u16(3).u32(run).u32(run).u32(0).u32(0);
    EXPECT_EQ(
        kavrin::thunk_call(table, mapper, kavrin::kThunkPreviewTranslateColors, noObject.span()),
        RC_LOCK_FAILED);

    ASSERT_EQ(
        kavrin::thunk_call(table, mapper, kavrin::kThunkPreviewDelete, Frame{}.u32(ref).span()),
        0u);
    EXPECT_EQ(kavrin::fault::live_blocks(), live);
}

TEST(ThunkPreview, ValidationCodeAndSignedPixelType) {
    const kavrin::ThunkEntryTable table = preview_table();
    Side16 side;
    const std::uint32_t settings = side.put(settings16(0, 0, 0));
    const std::uint32_t options = side.put({0, 0, 0, 0, 0, 0});
    const std::uint32_t out = side.put_u32(0x0BADF00Du);
    Frame create;
    // 0xFFFF is pixel type -1, not 65535: still 515, and the variable untouched.
    create.u32(settings).u32(0).u32(0).u32(0).u32(options).u32(0).u16(0xFFFF).u32(out);
    EXPECT_EQ(kavrin::thunk_call(table, side.mapper(), kavrin::kThunkPreviewNew, create.span()),
              RC_BAD_FORMAT);
    EXPECT_EQ(side.u32_at(out), 0x0BADF00Du);
}

}  // namespace
