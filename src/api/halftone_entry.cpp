// Entry points of the halftone family and their dispatch by kind: kind 2 is
// served by engine A, every other kind by engine B.  After creation the kind
// is read from the copy of HalftoneParams at the start of the object, never
// from the caller's current record.
#include <cstring>

#include "api/record_copy.h"
#include "halftone_a/engine_a.h"
#include "halftone_b/engine_b.h"

using namespace kavrin;

namespace {

constexpr int32_t kEngineAKind = 2;

bool served_by_engine_a(const HalftoneObject* object) {
    HalftoneParams head;
    std::memcpy(&head, object, sizeof head);
    return head.kind == kEngineAKind;
}

}  // namespace

extern "C" {

ResultCode HalftoneNewThk(const HalftoneParams* params, void* p1, CmLut* lut, void* reserved,
                          int32_t* firstResource, HalftoneObject** object) {
    // Without a record there is no kind to dispatch by; engine B, which
    // serves every kind but 2, names the code for missing params.
    if (params == nullptr) return RC_BAD_PARAMETER;
    const HalftoneParams copy = copy_params(*params, p1);
    if (copy.kind == kEngineAKind) return engine_a_create(copy, lut, reserved, firstResource, object);
    const HalftoneParams privateCopy = copy;
    return engine_b_create(privateCopy, lut, reserved, firstResource, object);
}

ResultCode HalftoneSetResourceThk(HalftoneObject* object, const uint8_t* resource,
                                  int32_t* nextResource) {
    return HalftoneSetResourceSizedThk(object, resource, kUnbounded, nextResource);
}

ResultCode HalftoneSetResourceSizedThk(HalftoneObject* object, const uint8_t* resource,
                                       size_t size, int32_t* nextResource) {
    if (object == nullptr) return RC_FAILED;
    const ByteSpan bytes{resource, size};
    return served_by_engine_a(object) ? engine_a_set_resource(object, bytes, nextResource)
                                      : engine_b_set_resource(object, bytes, nextResource);
}

ResultCode HalftoneThk(HalftoneObject* object, const uint8_t* src, uint8_t* planes,
                       uint32_t planeStride, int32_t bitOffset, uint32_t count, uint32_t start,
                       uint32_t argument8, uint32_t line, int32_t argument10, void* argument11) {
    if (object == nullptr) return RC_FAILED;
    const BandArgs band{src,   planes,    planeStride, bitOffset,  count,
                        start, argument8, line,        argument10, argument11};
    return served_by_engine_a(object) ? engine_a_band(object, band) : engine_b_band(object, band);
}

ResultCode HalftoneDeleteThk(HalftoneObject* object) {
    if (object == nullptr) return RC_FAILED;
    return served_by_engine_a(object) ? engine_a_delete(object) : engine_b_delete(object);
}

}  // extern "C"
