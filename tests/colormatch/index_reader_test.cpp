// The index tokenizer, its limits and the selection of an entry.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "colormatch/cm_fixture.h"
#include "colormatch/index_reader.h"

using namespace kavrin;

namespace {

// The result code together with the entries that index_read() counted, which are kept on failure
// as well.
struct Parsed {
    ResultCode rc;
    std::vector<IndexEntry> entries;
};

// Reads text from an exact-size buffer (no terminating NUL).
Parsed parse(const std::string& text) {
    std::vector<std::uint8_t> bytes(text.begin(), text.end());
    // The buffer has room for the largest number of entries the reader may store, and is cut to
    // the reported count afterwards. If the reader left count at -1, the resize would throw
    // instead of letting the test go on with wrong data.
    std::vector<IndexEntry> entries(kIndexMaxEntries);
    std::int32_t count = -1;
    Parsed p;
    p.rc = index_read(ByteSpan{bytes.data(), bytes.size()}, entries.data(), &count);
    entries.resize(static_cast<std::size_t>(count));
    p.entries = entries;
    return p;
}

// The length field decides where the name ends; no terminating NUL is relied on.
std::string name_of(const IndexName& n) { return std::string(n.bytes, n.bytes + n.length); }

// The order is kind, class, variant, table, then the resolutions. It differs from the columns of
// an index line, where the variant follows the kind and the class comes after the resolutions.
IndexKeys keys(std::int32_t kind, std::int32_t cls, std::int32_t variant, std::int32_t table,
               std::int32_t x = 720, std::int32_t y = 720) {
    return IndexKeys{kind, cls, variant, table, x, y};
}

TEST(IndexNumber, LenientDigitsAndSigns) {
    // Any character counts as its code minus that of '0': 'a' is 49, so "12a" is 12 * 10 + 49 =
    // 169, and "1.5" goes 1, 8, 85. A minus at either end makes the number negative, and one at
    // both ends does not cancel out.
    struct Case {
        const char* token;
        std::int32_t value;
    } cases[] = {
        {"", 0},        {"0", 0},       {"300", 300},       {"-5", -5},
        {"5-", -5},     {"-5-", -5},    {"12a", 169},       {"007", 7},
        {"1.5", 85},    // the point counts as digit -2
        {"4294967297", 1},  // wraps at 32 bits
        {"2147483648", INT32_MIN},
    };
    for (const Case& c : cases) {
        const std::string t = c.token;
        EXPECT_EQ(index_token_number(reinterpret_cast<const std::uint8_t*>(t.data()),
                                     static_cast<std::int32_t>(t.size())),
                  c.value)
            << "token '" << t << "'";
    }
}

// The marker is found in the middle of a line, blank lines make no entries, and words after the
// eighth field are dropped. The line with just "30" still counts as an entry, with its other
// fields at their defaults.
TEST(IndexRead, FieldsBlanksLinesAndComments) {
    const std::string text =
        "any preamble bytes\n more /*rest of marker line\nskipped second line\n"
        "  10\t 0 K3  V1\t\t720 360 C2 5 trailing comment words\n"
        "\n\r\n"
        "\t20 301 K0 V0 -7 7- C4 -1\n"
        "30\n"  // missing fields
        "/terminator ignored\n"
        "K0 K1 K2 K3\n"
        "\tV0  V1\n"
        "C0 C1 C2 C3 C4\n";
    const Parsed p = parse(text);
    ASSERT_EQ(p.rc, RC_OK);
    ASSERT_EQ(p.entries.size(), 3u);

    const IndexEntry& a = p.entries[0];
    EXPECT_EQ(a.lutNumber, 10);
    EXPECT_EQ(a.halftoneNumber, -1);  // 0 stands for none
    EXPECT_EQ(name_of(a.kindName), "K3");
    EXPECT_EQ(a.kindValue, 3);
    EXPECT_EQ(a.variantValue, 1);
    EXPECT_EQ(a.xResolution, 720);
    EXPECT_EQ(a.yResolution, 360);
    EXPECT_EQ(a.classValue, 2);
    EXPECT_EQ(a.tableNumber, 5);

    const IndexEntry& b = p.entries[1];
    EXPECT_EQ(b.lutNumber, 20);
    EXPECT_EQ(b.halftoneNumber, 301);
    // The two resolutions are written "-7" and "7-" to take both sign positions through a whole
    // line.
    EXPECT_EQ(b.xResolution, -7);
    EXPECT_EQ(b.yResolution, -7);
    EXPECT_EQ(b.classValue, 4);
    EXPECT_EQ(b.tableNumber, -1);

    const IndexEntry& c = p.entries[2];
    EXPECT_EQ(c.lutNumber, 30);
    // A missing halftone field gives the same -1 as a written 0.
    EXPECT_EQ(c.halftoneNumber, -1);
    EXPECT_EQ(c.kindName.length, 0);
    // An empty name gets 0, which cannot be told apart from the first name in the list.
    EXPECT_EQ(c.kindValue, 0);
    EXPECT_EQ(c.tableNumber, 0);
}

TEST(IndexRead, MarkerLineAndTheLineAfterItAreSkipped) {
    // The character after the marker is stepped over even when it ends the
    // line, so the next two lines are skipped.
    const Parsed p = parse("/\nfirst skipped\nsecond skipped\n1 2 K0 V0 3 4 C0 5\n/\nK0\nV0\nC0\n");
    ASSERT_EQ(p.rc, RC_OK);
    // Skipping one line too few would make an entry of "second skipped", and one too many would
    // lose the real entry.
    ASSERT_EQ(p.entries.size(), 1u);
    EXPECT_EQ(p.entries[0].lutNumber, 1);
}

TEST(IndexRead, RepeatedNameTakesLaterPositionAndUnknownNamesAreZero) {
    const Parsed p = parse(
        "/*\nheader\n1 0 Kb Vz 0 0 Cx 0\n/\nKa Kb Kc Kb\nV0\nC0 Cx Cx Cx C4\n");
    ASSERT_EQ(p.rc, RC_OK);
    ASSERT_EQ(p.entries.size(), 1u);
    // Values are positions counted from 0. Kb stands at 1 and 3 and Cx at 1, 2 and 3, so the last
    // position is 3 for both.
    EXPECT_EQ(p.entries[0].kindValue, 3);
    EXPECT_EQ(p.entries[0].variantValue, 0);  // Vz is in no list
    EXPECT_EQ(p.entries[0].classValue, 3);
}

TEST(IndexRead, NamesAreCaseAndLengthSensitive) {
    const Parsed p = parse("/*\nheader\n1 0 k3 K 0 0 C 0\n/\nK0 K1 K2 K3 k3\nK V\nCC C\n");
    ASSERT_EQ(p.rc, RC_OK);
    // k3 passes over K3 at position 3 and matches at 4. Likewise the class C is not taken for the
    // longer CC at position 0.
    EXPECT_EQ(p.entries[0].kindValue, 4);
    EXPECT_EQ(p.entries[0].variantValue, 0);
    EXPECT_EQ(p.entries[0].classValue, 1);
}

std::string many_entries(int n) {
    std::vector<std::string> lines;
    for (int i = 0; i < n; ++i) lines.push_back(std::to_string(i + 1) + " 0 K3 V0 720 720 C0 1");
    return cmtest::index_text(lines);
}

// Builds a list line of n names that differ in their first letter. The length must be at least 1,
// since that letter is written into the string.
std::string names(int n, int length) {
    std::string s;
    for (int i = 0; i < n; ++i) {
        std::string name(static_cast<std::size_t>(length), 'N');
        name[0] = static_cast<char>('A' + i);
        s += (i ? " " : "") + name;
    }
    return s;
}

TEST(IndexRead, LimitsOfTheFormat) {
    // This entry is 22 characters long. The "line of 255" case adds 232 spaces and an x to reach
    // exactly 255, and the next case adds one more space.
    const std::string entry = "1 0 K3 V0 720 720 C0 1";
    // Most limits are tested as a pair, the largest accepted size and one beyond it. The line
    // limit does not apply to preamble lines, but on the marker line the text before the marker
    // counts too: 250 + 2 + 4 = 256. A text that stops right after the terminator is accepted even
    // though the name lists are absent.
    struct Case {
        const char* what;
        std::string text;
        ResultCode rc;
    } cases[] = {
        {"100 entries", many_entries(100), RC_OK},
        {"101 entries", many_entries(101), RC_RESOURCE_NOT_FOUND},
        {"line of 255", "/*\nheader\n" + entry + std::string(255 - entry.size() - 1, ' ') + "x\n/\nK\nV\nC\n", RC_OK},
        {"line of 256", "/*\nheader\n" + entry + std::string(256 - entry.size() - 1, ' ') + "x\n/\nK\nV\nC\n",
         RC_RESOURCE_NOT_FOUND},
        {"marker line of 256", std::string(250, 'p') + "/*" + std::string(4, 'q') + "\n\n" + entry +
                                   "\n/\nK\nV\nC\n",
         RC_RESOURCE_NOT_FOUND},
        {"long preamble line", std::string(400, 'p') + "\n/*\nheader\n" + entry + "\n/\nK\nV\nC\n", RC_OK},
        {"list line of 256", "/*\nheader\n" + entry + "\n/\nK" + std::string(255, ' ') + "\nV\nC\n",
         RC_RESOURCE_NOT_FOUND},
        {"name of 11", "/*\nheader\n1 0 KKKKKKKKKKK V0 1 1 C0 1\n/\nK\nV\nC\n", RC_OK},
        {"entry name of 12", "/*\nheader\n1 0 KKKKKKKKKKKK V0 1 1 C0 1\n/\nK\nV\nC\n", RC_RESOURCE_NOT_FOUND},
        {"list name of 12", "/*\nheader\n" + entry + "\n/\nK\nVVVVVVVVVVVV\nC\n", RC_RESOURCE_NOT_FOUND},
        {"12 names", "/*\nheader\n" + entry + "\n/\nK\nV\n" + names(12, 2) + "\n", RC_OK},
        {"13 names", "/*\nheader\n" + entry + "\n/\nK\nV\n" + names(13, 2) + "\n", RC_RESOURCE_NOT_FOUND},
        {"no marker", "no marker here\n" + entry + "\n", RC_RESOURCE_NOT_FOUND},
        {"empty text", "", RC_RESOURCE_NOT_FOUND},
        {"ends at marker", "/", RC_RESOURCE_NOT_FOUND},
        {"no terminator", "/*\nheader\n" + entry + "\n", RC_RESOURCE_NOT_FOUND},
        {"ends after terminator", "/*\nheader\n" + entry + "\n/", RC_OK},
    };
    for (const Case& c : cases) EXPECT_EQ(parse(c.text).rc, c.rc) << c.what;
}

TEST(IndexRead, TextEndsAtNulOrEndOfFileMark) {
    for (const char end : {'\0', '\x1a'}) {
        std::string text = "/*\nheader\n1 0 K0 V0 0 0 C2 0\n/\nK0\nV0\nC0 C1";
        // Appending a single char keeps an embedded NUL in the string, and parse() copies by
        // length, so the reader does receive the bytes after the mark and has to stop by itself.
        text += end;
        text += " C2\n";
        const Parsed p = parse(text);
        ASSERT_EQ(p.rc, RC_OK);
        EXPECT_EQ(p.entries[0].classValue, 0);  // C2 lies beyond the end
        // Before the terminator: the table never ends, and the entry limit stops it.
        std::string cut = "/*\nheader\n1 0 K0 V0 0 0 C0 0\n";
        // Without the mark this text would be complete, as a terminator and all three lists follow
        // it.
        cut += end;
        cut += "/\nK0\nV0\nC0\n";
        EXPECT_EQ(parse(cut).rc, RC_RESOURCE_NOT_FOUND);
    }
}

TEST(IndexSelect, AllSixKeysAndTheLastFitWins) {
    const Parsed p = parse(cmtest::index_text({
        "11 300 K3 V1 720 360 C4 2",
        "12 301 K3 V1 720 360 C4 2",  // same keys, later: wins
        "13 302 K2 V1 720 360 C4 2",
        "14 0 K3 V2 720 720 C0 1",
    }));
    ASSERT_EQ(p.rc, RC_OK);
    // Runs each choice over the same parsed entries, so the results differ by the keys alone.
    const auto select = [&](const IndexKeys& k) {
        return index_select(p.entries.data(), static_cast<std::int32_t>(p.entries.size()), k);
    };
    // Entries 11 and 12 both fit these keys. The halftone number is checked as well, to show that
    // both numbers come from the later entry and not one from each.
    IndexChoice c = select(keys(3, 4, 1, 2, 720, 360));
    EXPECT_TRUE(c.found);
    EXPECT_EQ(c.lutNumber, 12);
    EXPECT_EQ(c.halftoneNumber, 301);
    c = select(keys(2, 4, 1, 2, 720, 360));
    EXPECT_EQ(c.lutNumber, 13);
    c = select(keys(3, 0, 2, 1));
    EXPECT_EQ(c.lutNumber, 14);
    // This entry has 0 in its halftone column, and the reader's -1 for none is passed on by the
    // selection.
    EXPECT_EQ(c.halftoneNumber, -1);
    // One key off at a time.
    for (const IndexKeys& k : {keys(1, 4, 1, 2, 720, 360), keys(3, 3, 1, 2, 720, 360),
                               keys(3, 4, 0, 2, 720, 360), keys(3, 4, 1, 3, 720, 360),
                               keys(3, 4, 1, 2, 360, 360), keys(3, 4, 1, 2, 720, 720)})
        EXPECT_FALSE(select(k).found);
}

}  // namespace
