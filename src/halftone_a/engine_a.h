// Halftone engine A (kind 2): dithered 25-point conversion and threshold
// halftone functions.
//
// Result codes beyond the protocol's own (512 nothing awaited or no such
// halftone type, 768 no entry for the key before END):
//   create  256: an argument missing; a CmLut without 4-byte grid data (its
//                grid is then left as it was), or one whose grid is no cube
//                of at most 32 points once re-gridding has had its go; any
//                memory failure.
//   set     256: no nextResource; the object already failed; a matrix number
//                outside 300..399; a memory failure; a full block registry.
//           A resource the object cannot read safely - a header text that
//           ends before its entry is read, a field over 255 characters, a
//           matrix with a zero size or fewer cells than width x height - is
//           refused (768 for the header, 256 for a matrix) without touching
//           the object, which still waits for that resource.  Every other
//           failure releases all tables and leaves the object fit only for
//           delete.
//   band   256: an incomplete or failed object; bitOffset outside 0..7; no
//                src or planes; no screen matrix, no thinning matrix for
//                types 3 and 5, no conversion matrix where the input is
//                converted; more converted pixels than the line buffer holds;
//                a lock failure.
//   delete 256 (a table block refused to unlock or release; the object is
//                kept), 259 / 260 for the object's own block.
#pragma once

#include <cstdint>

#include "halftone/band_args.h"
#include "base/byte_span.h"
#include "kavrin32.h"

namespace kavrin {

ResultCode engine_a_create(const HalftoneParams& params, CmLut* lut, void* reserved,
                           std::int32_t* firstResource, HalftoneObject** out);
ResultCode engine_a_set_resource(HalftoneObject* object, ByteSpan resource,
                                 std::int32_t* nextResource);
ResultCode engine_a_band(HalftoneObject* object, const BandArgs& band);
ResultCode engine_a_delete(HalftoneObject* object);

}  // namespace kavrin
