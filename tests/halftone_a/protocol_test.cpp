/*
 * Drives a whole engine object through its resource exchange: create it, feed the header it asks
 * for as 300, then feed each matrix it names in next until next is -1. The tests look at the
 * answers and at the object's tables, matrices and registry after each step. Two kinds of failure
 * are kept apart: bytes that cannot be read leave the object waiting for the same resource, while
 * a bad entry or a failed allocation releases every table and closes the object. The fixture
 * supplies one colour table and checks after each test that no block was leaked.
 */
#include <gtest/gtest.h>

#include "engine_a_fixture.h"
#include "halftone_a/derived_tables.h"
#include "halftone_a/halftone_functions.h"

namespace kavrin::test {
namespace {

struct ProtocolTest : ::testing::Test {
    // Must stay above holder: members are initialised in declaration order, so this count excludes
    // the lut's grid. Engines local to a test body are already destroyed when TearDown compares.
    std::size_t live = fault::live_blocks();
    LutHolder holder{2, 4, mixed_point};
    void TearDown() override { EXPECT_EQ(fault::live_blocks(), live + 1); }  // + the lut's grid

    // An object for key 301 with the given entry fields after the key.
    void start(EngineA& a, std::int32_t colorMode = 1, std::int32_t pixelFormat = 1) {
        // engine_a_params takes the pixel format first, the reverse of the order in start.
        ASSERT_EQ(a.create(holder.lut, engine_a_params(pixelFormat, colorMode)), RC_OK);
        ASSERT_EQ(a.next, 300);
    }
};

TEST_F(ProtocolTest, HeaderThenTheScreenMatrixThenDone) {
    EngineA a;
    start(a);
    // Set by hand so that the drop back to 0 can be seen; the same is done before the matrix.
    a.o().prepared = 1;
    EXPECT_EQ(a.feed(header_text({"300 1 0 0 0 0 ", "301 2 0 0 302 0 "})), RC_OK);
    EXPECT_EQ(a.next, 302);
    EXPECT_EQ(a.o().awaitedResource, 302);
    EXPECT_EQ(a.o().prepared, 0);
    EXPECT_EQ(a.o().halftoneFunction, nullptr);  // chosen once the last matrix is in
    EXPECT_EQ(a.o().entry->halftoneType, 2);

    // The derived tables come from P = 200 and Q = 300 of the table.
    std::uint8_t tone[kToneTableSize];
    // The expected bytes come from calling the builders here, so these checks cover the P and Q
    // passed in and where the result is stored, not the builders' arithmetic.
    build_tone_table(200, 300, tone);
    EXPECT_EQ(std::memcmp(a.o().toneTable, tone, sizeof tone), 0);
    std::uint8_t split[kGridSplitSize];
    build_grid_split_table(split);
    EXPECT_EQ(std::memcmp(a.o().gridSplitTable, split, sizeof split), 0);
    std::uint8_t eight[kEightColorSize];
    build_eight_color_table(200, 300, eight);
    EXPECT_EQ(std::memcmp(a.o().eightColorTable, eight, sizeof eight), 0);

    a.o().prepared = 1;
    EXPECT_EQ(a.feed(matrix_resource(2, 1, {9, 8})), RC_OK);
    EXPECT_EQ(a.next, -1);
    EXPECT_EQ(a.o().prepared, 0);
    EXPECT_EQ(a.o().screenMatrix.width, 2);
    EXPECT_EQ(a.o().screenMatrix.height, 1);
    EXPECT_EQ(a.o().screenMatrix.cells[1], 8);
    EXPECT_NE(a.o().halftoneFunction, nullptr);

    // Complete: any further resource is not expected, and stays so.
    for (int i = 0; i < 2; ++i) {
        a.next = 5;
        EXPECT_EQ(a.feed(matrix_resource(1, 1, {1})), RC_NOT_EXPECTED);
        EXPECT_EQ(a.next, -1);
    }
}

TEST_F(ProtocolTest, MatricesArriveThinningConversionScreenSkippingZeros) {
    struct Case {
        const char* entry;
        std::vector<std::int32_t> order;
    };
    // A 0 in the entry means no matrix for that role, so it is never asked for; with three zeros
    // the header alone completes the object.
    const Case cases[] = {
        {"301 3 310 320 330 0 ", {310, 320, 330}},
        {"301 3 0 320 330 0 ", {320, 330}},
        {"301 3 310 0 330 0 ", {310, 330}},
        {"301 3 399 300 0 0 ", {399, 300}},
        {"301 3 0 0 0 0 ", {}},
    };
    for (const Case& k : cases) {
        EngineA a;
        start(a);
        ASSERT_EQ(a.feed(header_text({k.entry})), RC_OK) << k.entry;
        for (std::size_t i = 0; i < k.order.size(); ++i) {
            ASSERT_EQ(a.next, k.order[i]) << k.entry;
            if (k.order[i] == 300) break;  // 300 is the header's number: see below
            // Width and cell value both equal the place in the sending order, so a matrix stored
            // under the wrong role is noticed. For 310, 0, 330 the two matrices are 1 and 2 wide.
            const auto size = static_cast<std::uint8_t>(i + 1);
            ASSERT_EQ(a.feed(uniform_matrix(size, 1, size)), RC_OK) << k.entry;
        }
        // This case stops with 300 still awaited, so there is no final state to check.
        if (!k.order.empty() && k.order.back() == 300) continue;
        EXPECT_EQ(a.next, -1) << k.entry;
        // Each role got the matrix sent for its number.
        int i = 1;
        const ThresholdMatrix* roles[] = {&a.o().thinningMatrix, &a.o().conversionMatrix,
                                          &a.o().screenMatrix};
        const std::int16_t numbers[] = {a.o().entry->thinningMatrixResource,
                                        a.o().entry->conversionMatrixResource,
                                        a.o().entry->screenMatrixResource};
        for (int role = 0; role < 3; ++role) {
            if (numbers[role] == 0) {
                EXPECT_EQ(roles[role]->width, 0) << k.entry;
                EXPECT_EQ(roles[role]->cells, nullptr) << k.entry;
            } else {
                EXPECT_EQ(roles[role]->width, i) << k.entry;
                EXPECT_EQ(roles[role]->cells[0], i) << k.entry;
                // Moves on only for roles that had a number: with 310, 0, 330 thinning is compared
                // with 1 and screen with 2.
                ++i;
            }
        }
    }
}

TEST_F(ProtocolTest, AMatrixNumberedLikeTheHeaderGoesToTheHeaderHandler) {
    // A resource always reaches the first handler registered for its number.
    EngineA a;
    start(a);
    const std::string header = header_text({"301 2 0 300 0 0 "});
    // 300 is an accepted matrix number, so the header passes and asks for 300 again. Dispatch goes
    // by number alone and finds the header's handler first, so the conversion matrix stays empty.
    ASSERT_EQ(a.feed(header), RC_OK);
    ASSERT_EQ(a.next, 300);
    EXPECT_EQ(a.feed(header), RC_OK);  // read as the header once more
    EXPECT_EQ(a.o().conversionMatrix.width, 0);
}

TEST_F(ProtocolTest, WideAndTallMatrices) {
    EngineA a;
    start(a);
    ASSERT_EQ(a.feed(header_text({"301 3 310 320 330 0 "})), RC_OK);
    // A size byte of 255 stands for 256, while 254 stands for itself, as the last matrix shows.
    // Cells step by 7 modulo 256, so cell 40 is 280 - 256 = 24, and a copy starting at the two
    // size bytes would not match.
    std::vector<std::uint8_t> cells(512);
    for (std::size_t i = 0; i < cells.size(); ++i) cells[i] = static_cast<std::uint8_t>(i * 7);
    ASSERT_EQ(a.feed(matrix_resource(256, 2, cells)), RC_OK);  // bytes 255, 2
    EXPECT_EQ(a.o().thinningMatrix.width, 256);
    EXPECT_EQ(a.o().thinningMatrix.height, 2);
    EXPECT_EQ(std::memcmp(a.o().thinningMatrix.cells, cells.data(), 512), 0);
    ASSERT_EQ(a.feed(uniform_matrix(1, 256, 4)), RC_OK);
    EXPECT_EQ(a.o().conversionMatrix.height, 256);
    ASSERT_EQ(a.feed(uniform_matrix(254, 254, 4)), RC_OK);
    EXPECT_EQ(a.o().screenMatrix.width, 254);
    EXPECT_EQ(a.next, -1);
}

// The type an entry selects, told by the dots of a band call: they are the
// dots of that type's reference function on the same input.
TEST_F(ProtocolTest, TypeSelection) {
    struct Case {
        std::int32_t colorMode;
        const char* entry;
        ResultCode rc;
        std::int32_t type;
    };
    // In colour mode 0 the type is 9 whatever the entry says, even 77. In mode 1 types 4, 11 and
    // -2 are refused when the header arrives, before a matrix is asked for. Type 5 also names a
    // thinning matrix here, so the loop below feeds the ramp twice.
    const Case cases[] = {
        {1, "301 0 0 0 330 0 ", RC_OK, 0},    {1, "301 1 0 0 330 0 ", RC_OK, 1},
        {1, "301 5 331 0 330 0 ", RC_OK, 5},  {1, "301 7 0 0 330 0 ", RC_OK, 7},
        {1, "301 10 0 0 330 0 ", RC_OK, 10},  {0, "301 4 0 0 330 0 ", RC_OK, 9},
        {0, "301 77 0 0 330 0 ", RC_OK, 9},   {1, "301 4 0 0 330 0 ", RC_NOT_EXPECTED, 0},
        {1, "301 11 0 0 330 0 ", RC_NOT_EXPECTED, 0},
        {1, "301 -2 0 0 330 0 ", RC_NOT_EXPECTED, 0},
    };
    // Four-ink input halftoned as it is, against a 16-step screen.
    std::vector<std::uint8_t> src(4 * 64);
    for (std::size_t i = 0; i < src.size(); ++i) src[i] = static_cast<std::uint8_t>((i * 89 + i / 4 * 31) & 0xFF);
    std::vector<std::uint8_t> ramp(16);
    for (std::size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<std::uint8_t>(8 + 16 * i);
    for (const Case& k : cases) {
        EngineA a;
        start(a, k.colorMode, 4);
        EXPECT_EQ(a.feed(header_text({k.entry})), k.rc) << k.entry;
        if (k.rc == RC_OK) {
            while (a.next != -1) ASSERT_EQ(a.feed(matrix_resource(16, 1, ramp)), RC_OK) << k.entry;
            constexpr std::uint32_t kStride = 9;
            // Both buffers start as 0x5A, so bytes a call leaves alone are compared too: a band
            // that wrote more or less than the reference would differ.
            std::vector<std::uint8_t> got(4 * kStride, 0x5A), want = got;
            BandArgs band{src.data(), got.data(), kStride, 0, 64, 3, 0, 0, 0, nullptr};
            ASSERT_EQ(engine_a_band(a.object, band), RC_OK) << k.entry;
            band.planes = want.data();
            // Runs the expected type's function directly on the same object, bypassing the
            // selection made from the header.
            halftone_function_for(k.type)(a.o(), src.data(), band);
            EXPECT_EQ(got, want) << k.entry;
        } else {
            EXPECT_EQ(a.next, -1);
            EXPECT_TRUE(a.o().failed);
        }
    }
}

TEST_F(ProtocolTest, AFailedResourceReleasesEveryTable) {
    struct Case {
        const char* what;
        std::string header;
        ResultCode rc;
    };
    // Matrix numbers run from 300 to 399, with 0 for none, so 299, 400 and -310 fail. Reaching END
    // without the key closes the object, whereas a header cut short returns the same code and
    // leaves it waiting; see UnreadableBytesAreRefusedAndChangeNothing.
    const Case cases[] = {
        {"key missing before END", header_text({"300 2 0 0 330 0 ", "302 2 0 0 330 0 "}),
         RC_RESOURCE_NOT_FOUND},
        {"matrix 299", header_text({"301 2 299 0 330 0 "}), RC_FAILED},
        {"matrix 400", header_text({"301 2 0 0 400 0 "}), RC_FAILED},
        {"negative matrix", header_text({"301 2 0 -310 330 0 "}), RC_FAILED},
        {"type 4", header_text({"301 4 0 0 330 0 "}), RC_NOT_EXPECTED},
    };
    for (const Case& k : cases) {
        EngineA a;
        start(a);
        a.next = 5;
        EXPECT_EQ(a.feed(k.header), k.rc) << k.what;
        EXPECT_EQ(a.next, -1) << k.what;
        EXPECT_EQ(registered_blocks(a.o()), 0) << k.what;
        EXPECT_EQ(a.o().colorTable, nullptr);
        EXPECT_EQ(a.o().lineBuffer, nullptr);
        EXPECT_EQ(a.o().awaitedResource, 300) << k.what;  // kept
        // Fit only for delete: further resources and bands are refused.
        EXPECT_EQ(a.feed(k.header), RC_FAILED) << k.what;
        EXPECT_EQ(a.next, -1);
        std::uint8_t src[3] = {}, planes[4] = {};
        const BandArgs band{src, planes, 1, 0, 1, 0, 0, 0, 0, nullptr};
        EXPECT_EQ(engine_a_band(a.object, band), RC_FAILED) << k.what;
    }
}

TEST_F(ProtocolTest, AFailedMatrixAfterTheHeaderAlsoReleasesEverything) {
    EngineA a;
    start(a);
    ASSERT_EQ(a.feed(header_text({"301 3 310 320 330 0 "})), RC_OK);
    ASSERT_EQ(a.feed(uniform_matrix(4, 4, 1)), RC_OK);
    {
        fault::Scope scope;
        // Hits the conversion matrix, after the thinning matrix was stored. That earlier matrix
        // must go as well, and its cells pointer must be cleared so that it does not point at a
        // released block.
        fault::fail_nth(fault::Op::Allocate, 1);
        EXPECT_EQ(a.feed(uniform_matrix(4, 4, 1)), RC_FAILED);
    }
    EXPECT_EQ(a.next, -1);
    EXPECT_EQ(registered_blocks(a.o()), 0);
    EXPECT_EQ(a.o().thinningMatrix.cells, nullptr);
    EXPECT_EQ(a.o().awaitedResource, 320);
}

TEST_F(ProtocolTest, MemoryFailuresInTheHeaderGive256) {
    // The header allocates the tone, grid split and eight-colour tables.
    for (int n = 1; n <= 3; ++n) {
        // For n of 2 and 3 the tables already made from this header have to be released along with
        // those from creation.
        EngineA a;
        start(a);
        {
            fault::Scope scope;
            fault::fail_nth(fault::Op::Allocate, n);
            EXPECT_EQ(a.feed(header_text({"301 2 0 0 330 0 "})), RC_FAILED) << n;
        }
        EXPECT_EQ(a.next, -1);
        EXPECT_EQ(registered_blocks(a.o()), 0) << n;
    }
}

TEST_F(ProtocolTest, AFullRegistryFailsTheResource) {
    EngineA a;
    start(a);
    ASSERT_EQ(a.feed(header_text({"301 2 0 0 330 0 "})), RC_OK);
    // 3 tables at creation + 3 from the header; fill the rest.
    while (registered_blocks(a.o()) < kRegistrySlots) {
        for (RegistrySlot& slot : a.o().registry.slots) {
            if (slot.block == nullptr) {
                slot.block = mem_allocate(1, true);
                slot.size = 1;
                break;
            }
        }
    }
    // No slot is left for the cells. registry_allocate itself keeps the blocks when the registry
    // is full, so the release checked next is the engine's own answer to the failure.
    EXPECT_EQ(a.feed(uniform_matrix(2, 2, 1)), RC_FAILED);
    EXPECT_EQ(registered_blocks(a.o()), 0);
}

TEST_F(ProtocolTest, UnreadableBytesAreRefusedAndChangeNothing) {
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        ResultCode rc;
    };
    const std::string full = header_text({"301 3 310 0 330 0 "});
    // Ends after "33", inside the screen matrix number, with the key and type already complete.
    const std::string cut = full.substr(0, full.find("330") + 2);
    const std::string overlong = "t\r\n" + std::string(300, '1') + " \r\nEND \r\n";
    const Case headerCases[] = {
        {"header cut inside the entry", std::vector<std::uint8_t>(cut.begin(), cut.end()),
         RC_RESOURCE_NOT_FOUND},
        {"header of one line", {'t', '\r', '\n'}, RC_RESOURCE_NOT_FOUND},
        {"header field over 255 characters",
         std::vector<std::uint8_t>(overlong.begin(), overlong.end()), RC_RESOURCE_NOT_FOUND},
        {"empty header", {}, RC_RESOURCE_NOT_FOUND},
    };
    // The cells needed are width * height: 2 x 2 wants 4 and gets 3. Bytes 255, 255 mean 256 * 256
    // = 65536 cells, a count that does not fit in 16 bits.
    const Case matrixCases[] = {
        {"matrix without its sizes", {4}, RC_FAILED},
        {"matrix of width 0", {0, 4, 1, 2, 3, 4}, RC_FAILED},
        {"matrix of height 0", {4, 0, 1, 2, 3, 4}, RC_FAILED},
        {"matrix one cell short", {2, 2, 1, 2, 3}, RC_FAILED},
        {"matrix 256 x 256 with 2 cells", {255, 255, 1, 2}, RC_FAILED},
    };
    for (const Case& k : headerCases) {
        EngineA a;
        start(a);
        EXPECT_EQ(a.feed(k.bytes), k.rc) << k.what;
        // Here -1 does not mean complete: awaitedResource still holds 300 and the header may be
        // sent again. The 3 blocks below are those from creation, and type 1 is what the entry
        // holds before a header is read.
        EXPECT_EQ(a.next, -1) << k.what;
        EXPECT_FALSE(a.o().failed) << k.what;
        EXPECT_EQ(registered_blocks(a.o()), 3) << k.what;
        EXPECT_EQ(a.o().toneTable, nullptr) << k.what;
        EXPECT_EQ(a.o().entry->halftoneType, 1) << k.what;
        EXPECT_EQ(a.o().awaitedResource, 300) << k.what;
        // Still waiting: the whole resource is taken.
        EXPECT_EQ(a.feed(full), RC_OK) << k.what;
        EXPECT_EQ(a.next, 310);
    }
    for (const Case& k : matrixCases) {
        EngineA a;
        start(a);
        ASSERT_EQ(a.feed(full), RC_OK);
        const int blocks = registered_blocks(a.o());
        EXPECT_EQ(a.feed(k.bytes), k.rc) << k.what;
        EXPECT_EQ(a.next, -1) << k.what;
        EXPECT_FALSE(a.o().failed) << k.what;
        EXPECT_EQ(registered_blocks(a.o()), blocks) << k.what;
        EXPECT_EQ(a.o().thinningMatrix.width, 0) << k.what;
        EXPECT_EQ(a.o().awaitedResource, 310) << k.what;
        EXPECT_EQ(a.feed(uniform_matrix(2, 2, 5)), RC_OK) << k.what;
        // The conversion number is 0, so the screen matrix follows the thinning matrix directly.
        EXPECT_EQ(a.next, 330);
    }
    // A null resource is refused the same way.
    EngineA a;
    start(a);
    EXPECT_EQ(a.feed(ByteSpan{nullptr, kUnbounded}), RC_RESOURCE_NOT_FOUND);
    EXPECT_EQ(a.o().awaitedResource, 300);
}

TEST_F(ProtocolTest, MissingArguments) {
    EngineA a;
    start(a);
    // With nowhere to put the next number the header is not taken, and the object goes on waiting
    // for it. The temporary string lives to the end of the full expression, so the span stays
    // valid during the call.
    EXPECT_EQ(engine_a_set_resource(a.object, span_of(header_text({"301 2 0 0 330 0 "})), nullptr),
              RC_FAILED);
    EXPECT_EQ(a.o().awaitedResource, 300);
    std::int32_t next = 9;
    EXPECT_EQ(engine_a_set_resource(nullptr, ByteSpan{}, &next), RC_FAILED);
    // Without an object next is left as it was, unlike the refusals above, which set it to -1.
    EXPECT_EQ(next, 9);
}

}  // namespace
}  // namespace kavrin::test
