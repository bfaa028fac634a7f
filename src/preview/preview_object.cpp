// Creation and deletion of preview objects.
#include "preview/preview_object.h"

#include <initializer_list>

#include "base/build_options.h"
#include "base/memory_block.h"
#include "preview/preview.h"
#include "preview/preview_run.h"
#include "preview/tone_curve.h"

namespace kavrin {

namespace {

// The limits also keep the divisors of the tone curve, 100 plus or minus the setting, at 50 or
// more.
bool in_setting_range(std::int32_t v) { return v >= -50 && v <= 50; }

// Size of a pixel, then the byte offset of each channel within it.
struct PixelLayout {
    std::int32_t bytes, red, green, blue;
};

// Indexed by pixelType 1..3: RGB, BGR, xRGB (byte 0 of xRGB is left alone).
constexpr PixelLayout kLayouts[4] = {{0, 0, 0, 0}, {3, 0, 1, 2}, {3, 2, 1, 0}, {4, 1, 2, 3}};

}  // namespace

ResultCode preview_create(const ColorSettings& settings, const PreviewOptions& options,
                          std::int32_t pixelType, PreviewObject** out) {
    if (out == nullptr) return RC_FAILED;
    if (settings.adjustMode != 0) return RC_BAD_PARAMETER;
    for (std::int32_t v : {settings.brightness, settings.contrast, settings.saturation,
                           settings.redShift, settings.greenShift, settings.blueShift}) {
        if (!in_setting_range(v)) return RC_BAD_PARAMETER;
    }
    // sharpen_run treats every mode but 1 and 2 alike, so other values have to be stopped here.
    if (options.sharpenMode < 0 || options.sharpenMode > 3) return RC_BAD_OPTION;
    if (pixelType < 1 || pixelType > 3) return RC_BAD_FORMAT;

    void* block = nullptr;
    // Acquired after all checks, so that a rejected setting leaves nothing to release; no later
    // step can fail.
    const ResultCode rc = mem_acquire(sizeof(PreviewObject), false, &block);
    if (rc != RC_OK) return rc;
    auto* object = static_cast<PreviewObject*>(block);
    *out = object;
    // Kept because preview_delete gets only the object and passes this on to mem_dispose.
    object->ownBlock = block;

    const PixelLayout& layout = kLayouts[pixelType];
    object->pixelBytes = layout.bytes;
    object->redOffset = layout.red;
    object->greenOffset = layout.green;
    object->blueOffset = layout.blue;

    // One curve serves all three channels; each shift is added after it and clamped. With
    // brightness 50 and contrast 0, entry 32 becomes 64, and a red shift of -10 makes it 54.
    std::int32_t curve[256];
    build_tone_curve(settings.brightness, settings.contrast, curve);
    build_channel_table(curve, settings.redShift, object->redTable);
    build_channel_table(curve, settings.greenShift, object->greenTable);
    build_channel_table(curve, settings.blueShift, object->blueTable);

    object->adjustMode = settings.adjustMode;
    // Not folded into the tables, since it depends on all three channels of a pixel; it is applied
    // before the lookup.
    object->saturation = settings.saturation;
    object->sharpenMode = options.sharpenMode;
    object->pixelType = pixelType;
    // The order red, green, blue is fixed whatever the pixel layout: the SIMD routine gathers at
    // word offsets 0, 256 and 512. These copies must match the byte tables, or the two routines
    // would give different pixels.
    for (int v = 0; v < 256; ++v) {
        object->tableWords[0][v] = object->redTable[v];
        object->tableWords[1][v] = object->greenTable[v];
        object->tableWords[2][v] = object->blueTable[v];
    }
    object->run = kPlainKernels ? &preview_run_plain : preview_run_for(simd_best());
    return RC_OK;
}

// A failed unlock leaves the object intact, so the caller may delete again.
ResultCode preview_delete(PreviewObject* object) {
    if (object == nullptr) return RC_FAILED;
    return mem_dispose(object->ownBlock);
}

}  // namespace kavrin
