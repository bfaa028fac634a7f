/*
 * Checks how read_header_entry finds one key's entry in a halftone header text. The read helper
 * turns the text into a byte span and marks the entry beforehand; the scan then fills it (Found),
 * meets END first (EndOfTable) or runs out of text (Unreadable). Because of the mark, a failed
 * scan can also be shown to have written nothing. The last test calls the reader directly, as it
 * needs spans shorter than their string.
 */
#include "halftone_a/header_reader.h"

#include <gtest/gtest.h>

#include <string>

#include "engine_a_fixture.h"

namespace kavrin::test {
namespace {

struct Read {
    HeaderScan scan;
    HalftoneEntry entry;
};

Read read(const std::string& text, std::int32_t key, std::int32_t colorMode = 1) {
    Read r{};
    r.entry.halftoneType = -77;  // marks "not written"
    r.scan = read_header_entry(span_of(text), key, colorMode, &r.entry);
    return r;
}

TEST(HeaderReader, FindsTheEntryForTheKey) {
    const std::string text = header_text({"300 1 0 0 0 0 ", "301 2 310 320 330 7 ", "302 3 0 0 0 0 "});
    const Read r = read(text, 301);
    ASSERT_EQ(r.scan, HeaderScan::Found);
    EXPECT_EQ(r.entry.halftoneType, 2);
    EXPECT_EQ(r.entry.thinningMatrixResource, 310);
    EXPECT_EQ(r.entry.conversionMatrixResource, 320);
    EXPECT_EQ(r.entry.screenMatrixResource, 330);
    EXPECT_EQ(r.entry.conversionColumnOffset, 7);
}

TEST(HeaderReader, FieldRules) {
    struct Case {
        const char* what;
        std::string text;
        std::int32_t key;
        HeaderScan scan;
        std::int32_t type;  // checked when found
        std::int16_t offset;
    };
    // Characters add up as value * 10 + (c - '0') with no digit check, so EN folds to 21 * 10 + 30
    // = 240, which is not 301, and its line is passed over. 70000 keeps 70000 - 65536 = 4464 in 16
    // bits. The NUL text is built with its length, 32, since a plain C string would stop at the
    // NUL.
    const Case cases[] = {
        {"tabs and runs of blanks separate", "t\r\n\t 301\t\t5  0 0 0\t-3\t\r\nEND \r\n", 301,
         HeaderScan::Found, 5, -3},
        {"minus anywhere negates", "t\r\n3-01 6 0 0 0 1-2 \r\nEND \r\n", -301, HeaderScan::Found, 6,
         -12},
        {"entry on the first line is skipped", "301 2 0 0 0 0 \r\nEND \r\n", 301,
         HeaderScan::EndOfTable, 0, 0},
        {"END ends the table", "t\r\n300 2 0 0 0 0 \r\nEND \r\n301 2 0 0 0 0 \r\n", 301,
         HeaderScan::EndOfTable, 0, 0},
        {"anything starting with END ends it", "t\r\nENDING \r\n301 2 0 0 0 0 \r\n", 301,
         HeaderScan::EndOfTable, 0, 0},
        {"END is case-sensitive", "t\r\nEnd x\r\n301 8 0 0 0 0 \r\nEND \r\n", 301,
         HeaderScan::Found, 8, 0},
        {"EN is a number field", "t\r\nEN 0\r\n301 8 0 0 0 0 \r\nEND \r\n", 301, HeaderScan::Found,
         8, 0},
        {"matrix numbers keep their low 16 bits", "t\r\n301 1 0 0 0 70000 \r\nEND \r\n", 301,
         HeaderScan::Found, 1, 4464},
        {"key without END and no match runs out", "t\r\n300 2 0 0 0 0 \r\n", 301,
         HeaderScan::Unreadable, 0, 0},
        {"last field without a blank runs out", "t\r\n301 2 0 0 0 0", 301, HeaderScan::Unreadable,
         0, 0},
        {"no CR on the title line", "title only", 301, HeaderScan::Unreadable, 0, 0},
        {"empty text", "", 301, HeaderScan::Unreadable, 0, 0},
        {"a NUL ends the text", std::string("t\r\n300 0\0 301 2 0 0 0 0 \r\nEND \r\n", 32), 301,
         HeaderScan::Unreadable, 0, 0},
    };
    for (const Case& k : cases) {
        const Read r = read(k.text, k.key);
        EXPECT_EQ(r.scan, k.scan) << k.what;
        if (k.scan == HeaderScan::Found && r.scan == HeaderScan::Found) {
            EXPECT_EQ(r.entry.halftoneType, k.type) << k.what;
            EXPECT_EQ(r.entry.conversionColumnOffset, k.offset) << k.what;
        }
        // Holds even when the key and several fields were already read, as in the case whose last
        // field has no blank after it.
        if (k.scan != HeaderScan::Found) {
            EXPECT_EQ(r.entry.halftoneType, -77) << k.what;
        }
    }
}

TEST(HeaderReader, AFieldWithoutItsBlankRunsIntoTheNextLine) {
    // "0\r\n302" is one field: its CR and LF add digits like any character.
    const std::string text = "t\r\n301 2 0 0 0 0\r\n302 9 0 0 0 0 \r\nEND \r\n";
    const Read r = read(text, 301);
    ASSERT_EQ(r.scan, HeaderScan::Found);
    // CR counts 13 - 48 = -35 and LF 10 - 48 = -38, so the value runs 0, -35, -388, -3877, -38770,
    // -387698. The cast keeps the low 16 bits: -387698 + 6 * 65536 = 5518.
    const std::int32_t folded = ((((0 * 10 + ('\r' - '0')) * 10 + ('\n' - '0')) * 10 + 3) * 10 + 0) * 10 + 2;
    EXPECT_EQ(r.entry.conversionColumnOffset, static_cast<std::int16_t>(folded));
}

TEST(HeaderReader, MonochromeIgnoresTheTypeField) {
    const std::string text = header_text({"301 4 0 0 330 0 "});
    // Colour mode 0 gives type 9 in place of the field's 4; a mode other than 0, even -1, keeps
    // the field.
    EXPECT_EQ(read(text, 301, 0).entry.halftoneType, 9);
    EXPECT_EQ(read(text, 301, 1).entry.halftoneType, 4);
    EXPECT_EQ(read(text, 301, -1).entry.halftoneType, 4);
}

TEST(HeaderReader, FieldsUpTo255Characters) {
    // 252 zeros and 301 make 255 characters, and leading zeros leave the value at 301. One zero
    // more makes 256, past the limit.
    const std::string ok = "t\r\n" + std::string(252, '0') + "301 2 0 0 0 0 \r\nEND \r\n";
    EXPECT_EQ(read(ok, 301).scan, HeaderScan::Found);
    const std::string tooLong = "t\r\n" + std::string(253, '0') + "301 2 0 0 0 0 \r\nEND \r\n";
    EXPECT_EQ(read(tooLong, 301).scan, HeaderScan::Unreadable);
}

TEST(HeaderReader, TheGivenLengthEndsTheText) {
    const std::string text = header_text({"300 1 0 0 0 0 ", "301 2 0 0 330 0 "});
    // The 6 takes in the blank after the last 0, without which that field is not complete.
    const std::size_t entryEnd = text.find("330 0 ") + 6;
    // The string goes on past each size, so a reader that looked beyond the given length would
    // find the entry and return Found.
    for (std::size_t size = 0; size < entryEnd; ++size) {
        HalftoneEntry entry{};
        EXPECT_EQ(read_header_entry(ByteSpan{reinterpret_cast<const std::uint8_t*>(text.data()), size},
                                    301, 1, &entry),
                  HeaderScan::Unreadable)
            << size;
    }
    HalftoneEntry entry{};
    EXPECT_EQ(read_header_entry(ByteSpan{reinterpret_cast<const std::uint8_t*>(text.data()), entryEnd},
                                301, 1, &entry),
              HeaderScan::Found);
    EXPECT_EQ(read_header_entry(ByteSpan{nullptr, 0}, 301, 1, &entry), HeaderScan::Unreadable);
}

}  // namespace
}  // namespace kavrin::test
