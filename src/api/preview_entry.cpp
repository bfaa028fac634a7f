// Entry points of the preview family.
#include "api/record_copy.h"
#include "preview/preview.h"

using namespace kavrin;

extern "C" {

// These entry points hand over to the preview routines. Creation refuses a null settings, options
// or object pointer, then works from local copies whose pointer fields hold p1 to p4, so the
// caller's records are never written here.
ResultCode PreviewNewThk(const ColorSettings* settings, void* p1, void* p2, void* p3,
                         const PreviewOptions* options, void* p4, int32_t pixelType,
                         PreviewObject** object) {
    if (settings == nullptr || options == nullptr || object == nullptr) return RC_FAILED;
    const ColorSettings s = copy_settings(*settings, p1, p2, p3);
    const PreviewOptions o = copy_options(*options, p4);
    return preview_create(s, o, pixelType, object);
}

// Both reserved arguments are ignored; the result of preview_translate is returned unchanged.
ResultCode PreviewTranslateColorsThk(PreviewObject* object, uint32_t count, const uint8_t* src,
                                     uint8_t* dst, uint32_t /*reserved*/,
                                     void* /*reservedPointer*/) {
    return preview_translate(object, count, src, dst);
}

ResultCode PreviewDeleteThk(PreviewObject* object) { return preview_delete(object); }

}  // extern "C"
