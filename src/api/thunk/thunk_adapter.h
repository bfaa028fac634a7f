// The 16-bit calling boundary as a portable adapter.
//
// The 16-bit driver module calls the twelve entry points by position, with
// its arguments packed in a frame of 16-bit-world values.  thunk_call widens
// that frame into the 32-bit call and narrows the results on the way back,
// the work the platform's flat-thunk stubs do.  It works on any table of
// entry points, so it can be exercised with fakes; real_entry_table() gives
// the module's own.
//
// Frame layout: the arguments of the entry point in declaration order,
// little-endian, packed, with no padding:
//   - object references (PreviewObject, CmObject, CmLut, HalftoneObject):
//     4 bytes, the caller's 32-bit reference;
//   - planeStride and the uint32 `reserved` values: 4 bytes, unchanged;
//   - every other pointer, including the `pointer reserved` arguments and
//     the out-parameters: 4 bytes, a 16:16 far pointer (0 = null);
//   - counts and small numbers: 2 bytes, sign- or zero-extended as the
//     16-bit declaration says (pixelType, bitOffset, argument 10 and the Cm
//     count signed; the Preview count and count, start, argument 8 and line
//     of HalftoneThk unsigned).
// Frame sizes by position: 4, 32, 12, 24, 4, 22, 4, 12, 36, 22, 4, 30 bytes.
//
// Records are reached through far pointers and widened into 32-bit copies:
//   ColorSettings  36 bytes: twelve int16 (sign-extended), three far pointers;
//   PreviewOptions  6 bytes: one int16, one far pointer;
//   HalftoneParams 24 bytes: nine int16 (sign-extended), one uint16
//                  (lineWidth, zero-extended), one far pointer.
// A far pointer inside a record is kept as its 32-bit value widened to a
// pointer-sized integer and never mapped: the entry points replace those
// fields with the separately passed pointers.
//
// firstResource / nextResource point at a signed 16-bit variable: its value
// is widened into a 32-bit temporary whose address is passed, and the low
// 16 bits are stored back after the call.  Object out-parameters point at a
// 32-bit variable: a native temporary is passed, and if the entry point
// wrote it, the reference of what it wrote is stored back (null as 0).
//
// The result is the low 16 bits of the ResultCode; CmGetLutThk answers the
// 32-bit reference of the CmLut it returns.  An unknown position, a frame
// shorter than the position's size or a missing table entry gives RC_FAILED
// without calling anything or mapping any pointer; bytes past the
// position's size are ignored.
#pragma once

#include <cstddef>
#include <cstdint>

#include "base/byte_span.h"
#include "kavrin32.h"

namespace kavrin {

// The entry points, in the order of their thunk positions 0..11.
struct ThunkEntryTable {
    ResultCode (*halftoneDelete)(HalftoneObject* object);  // 0
    ResultCode (*halftone)(HalftoneObject* object, const uint8_t* src, uint8_t* planes,
                           uint32_t planeStride, int32_t bitOffset, uint32_t count, uint32_t start,
                           uint32_t argument8, uint32_t line, int32_t argument10,
                           void* argument11);  // 1
    ResultCode (*halftoneSetResource)(HalftoneObject* object, const uint8_t* resource,
                                      int32_t* nextResource);  // 2
    ResultCode (*halftoneNew)(const HalftoneParams* params, void* p1, CmLut* lut, void* reserved,
                              int32_t* firstResource, HalftoneObject** object);  // 3
    CmLut* (*cmGetLut)(CmObject* object);                                        // 4
    ResultCode (*cmTranslateColors)(CmObject* object, int32_t count, const uint8_t* src,
                                    uint8_t* dst, uint32_t reserved,
                                    void* reservedPointer);  // 5
    ResultCode (*cmDelete)(CmObject* object);                // 6
    ResultCode (*cmSetResource)(CmObject* object, const uint8_t* resource,
                                int32_t* nextResource);  // 7
    ResultCode (*cmNew)(const ColorSettings* settings, void* p1, void* p2, void* p3,
                        const HalftoneParams* params, void* p4, void* reserved,
                        int32_t* firstResource, CmObject** object);  // 8
    ResultCode (*previewTranslateColors)(PreviewObject* object, uint32_t count, const uint8_t* src,
                                         uint8_t* dst, uint32_t reserved,
                                         void* reservedPointer);  // 9
    ResultCode (*previewDelete)(PreviewObject* object);           // 10
    ResultCode (*previewNew)(const ColorSettings* settings, void* p1, void* p2, void* p3,
                             const PreviewOptions* options, void* p4, int32_t pixelType,
                             PreviewObject** object);  // 11
};

enum ThunkPosition : int {
    kThunkHalftoneDelete = 0,
    kThunkHalftone = 1,
    kThunkHalftoneSetResource = 2,
    kThunkHalftoneNew = 3,
    kThunkCmGetLut = 4,
    kThunkCmTranslateColors = 5,
    kThunkCmDelete = 6,
    kThunkCmSetResource = 7,
    kThunkCmNew = 8,
    kThunkPreviewTranslateColors = 9,
    kThunkPreviewDelete = 10,
    kThunkPreviewNew = 11,
};

inline constexpr int kThunkPositions = 12;

// Bytes of 16-bit arguments at a position; 0 for an unknown position.
std::size_t thunk_frame_bytes(int position);

// Our stand-in for the platform's pointer mapping.
//
// map turns a 16:16 far pointer into a flat pointer valid until unmapAll,
// which is called once after every entry point call (whether or not anything
// was mapped) and not at all for a refused frame.  map is never called for a
// null far pointer: null stays null.
//
// Object references: the 16-bit caller keeps each object as a 32-bit value.
// On a 32-bit host that value is the pointer itself; on a 64-bit host a
// pointer does not fit, so the mapper translates between the two with
// toReference / fromReference (for example through a handle table it owns).
// Reference 0 is null both ways and never reaches these two functions.
struct ThunkPointerMapper {
    void* context;
    void* (*map)(void* context, uint32_t farPointer);
    void (*unmapAll)(void* context);
    uint32_t (*toReference)(void* context, void* native);
    void* (*fromReference)(void* context, uint32_t reference);
};

// Performs the call at position with the given 16-bit argument frame and
// returns what the 16-bit caller receives.
uint32_t thunk_call(const ThunkEntryTable& table, const ThunkPointerMapper& mapper, int position,
                    ByteSpan frame);

// The module's real entry points (defined only in the full library).
const ThunkEntryTable& real_entry_table();

}  // namespace kavrin
