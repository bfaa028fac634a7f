// The 16-bit boundary: widening of each position's frame, as seen by fake
// entry points, and the values returned to the 16-bit side.
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "thunk_fixture.h"

using namespace thunk_test;
using kavrin::thunk_call;

namespace {

// What the fakes received, and what they do.
struct Recorder {
    // -1 says that no entry point has run, as positions start at 0.
    int entry = -1;
    int calls = 0;
    // One signed 64-bit type holds every argument, so a widened 16-bit 0xFFFF shows as either -1
    // or 65535 and the sign rule of each position can be checked.
    std::vector<std::int64_t> args;  // scalars and pointers, in order
    // Records are copied during the call, so the tests can read them after it without relying on
    // how long the passed pointer stays valid. An empty slot means that no record arrived.
    std::optional<ColorSettings> settings;
    std::optional<PreviewOptions> options;
    std::optional<HalftoneParams> params;
    // The resource number as it stood before the fake wrote to it; empty when the pointer was
    // null.
    std::optional<std::int32_t> resourceIn;

    ResultCode result = RC_OK;
    // When empty, the fake leaves the number it was given alone.
    std::optional<std::int32_t> resourceOut;
    // Has three states: empty writes nothing, a held null writes null, and a held pointer writes
    // that pointer. The first two must lead to different results on the 16-bit side.
    std::optional<void*> objectOut;
    CmLut* lutResult = nullptr;
};
// Global because the fakes are lambdas without captures, as plain function pointers require, and
// so have no other way to reach their state.
Recorder rec;

std::int64_t arg(const void* p) {
    return static_cast<std::int64_t>(reinterpret_cast<std::uintptr_t>(p));
}
std::int64_t arg(std::int32_t v) { return v; }
// The overloads follow the type of the entry point's parameter: 0xFFFFFFFF becomes 4294967295
// here, but -1 through the signed one.
std::int64_t arg(std::uint32_t v) { return v; }

// Shared body of the fakes. The argument list replaces that of the previous call while the call
// count adds up, so a test may check the latest call or prove that there was none.
template <typename... A>
ResultCode record(int entry, A... a) {
    rec.entry = entry;
    ++rec.calls;
    rec.args = {arg(a)...};
    return rec.result;
}

// Reads the incoming number before overwriting it, so one call shows both directions of an in-out
// parameter.
void resource(std::int32_t* number) {
    if (number == nullptr) return;
    rec.resourceIn = *number;
    if (rec.resourceOut) *number = *rec.resourceOut;
}

// Writes only when the caller gave a place to write to and the test asked for a write.
template <typename T>
void object_out(T** out) {
    if (out != nullptr && rec.objectOut) *out = static_cast<T*>(*rec.objectOut);
}

template <typename R>
void keep(std::optional<R>& slot, const R* r) {
    if (r != nullptr) slot = *r;
}

// The number each fake gives to record() is its position, counted in the order of the table's
// members. EveryPositionReachesItsEntryWithNullsKept relies on that to prove that a position
// reaches its own entry.
const kavrin::ThunkEntryTable kFakes = {
    [](HalftoneObject* o) { return record(0, o); },
    [](HalftoneObject* o, const uint8_t* src, uint8_t* planes, uint32_t stride, int32_t bitOffset,
       uint32_t count, uint32_t start, uint32_t a8, uint32_t line, int32_t a10, void* a11) {
        return record(1, o, src, planes, stride, bitOffset, count, start, a8, line, a10, a11);
    },
    [](HalftoneObject* o, const uint8_t* res, int32_t* next) {
        resource(next);
        return record(2, o, res, next);
    },
    [](const HalftoneParams* params, void* p1, CmLut* lut, void* reserved, int32_t* first,
       HalftoneObject** out) {
        keep(rec.params, params);
        resource(first);
        object_out(out);
        return record(3, params, p1, lut, reserved, first, out);
    },
    [](CmObject* o) {
        // This entry returns a pointer and not a result code, so what record() returns is dropped
        // and the prepared table goes back.
        record(4, o);
        return rec.lutResult;
    },
    [](CmObject* o, int32_t count, const uint8_t* src, uint8_t* dst, uint32_t reserved, void* rp) {
        return record(5, o, count, src, dst, reserved, rp);
    },
    [](CmObject* o) { return record(6, o); },
    [](CmObject* o, const uint8_t* res, int32_t* next) {
        resource(next);
        return record(7, o, res, next);
    },
    [](const ColorSettings* s, void* p1, void* p2, void* p3, const HalftoneParams* params, void* p4,
       void* reserved, int32_t* first, CmObject** out) {
        keep(rec.settings, s);
        keep(rec.params, params);
        resource(first);
        object_out(out);
        return record(8, s, p1, p2, p3, params, p4, reserved, first, out);
    },
    [](PreviewObject* o, uint32_t count, const uint8_t* src, uint8_t* dst, uint32_t reserved,
       void* rp) { return record(9, o, count, src, dst, reserved, rp); },
    [](PreviewObject* o) { return record(10, o); },
    [](const ColorSettings* s, void* p1, void* p2, void* p3, const PreviewOptions* options,
       void* p4, int32_t pixelType, PreviewObject** out) {
        keep(rec.settings, s);
        keep(rec.options, options);
        object_out(out);
        return record(11, s, p1, p2, p3, options, p4, pixelType, out);
    },
};

class ThunkAdapter : public ::testing::Test {
protected:
    // Clears what an earlier test left in the global recorder; tests that need a clean state
    // between calls reset it again themselves.
    void SetUp() override { rec = Recorder{}; }

