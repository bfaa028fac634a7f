// Record copies at the entry points: pointer fields always hold the pointers
// passed beside the record, every other field is kept.
#include "api/record_copy.h"

#include <gtest/gtest.h>

namespace {

// Turns a number into a recognisable pointer. These pointers are compared and never dereferenced.
void* fake(std::uintptr_t v) { return reinterpret_cast<void*>(v); }

TEST(RecordCopy, PointerFieldsAreTheSeparateArguments) {
    ColorSettings s{};
    s.adjustMode = 7;
    s.grayOption = 50;
    // The record starts with pointers that differ from the arguments, so a copy that kept any of
    // them would show up as a 0xBAD value.
    s.linkPointer1 = fake(0xBAD1);
    s.linkPointer2 = fake(0xBAD2);
    s.linkPointer3 = fake(0xBAD3);
    // The null in the middle must replace 0xBAD2: a null argument is a value to store, not a
    // request to keep the old field.
    const ColorSettings cs = kavrin::copy_settings(s, fake(0x10), nullptr, fake(0x30));
    EXPECT_EQ(cs.adjustMode, 7);
    EXPECT_EQ(cs.grayOption, 50);
    EXPECT_EQ(cs.linkPointer1, fake(0x10));
    EXPECT_EQ(cs.linkPointer2, nullptr);
    EXPECT_EQ(cs.linkPointer3, fake(0x30));

    const PreviewOptions o = kavrin::copy_options(PreviewOptions{2, fake(0xBAD4)}, fake(0x40));
    EXPECT_EQ(o.sharpenMode, 2);
    EXPECT_EQ(o.optionPointer, fake(0x40));

    HalftoneParams h{};
    h.kind = 1;
    h.lineWidth = 0xFFFFFFFFu;
    h.extraPointer = fake(0xBAD5);
    const HalftoneParams hc = kavrin::copy_params(h, nullptr);
    EXPECT_EQ(hc.kind, 1);
    EXPECT_EQ(hc.lineWidth, 0xFFFFFFFFu);
    EXPECT_EQ(hc.extraPointer, nullptr);
}

}  // namespace
