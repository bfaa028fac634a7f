// Entry points of the colour-matching family.
#include "colormatch/cm_object.h"
#include "api/record_copy.h"

using namespace kavrin;

extern "C" {

ResultCode CmNewThk(const ColorSettings* settings, void* p1, void* p2, void* p3,
                    const HalftoneParams* params, void* p4, void* reserved,
                    int32_t* firstResource, CmObject** object) {
    // The test must precede the copies below, which dereference settings and params. The link
    // pointers and reserved are not tested, so null is accepted for them here.
    if (settings == nullptr || params == nullptr || firstResource == nullptr ||
        object == nullptr)
        return RC_FAILED;
    // From here on only the local copies are used, so cm_create gets p1 to p4 in place of whatever
    // pointers the caller's records held.
    const ColorSettings s = copy_settings(*settings, p1, p2, p3);
    const HalftoneParams h = copy_params(*params, p4);
    return cm_create(s, h, reserved, firstResource, object);
}

ResultCode CmSetResourceThk(CmObject* object, const uint8_t* resource, int32_t* nextResource) {
    // With kUnbounded as the length, the span sets no real end, so the caller must pass a complete
    // resource.
    return cm_set_resource(object, ByteSpan{resource, kUnbounded}, nextResource);
}

ResultCode CmSetResourceSizedThk(CmObject* object, const uint8_t* resource, size_t size,
                                 int32_t* nextResource) {
    return cm_set_resource(object, ByteSpan{resource, size}, nextResource);
}

ResultCode CmTranslateColorsThk(CmObject* object, int32_t count, const uint8_t* src, uint8_t* dst,
                                uint32_t /*reserved*/, void* /*reservedPointer*/) {
    // Both reserved arguments are dropped here, so their values cannot affect the result.
    return cm_translate(object, count, src, dst);
}

// The record stays owned by the object: callers must not free it or use it after CmDeleteThk.
CmLut* CmGetLutThk(CmObject* object) { return cm_get_lut(object); }

ResultCode CmDeleteThk(CmObject* object) { return cm_delete(object); }

}  // extern "C"