    std::uint32_t call(int position, const Frame& f) {
        const kavrin::ThunkPointerMapper m = side.mapper();
        return thunk_call(kFakes, m, position, f.span());
    }
    // Gives the flat address of a far pointer in the same 64-bit form as rec.args, ready to
    // compare.
    std::int64_t flat(std::uint32_t far) { return arg(side.flat(far)); }

    Side16 side;
    int dummyObject = 0;
    // Only the address matters: it serves as an object's identity, and the fakes never look behind
    // it.
    void* const native = &dummyObject;
};

TEST_F(ThunkAdapter, EveryPositionReachesItsEntryWithNullsKept) {
    // An all-zero frame: every pointer and reference null, every number 0.
    const char* names[] = {"HalftoneDelete",
                           "Halftone",
                           "HalftoneSetResource",
                           "HalftoneNew",
                           "CmGetLut",
                           "CmTranslateColors",
                           "CmDelete",
                           "CmSetResource",
                           "CmNew",
                           "PreviewTranslateColors",
                           "PreviewDelete",
                           "PreviewNew"};
    // Arguments per position as the entry point sees them, out-parameters included. The size is
    // asserted before the loop over the values, because an empty list would pass that loop
    // unnoticed.
    const std::size_t argCounts[] = {1, 11, 3, 6, 1, 6, 1, 3, 9, 6, 1, 8};
    for (int position = 0; position < kavrin::kThunkPositions; ++position) {
        rec = Recorder{};
        Frame f;
        // The frame has exactly the size the position asks for, which must be enough to be
        // accepted.
        f.bytes.assign(kavrin::thunk_frame_bytes(position), 0);
        call(position, f);
        EXPECT_EQ(rec.entry, position) << names[position];
        ASSERT_EQ(rec.args.size(), argCounts[position]) << names[position];
        for (std::int64_t a : rec.args) EXPECT_EQ(a, 0) << names[position];
    }
    // Nulls are passed on without asking the mapper, yet the unmap call still comes once per
    // accepted call, even when nothing was mapped.
    EXPECT_EQ(side.mapCalls, 0);
    EXPECT_EQ(side.fromReferenceCalls, 0);
    EXPECT_EQ(side.unmapCalls, kavrin::kThunkPositions);
}

TEST_F(ThunkAdapter, RefusedFramesCallNothing) {
    struct Case {
        int position;
        std::size_t bytes;
    };
    // Positions run from 0 to 11, so -1, 12 and INT_MIN lie outside. Most of the sizes are one
    // byte short: position 1 takes four 32-bit values, six words and one more 32-bit value, 16 +
    // 12 + 4 = 32 bytes, and gets 31.
    const Case cases[] = {{-1, 64}, {12, 64}, {INT_MIN, 64}, {0, 3},   {1, 31}, {3, 23},
                          {5, 21},  {8, 35},  {9, 21},       {11, 29}, {11, 0}};
    for (const Case& c : cases) {
        Frame f;
        // The fill is not zero, so a frame that slipped through would hold non-null pointers and
        // show up in the mapper's counts below.
        f.bytes.assign(c.bytes, 0x11);
        EXPECT_EQ(call(c.position, f), RC_FAILED) << c.position << "/" << c.bytes;
    }
    // Four bytes would be enough for position 0, so the null data pointer alone causes this
    // refusal.
    EXPECT_EQ(thunk_call(kFakes, side.mapper(), 0, kavrin::ByteSpan{nullptr, 4}), RC_FAILED);
    kavrin::ThunkEntryTable missing = kFakes;
    // The frame for this call is long enough, which leaves the empty table entry as the only
    // reason to refuse.
    missing.previewDelete = nullptr;
    EXPECT_EQ(
        thunk_call(missing, side.mapper(), kavrin::kThunkPreviewDelete, Frame{}.u32(0).span()),
        RC_FAILED);
    EXPECT_EQ(rec.calls, 0);
    // Refusal comes before any work with the mapper, so there is nothing to unmap either.
    EXPECT_EQ(side.mapCalls + side.unmapCalls + side.fromReferenceCalls, 0);
}

// The upper half of a result code is dropped: 0x00012345 comes back as 0x2345 and 0xFFFFFFFF as
// 0xFFFF, with zeros above.
TEST_F(ThunkAdapter, ResultsAreNarrowedToSixteenBits) {
    for (ResultCode result : {0x00000000u, 0x00000300u, 0x00012345u, 0xFFFFFFFFu}) {
        rec.result = result;
        EXPECT_EQ(call(kavrin::kThunkCmDelete, Frame{}.u32(0)), result & 0xFFFFu);
    }
}

TEST_F(ThunkAdapter, CmLutComesBackAsWholeReference) {
    const std::uint32_t cmRef = side.reference_for(native);
    CmLut lut{};
    rec.lutResult = &lut;
    // The answer is a reference and must keep all 32 bits. The object took 0x80000001, so the
    // table gets 0x80000002; cut to 16 bits that would be 2 and fail the comparison with 0xFFFF.
    const std::uint32_t answer = call(kavrin::kThunkCmGetLut, Frame{}.u32(cmRef));
    EXPECT_EQ(rec.args, (std::vector<std::int64_t>{arg(native)}));
    EXPECT_GT(answer, 0xFFFFu);
    EXPECT_EQ(side.native_for(answer), &lut);
    rec.lutResult = nullptr;
    // A null table comes back as 0 and not as a reference that stands for null.
    EXPECT_EQ(call(kavrin::kThunkCmGetLut, Frame{}.u32(cmRef)), 0u);
}

TEST_F(ThunkAdapter, ObjectReferencesAreTranslated) {
    const std::uint32_t ref = side.reference_for(native);
    for (int position :
         {kavrin::kThunkHalftoneDelete, kavrin::kThunkCmDelete, kavrin::kThunkPreviewDelete}) {
        call(position, Frame{}.u32(ref));
        EXPECT_EQ(rec.args, (std::vector<std::int64_t>{arg(native)})) << position;
    }
    // Bytes past the position's size are ignored.
    call(kavrin::kThunkPreviewDelete, Frame{}.u32(ref).u32(0xFFFFFFFFu));
    // The second call passes eight bytes where four are needed: a frame is refused for being
    // short, not for being long.
    EXPECT_EQ(rec.args, (std::vector<std::int64_t>{arg(native)}));
}

TEST_F(ThunkAdapter, HalftoneBandWidening) {
    const std::uint32_t ref = side.reference_for(native);
    const std::uint32_t src = side.put({1, 2, 3});
    const std::uint32_t planes = side.put({0});
    Frame f;
    f.u32(ref).u32(src).u32(planes).u32(0xFFFFFFF0u);  // stride passed unchanged
    // Every word has its top bit set, so sign and zero extension give different numbers. 0x8000 is
    // used twice on purpose: it becomes 32768 as start but -32768 as argument 10.
    f.u16(0xFFFF).u16(0xFFFF).u16(0x8000).u16(0xFFFE).u16(0x8001).u16(0x8000).u32(0);
    rec.result = 0x10206;
    EXPECT_EQ(call(kavrin::kThunkHalftone, f), 0x0206u);
    const std::vector<std::int64_t> expected = {
        arg(native), flat(src), flat(planes), 0xFFFFFFF0LL,
        -1,      // bitOffset signed
        65535,   // count unsigned
        32768,   // start unsigned
        65534,   // argument 8 unsigned
        32769,   // line unsigned
        -32768,  // argument 10 signed
        0,       // null argument 11 stays null
    };
    EXPECT_EQ(rec.args, expected);
    // The source and the planes are mapped. The object goes through the reference table instead,
    // and the null last argument is not mapped at all.
    EXPECT_EQ(side.mapCalls, 2);
    EXPECT_FALSE(side.nullFarMapped);
    EXPECT_EQ(side.unmapCalls, 1);
}

// The two translate calls share one frame layout but widen the count differently: 0xFFFF is -1 for
// one and 65535 for the other.
TEST_F(ThunkAdapter, TranslateCountsDifferInSign) {
    const std::uint32_t ref = side.reference_for(native);
    const std::uint32_t src = side.put({9, 9, 9});
    const std::uint32_t dst = side.put({0, 0, 0});
    const std::uint32_t rp = side.put({0});
    struct Case {
        int position;
        std::uint16_t count;
        std::int64_t widened;
    };
    const Case cases[] = {
        {kavrin::kThunkCmTranslateColors, 0xFFFF, -1},
        {kavrin::kThunkCmTranslateColors, 0x8000, -32768},
        {kavrin::kThunkCmTranslateColors, 0x7FFF, 32767},
        {kavrin::kThunkPreviewTranslateColors, 0xFFFF, 65535},
        {kavrin::kThunkPreviewTranslateColors, 0x8000, 32768},
    };
    for (const Case& c : cases) {
        Frame f;
        // The count takes two bytes, so the source pointer starts at byte 6. The frame is packed,
        // and a reader that assumed 4-byte alignment would pick up wrong pointers from here on.
        f.u32(ref).u16(c.count).u32(src).u32(dst).u32(0xDEADBEEFu).u32(rp);
        call(c.position, f);
        const std::vector<std::int64_t> expected = {arg(native), c.widened,    flat(src),
                                                    flat(dst),   0xDEADBEEFLL, flat(rp)};
        EXPECT_EQ(rec.args, expected) << c.position << " count " << c.count;
    }
}

// The number is an in-out parameter: the 16-bit value is sign-extended for the entry point, and
// the low 16 bits of what the entry point leaves are stored back.
TEST_F(ThunkAdapter, ResourceNumbersRoundTripAsSigned16) {
    const std::uint32_t ref = side.reference_for(native);
    const std::uint32_t bytes = side.put({'x'});
    struct Case {
        std::int16_t before;
        std::optional<std::int32_t> written;
        std::uint16_t after;
    };
    const Case cases[] = {
        {0, -1, 0xFFFF},         // no further resource reaches the caller as -1
        {-2, 300, 300},          // a negative number arrives sign-extended
        {12, std::nullopt, 12},  // not written: stored back unchanged
        {5, 0x12345, 0x2345},    // only the low 16 bits go back
    };
    for (int position : {kavrin::kThunkCmSetResource, kavrin::kThunkHalftoneSetResource}) {
        for (const Case& c : cases) {
            const std::uint32_t number = side.put_s16(c.before);
            rec.resourceOut = c.written;
            // Cleared for each case, so that a number seen in the previous round cannot satisfy
            // the check.
            rec.resourceIn.reset();
            call(position, Frame{}.u32(ref).u32(bytes).u32(number));
            EXPECT_EQ(rec.resourceIn, c.before);
            EXPECT_EQ(side.u16_at(number), c.after);
            EXPECT_EQ(rec.args[1], flat(bytes));
            EXPECT_NE(rec.args[2], flat(number)) << "a 32-bit temporary is passed";
        }
        // With a null pointer there is nothing to read or store back, and the entry point must see
        // null and not the address of a temporary.
        call(position, Frame{}.u32(ref).u32(bytes).u32(0));
        EXPECT_EQ(rec.args[2], 0) << "null out-parameter stays null";
    }
}

// Packs words low byte first, as the 16-bit records hold them: 0xFFCE, which is -50 as a signed
// word, becomes CE FF.
std::vector<std::uint8_t> le16s(std::initializer_list<std::uint16_t> values) {
    std::vector<std::uint8_t> out;
    for (std::uint16_t v : values) {
        out.push_back(static_cast<std::uint8_t>(v));
        out.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return out;
}

void append32(std::vector<std::uint8_t>& out, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

TEST_F(ThunkAdapter, PreviewNewWidensRecordsAndReturnsReference) {
    // Twelve words and three far pointers, 24 + 12 = 36 bytes. The words include both 16-bit
    // limits, and 0xFFF6 stands for -10, so a field read from the wrong place or without its sign
    // gives a visible difference.
    std::vector<std::uint8_t> settings =
        le16s({0, 0xFFCE, 50, 0x8000, 0x7FFF, 0xFFFF, 1, 2, 3, 4, 5, 0xFFF6});
    append32(settings, 0x11112222u);
    append32(settings, 0);
    append32(settings, 0xFFFFFFFFu);
    ASSERT_EQ(settings.size(), 36u);
    std::vector<std::uint8_t> options = le16s({0xFFFD});
    append32(options, 0xABCD0123u);
    const std::uint32_t s = side.put(settings), o = side.put(options);
    const std::uint32_t p1 = side.put({1}), p4 = side.put({4});
    // A recognisable start value, so that the reference written later cannot be confused with what
    // was there before.
    const std::uint32_t out = side.put_u32(0xCAFEF00Du);

    rec.objectOut = native;
    Frame f;
    f.u32(s).u32(p1).u32(0).u32(0).u32(o).u32(p4).u16(0xFFFF).u32(out);
    // Six pointers, one word and one pointer: 24 + 2 + 4 = 30 bytes, with the out-parameter at
    // byte 26.
    ASSERT_EQ(f.bytes.size(), 30u);
    EXPECT_EQ(call(kavrin::kThunkPreviewNew, f), 0u);

    ASSERT_TRUE(rec.settings);
    const ColorSettings& cs = *rec.settings;
    // Listed in the order of the words above, so the index in a failure message names the field
    // that went wrong.
    const std::int32_t fields[12] = {cs.adjustMode,    cs.brightness,  cs.contrast,
                                     cs.saturation,    cs.redShift,    cs.greenShift,
                                     cs.blueShift,     cs.tableNumber, cs.tableVariant,
                                     cs.classOverride, cs.colorClass,  cs.grayOption};
    const std::int32_t expected[12] = {0, -50, 50, -32768, 32767, -1, 1, 2, 3, 4, 5, -10};
    for (int i = 0; i < 12; ++i) EXPECT_EQ(fields[i], expected[i]) << "field " << i;
    // Pointers inside a record arrive as plain numbers. 0x11112222 is not turned into an address
    // in the segment, and 0xFFFFFFFF is not sign-extended where pointers are wider than 32 bits.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(cs.linkPointer1), 0x11112222u);
    EXPECT_EQ(cs.linkPointer2, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(cs.linkPointer3), 0xFFFFFFFFu);
    ASSERT_TRUE(rec.options);
    EXPECT_EQ(rec.options->sharpenMode, -3);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rec.options->optionPointer), 0xABCD0123u);

    EXPECT_EQ(rec.args[1], flat(p1));
    EXPECT_EQ(rec.args[2], 0);
    EXPECT_EQ(rec.args[5], flat(p4));
    EXPECT_EQ(rec.args[6], -1) << "pixelType is sign-extended";
    EXPECT_EQ(side.native_for(side.u32_at(out)), native);
    EXPECT_GT(side.u32_at(out), 0xFFFFu);
    EXPECT_EQ(side.mapCalls, 5)
        << "two records, p1, p4 and the out-parameter; pointers inside records stay unmapped";
}

// A failing entry point that writes nothing must leave the caller's variable as it was. Writing
// null is another matter: it stores 0, without asking the mapper for a reference.
TEST_F(ThunkAdapter, UnwrittenObjectOutParameterStaysUntouched) {
    const std::uint32_t out = side.put_u32(0xCAFEF00Du);
    rec.result = RC_BAD_FORMAT;
    Frame f;
    f.u32(0).u32(0).u32(0).u32(0).u32(0).u32(0).u16(0).u32(out);
    EXPECT_EQ(call(kavrin::kThunkPreviewNew, f), RC_BAD_FORMAT);
    EXPECT_EQ(side.u32_at(out), 0xCAFEF00Du);
    EXPECT_EQ(side.toReferenceCalls, 0);
    // An entry point that does write null leaves 0 behind.
    rec.objectOut = nullptr;
    call(kavrin::kThunkPreviewNew, f);
    EXPECT_EQ(side.u32_at(out), 0u);
    EXPECT_EQ(side.toReferenceCalls, 0);
}

// Ten words and a far pointer, 24 bytes; HalftoneNew and CmNew share this record, and
// expect_params() holds the matching values.
std::vector<std::uint8_t> params16() {
    std::vector<std::uint8_t> p = le16s({2, 0xFFFF, 3, 1, 720, 0x8000, 7, 2, 0x7FFF, 0xFFFF});
    append32(p, 0x00C0FFEEu);
    return p;
}

// Goes with params16(). The word 0xFFFF occurs twice there and must widen in two ways, to -1 for
// the variant and to 65535 for the line width.
void expect_params(const HalftoneParams& h) {
    EXPECT_EQ(h.kind, 2);
    EXPECT_EQ(h.variant, -1);
    EXPECT_EQ(h.pixelFormat, 3);
    EXPECT_EQ(h.colorMode, 1);
    EXPECT_EQ(h.xResolution, 720);
    EXPECT_EQ(h.yResolution, -32768);
    EXPECT_EQ(h.unused6, 7);
    EXPECT_EQ(h.inputRatio, 2);
    EXPECT_EQ(h.unused8, 32767);
    EXPECT_EQ(h.lineWidth, 65535u) << "lineWidth is zero-extended";
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(h.extraPointer), 0x00C0FFEEu);
}

