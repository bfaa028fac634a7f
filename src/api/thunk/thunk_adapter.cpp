// Widening of 16-bit argument frames into calls of the entry points.
#include "api/thunk/thunk_adapter.h"

namespace kavrin {

namespace {

// Turns a packed little-endian 16-bit argument frame into a native call and carries the results
// back. thunk_call checks the frame against this table, then builds one Marshal, which reads
// arguments in sequence, maps far pointers and holds the widened records for the length of the
// call. dispatch reads every argument of the chosen position before calling its entry. Results
// must go back in a fixed order: object references in dispatch, then the resource number in
// finish, and the mapped pointers are released last.
constexpr std::size_t kFrameBytes[kThunkPositions] = {4, 32, 12, 24, 4, 22, 4, 12, 36, 22, 4, 30};

// Twelve 2-byte numbers and three 4-byte far pointers: 24 + 12 = 36.
constexpr std::size_t kSettingsBytes16 = 36;
constexpr std::size_t kOptionsBytes16 = 6;
// Nine signed numbers, lineWidth and one far pointer: 18 + 2 + 4 = 24.
constexpr std::size_t kParamsBytes16 = 24;

// The 16-bit fields of the records, in their order.
constexpr std::int32_t ColorSettings::*kSettingsFields[12] = {
    &ColorSettings::adjustMode,    &ColorSettings::brightness,  &ColorSettings::contrast,
    &ColorSettings::saturation,    &ColorSettings::redShift,    &ColorSettings::greenShift,
    &ColorSettings::blueShift,     &ColorSettings::tableNumber, &ColorSettings::tableVariant,
    &ColorSettings::classOverride, &ColorSettings::colorClass,  &ColorSettings::grayOption,
};
// The index gives the byte offset (2 * i), so the order here is the 16-bit layout. lineWidth is
// absent because it is unsigned and params() reads it separately at offset 18.
constexpr std::int32_t HalftoneParams::*kParamsFields[9] = {
    &HalftoneParams::kind,      &HalftoneParams::variant,     &HalftoneParams::pixelFormat,
    &HalftoneParams::colorMode, &HalftoneParams::xResolution, &HalftoneParams::yResolution,
    &HalftoneParams::unused6,   &HalftoneParams::inputRatio,  &HalftoneParams::unused8,
};

// A far pointer copied into a record: kept as its value, never dereferenced.
void* far_value(std::uint32_t farPointer) {
    // Going through uintptr_t zero-extends the value where pointers are wider than 32 bits.
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(farPointer));
}

// Writing byte by byte keeps the result little-endian on any host and needs no alignment of the
// target: 0x1234 is stored as 34 12.
void store_le16(void* at, std::uint16_t v) {
    auto* b = static_cast<std::uint8_t*>(at);
    b[0] = static_cast<std::uint8_t>(v);
    b[1] = static_cast<std::uint8_t>(v >> 8);
}

void store_le32(void* at, std::uint32_t v) {
    auto* b = static_cast<std::uint8_t*>(at);
    for (int i = 0; i < 4; ++i) b[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Sequential reader over a frame whose length has been checked.
struct FrameReader {
    // The reads have no bounds check of their own. They rely on thunk_call having verified the
    // frame length, and on each case of dispatch consuming no more than the size listed for its
    // position.
    ByteSpan frame;
    std::size_t pos = 0;

    std::uint32_t u32() {
        const std::uint32_t v = frame.le_u32(pos);
        pos += 4;
        return v;
    }
    std::uint16_t u16() {
        const std::uint16_t v = frame.le_u16(pos);
        pos += 2;
        return v;
    }
    // The cast to int16_t makes the sign spread: 0xFFFF becomes -1, where u16() alone would give
    // 65535.
    std::int32_t s16() { return static_cast<std::int16_t>(u16()); }
};

// One call's conversions: arguments in, results back out.
class Marshal {
public:
    // The mapper is held by reference and the frame is not copied, so both must outlive the
    // Marshal.
    Marshal(const ThunkPointerMapper& mapper, ByteSpan frame) : mapper_(mapper), in_{frame} {}

    // Far pointer argument, mapped to a flat pointer.
    void* pointer() {
        // The four bytes are consumed even when the pointer is null, so the arguments after it are
        // still read from their right places.
        const std::uint32_t far = in_.u32();
        return far == 0 ? nullptr : mapper_.map(mapper_.context, far);
    }
    const std::uint8_t* bytes_in() { return static_cast<const std::uint8_t*>(pointer()); }
    std::uint8_t* bytes_out() { return static_cast<std::uint8_t*>(pointer()); }

    // T is not checked against the reference. The caller must name the type that the entry point
    // declares for this argument.
    template <typename T>
    T* object() {
        return static_cast<T*>(from_reference(in_.u32()));
    }

    std::uint32_t u32() { return in_.u32(); }
    std::uint32_t zext16() { return in_.u16(); }
    std::int32_t sext16() { return in_.s16(); }

    // The result points into this Marshal and stays valid as long as it does. A null far pointer
    // gives a null record, which leaves the decision about a missing record to the entry point.
    const ColorSettings* settings() {
        const ByteSpan r = record(kSettingsBytes16);
        if (r.data == nullptr) return nullptr;
        // Field i lies at offset 2 * i, so tableNumber, at index 7, is read from bytes 14 and 15.
        for (std::size_t i = 0; i < 12; ++i) settings_.*kSettingsFields[i] = r.le_s16(2 * i);
        settings_.linkPointer1 = far_value(r.le_u32(24));
        settings_.linkPointer2 = far_value(r.le_u32(28));
        settings_.linkPointer3 = far_value(r.le_u32(32));
        return &settings_;
    }

    const PreviewOptions* options() {
        const ByteSpan r = record(kOptionsBytes16);
        if (r.data == nullptr) return nullptr;
        options_.sharpenMode = r.le_s16(0);
        options_.optionPointer = far_value(r.le_u32(2));
        return &options_;
    }

    const HalftoneParams* params() {
        const ByteSpan r = record(kParamsBytes16);
        if (r.data == nullptr) return nullptr;
        for (std::size_t i = 0; i < 9; ++i) params_.*kParamsFields[i] = r.le_s16(2 * i);
        // Read unsigned, unlike the nine fields before it: 0xFFFF stays 65535 instead of becoming
        // -1.
        params_.lineWidth = r.le_u16(18);
        params_.extraPointer = far_value(r.le_u32(20));
        return &params_;
    }

    // A far pointer to the caller's signed 16-bit resource number.
    std::int32_t* resource_number() {
        // The mapped address is kept for finish(), which writes the number back through it. There
        // is one slot, so a call can have one resource number at most.
        resourceAt_ = pointer();
        if (resourceAt_ == nullptr) return nullptr;
        const ByteSpan v{static_cast<const std::uint8_t*>(resourceAt_), 2};
        resourceNumber_ = v.le_s16(0);
        return &resourceNumber_;
    }

    // Null is answered here as 0 and does not reach the mapper.
    std::uint32_t reference_of(void* native) const {
        return native == nullptr ? 0 : mapper_.toReference(mapper_.context, native);
    }

    // Stores the resource number back to the 16-bit side, then releases all
    // mapped pointers.
    void finish() {
        // This runs whatever result the entry point gave; if it left the number alone, the same
        // value is written back. Only the low 16 bits survive, so 70000 would be stored as 4464.
        if (resourceAt_ != nullptr)
            store_le16(resourceAt_, static_cast<std::uint16_t>(resourceNumber_));
        mapper_.unmapAll(mapper_.context);
    }

private:
    void* from_reference(std::uint32_t ref) const {
        return ref == 0 ? nullptr : mapper_.fromReference(mapper_.context, ref);
    }

    // A null far pointer yields a span with null data, which the record readers test before they
    // read any field.
    ByteSpan record(std::size_t bytes16) {
        return ByteSpan{static_cast<const std::uint8_t*>(pointer()), bytes16};
    }

    const ThunkPointerMapper& mapper_;
    FrameReader in_;
    ColorSettings settings_{};
    PreviewOptions options_{};
    HalftoneParams params_{};
    void* resourceAt_ = nullptr;
    std::int32_t resourceNumber_ = 0;
};

// An object out-parameter: the caller's far pointer to a 32-bit reference
// variable, and the native temporary passed in its place.  The temporary
// starts as a marker so that a variable the entry point did not write stays
// untouched on the 16-bit side.
template <typename T>
class ObjectOut {
public:
    // The marker is the address of this object's own at_ member, a value that no separate object
    // created by the entry point can have.
    explicit ObjectOut(void* at) : at_(at), value_(marker()) {}
    // A null out-parameter is passed on as null rather than hidden behind the temporary, so the
    // entry point sees what the caller gave.
    T** arg() { return at_ == nullptr ? nullptr : &value_; }
    // Must run before the mapped pointers are released.
    void store_back(const Marshal& m) const {
        // A null written by the entry point differs from the marker and is stored as reference 0;
        // an unwritten temporary still equals the marker and is skipped.
        if (at_ != nullptr && value_ != marker()) store_le32(at_, m.reference_of(value_));
    }

private:
    // The value depends on where this object lives, so a copy would compute a different marker and
    // take an unwritten temporary for a written one.
    T* marker() const { return reinterpret_cast<T*>(const_cast<void**>(&at_)); }
    void* at_;
    T* value_;
};

// Asked before any argument is read, so a missing entry is refused while nothing has been mapped
// yet.
bool has_entry(const ThunkEntryTable& t, int position) {
    switch (position) {
        case kThunkHalftoneDelete:
            return t.halftoneDelete != nullptr;
        case kThunkHalftone:
            return t.halftone != nullptr;
        case kThunkHalftoneSetResource:
            return t.halftoneSetResource != nullptr;
        case kThunkHalftoneNew:
            return t.halftoneNew != nullptr;
        case kThunkCmGetLut:
            return t.cmGetLut != nullptr;
        case kThunkCmTranslateColors:
            return t.cmTranslateColors != nullptr;
        case kThunkCmDelete:
            return t.cmDelete != nullptr;
        case kThunkCmSetResource:
            return t.cmSetResource != nullptr;
        case kThunkCmNew:
            return t.cmNew != nullptr;
        case kThunkPreviewTranslateColors:
            return t.previewTranslateColors != nullptr;
        case kThunkPreviewDelete:
            return t.previewDelete != nullptr;
        case kThunkPreviewNew:
            return t.previewNew != nullptr;
        default:
            return false;
    }
}

// Arguments are read into named locals first: their order in the frame is
// the declaration order, which a function call's argument evaluation order
// would not guarantee.
std::uint32_t dispatch(const ThunkEntryTable& t, Marshal& m, int position) {
    // The cases have no null checks for table entries, because has_entry has already passed for
    // this position.
    switch (position) {
        case kThunkHalftoneDelete: {
            auto* object = m.object<HalftoneObject>();
            return t.halftoneDelete(object);
        }
        case kThunkHalftone: {
            auto* object = m.object<HalftoneObject>();
            const std::uint8_t* src = m.bytes_in();
            std::uint8_t* planes = m.bytes_out();
            const std::uint32_t planeStride = m.u32();
            const std::int32_t bitOffset = m.sext16();
            const std::uint32_t count = m.zext16();
            const std::uint32_t start = m.zext16();
            const std::uint32_t argument8 = m.zext16();
            const std::uint32_t line = m.zext16();
            const std::int32_t argument10 = m.sext16();
            void* argument11 = m.pointer();
            return t.halftone(object, src, planes, planeStride, bitOffset, count, start, argument8,
                              line, argument10, argument11);
        }
        case kThunkHalftoneSetResource: {
            auto* object = m.object<HalftoneObject>();
            const std::uint8_t* resource = m.bytes_in();
            std::int32_t* next = m.resource_number();
            return t.halftoneSetResource(object, resource, next);
        }
        case kThunkHalftoneNew: {
            const HalftoneParams* params = m.params();
            void* p1 = m.pointer();
            auto* lut = m.object<CmLut>();
            void* reserved = m.pointer();
            std::int32_t* first = m.resource_number();
            ObjectOut<HalftoneObject> out(m.pointer());
            const ResultCode rc = t.halftoneNew(params, p1, lut, reserved, first, out.arg());
            // Done whatever rc is: what counts is whether the entry point wrote the variable, not
            // whether it succeeded.
            out.store_back(m);
            return rc;
        }
        case kThunkCmGetLut: {
            auto* object = m.object<CmObject>();
            return m.reference_of(t.cmGetLut(object));
        }
        case kThunkCmTranslateColors: {
            auto* object = m.object<CmObject>();
            // This count is signed while the preview count below is unsigned: the frame value
            // 0xFFFF arrives here as -1 and there as 65535.
            const std::int32_t count = m.sext16();
            const std::uint8_t* src = m.bytes_in();
            std::uint8_t* dst = m.bytes_out();
            const std::uint32_t reserved = m.u32();
            void* reservedPointer = m.pointer();
            return t.cmTranslateColors(object, count, src, dst, reserved, reservedPointer);
        }
        case kThunkCmDelete: {
            auto* object = m.object<CmObject>();
            return t.cmDelete(object);
        }
        case kThunkCmSetResource: {
            auto* object = m.object<CmObject>();
            const std::uint8_t* resource = m.bytes_in();
            std::int32_t* next = m.resource_number();
            return t.cmSetResource(object, resource, next);
        }
        case kThunkCmNew: {
            const ColorSettings* settings = m.settings();
            void* p1 = m.pointer();
            void* p2 = m.pointer();
            void* p3 = m.pointer();
            const HalftoneParams* params = m.params();
            void* p4 = m.pointer();
            void* reserved = m.pointer();
            std::int32_t* first = m.resource_number();
            ObjectOut<CmObject> out(m.pointer());
            const ResultCode rc =
                t.cmNew(settings, p1, p2, p3, params, p4, reserved, first, out.arg());
            out.store_back(m);
            return rc;
        }
        case kThunkPreviewTranslateColors: {
            auto* object = m.object<PreviewObject>();
            const std::uint32_t count = m.zext16();
            const std::uint8_t* src = m.bytes_in();
            std::uint8_t* dst = m.bytes_out();
            const std::uint32_t reserved = m.u32();
            void* reservedPointer = m.pointer();
            return t.previewTranslateColors(object, count, src, dst, reserved, reservedPointer);
        }
        case kThunkPreviewDelete: {
            auto* object = m.object<PreviewObject>();
            return t.previewDelete(object);
        }
        // Position 11 is the one value that gets here, since has_entry turns down every number
        // outside 0 to 11.
        default: {  // kThunkPreviewNew
            const ColorSettings* settings = m.settings();
            void* p1 = m.pointer();
            void* p2 = m.pointer();
            void* p3 = m.pointer();
            const PreviewOptions* options = m.options();
            void* p4 = m.pointer();
            const std::int32_t pixelType = m.sext16();
            ObjectOut<PreviewObject> out(m.pointer());
            const ResultCode rc =
                t.previewNew(settings, p1, p2, p3, options, p4, pixelType, out.arg());
            out.store_back(m);
            return rc;
        }
    }
}

}  // namespace

std::size_t thunk_frame_bytes(int position) {
    // The range test comes before the index, so a negative or too large position never touches the
    // table.
    return position >= 0 && position < kThunkPositions ? kFrameBytes[position] : 0;
}

uint32_t thunk_call(const ThunkEntryTable& table, const ThunkPointerMapper& mapper, int position,
                    ByteSpan frame) {
    const std::size_t bytes = thunk_frame_bytes(position);
    // The zero test is needed because a frame with data always holds zero bytes, so has() alone
    // would let an unknown position through. has() also refuses a frame with null data.
    if (bytes == 0 || !frame.has(0, bytes) || !has_entry(table, position)) return RC_FAILED;
    // The span is cut to the exact argument size, which leaves extra bytes of a longer frame out
    // of the reader's view.
    Marshal m(mapper, ByteSpan{frame.data, bytes});
    const std::uint32_t result = dispatch(table, m, position);
    // Must follow dispatch, which still writes object references through mapped pointers.
    m.finish();
    // The CmLut reference is the one 32-bit answer; results are 16-bit.
    return position == kThunkCmGetLut ? result : (result & 0xFFFFu);
}

}  // namespace kavrin