TEST_F(ThunkAdapter, HalftoneNewWidening) {
    const std::uint32_t params = side.put(params16());
    const std::uint32_t p1 = side.put({1});
    int lutStandIn = 0;
    // The third argument is an object reference, so it is looked up in the handle table, unlike
    // the far pointers around it, which address the segment.
    const std::uint32_t lutRef = side.reference_for(&lutStandIn);
    const std::uint32_t first = side.put_s16(0x1234);
    const std::uint32_t out = side.put_u32(0);
    rec.resourceOut = 300;
    rec.objectOut = native;
    Frame f;
    f.u32(params).u32(p1).u32(lutRef).u32(0).u32(first).u32(out);
    EXPECT_EQ(call(kavrin::kThunkHalftoneNew, f), 0u);
    ASSERT_TRUE(rec.params);
    expect_params(*rec.params);
    EXPECT_EQ(rec.args[1], flat(p1));
    EXPECT_EQ(rec.args[2], arg(&lutStandIn));
    EXPECT_EQ(rec.args[3], 0) << "null reserved stays null";
    EXPECT_EQ(rec.resourceIn, 0x1234);
    EXPECT_EQ(side.u16_at(first), 300);
    EXPECT_EQ(side.native_for(side.u32_at(out)), native);

    // With every pointer null there is no record to widen and no variable to store to, and the
    // call must still reach the entry point.
    call(kavrin::kThunkHalftoneNew, Frame{}.u32(0).u32(0).u32(0).u32(0).u32(0).u32(0));
    EXPECT_EQ(rec.args, (std::vector<std::int64_t>(6, 0))) << "null record pointer stays null";
}

TEST_F(ThunkAdapter, CmNewWidening) {
    std::vector<std::uint8_t> settings = le16s({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 0xFFCE});
    // Gives the pointer fields 0x10000, 0x20000 and 0x30000, so a mix-up of their order would be
    // seen in the third one.
    for (int i = 0; i < 3; ++i) append32(settings, 0x10000u * static_cast<std::uint32_t>(i + 1));
    const std::uint32_t s = side.put(settings), h = side.put(params16());
    const std::uint32_t p3 = side.put({3}), reserved = side.put({0});
    const std::uint32_t first = side.put_s16(77);
    const std::uint32_t out = side.put_u32(0);
    // The entry point writes 0 over 77. Zero is a number like any other and must be stored back,
    // not taken for "nothing written".
    rec.resourceOut = 0;
    rec.objectOut = native;
    Frame f;
    f.u32(s).u32(0).u32(0).u32(p3).u32(h).u32(0).u32(reserved).u32(first).u32(out);
    ASSERT_EQ(f.bytes.size(), 36u);
    call(kavrin::kThunkCmNew, f);
    ASSERT_TRUE(rec.settings && rec.params);
    EXPECT_EQ(rec.settings->adjustMode, 1);
    EXPECT_EQ(rec.settings->colorClass, 11);
    EXPECT_EQ(rec.settings->grayOption, -50);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(rec.settings->linkPointer3), 0x30000u);
    expect_params(*rec.params);
    EXPECT_EQ(rec.args[3], flat(p3));
    EXPECT_EQ(rec.args[6], flat(reserved));
    EXPECT_EQ(rec.resourceIn, 77);
    EXPECT_EQ(side.u16_at(first), 0);
    EXPECT_EQ(side.native_for(side.u32_at(out)), native);
}

}  // namespace
