// The build runs every row of grid points through a preview object made from
// the settings (brightness, contrast, saturation, channel shifts), then
// through the colour corrections, and looks the adjusted colours up in the
// loaded table.  The black and the white point are left unadjusted so that
// paper white and full black survive any setting.
#include "colormatch/lut_builder.h"

#include <cstring>

#include "colormatch/color_corrections.h"
#include "colormatch/lut_loader.h"
#include "colormatch/quiet_release.h"
#include "colormatch/tetrahedral.h"
#include "base/memory_block.h"
#include "preview/preview.h"

namespace kavrin {
namespace {

constexpr std::int32_t kRowPixels = 48;

Corrections corrections_of(const CmObject& obj) {
    Corrections corr{};
    for (int i = 0; i < 3; ++i) {
        corr.dominantReduction[i] = obj.dominantReduction[i];
        corr.pairReduction[i] = obj.pairReduction[i];
        corr.hueShift[i] = obj.hueShift[i];
    }
    return corr;
}

// Fills newGrid row by row; false when a preview translation fails.
bool build_rows(const CmObject& obj, const PreviewObject* preview, std::uint8_t* newGrid) {
    const CmLut& lut = *obj.lut;
    const PixelLayout layout{obj.pixelBytes, obj.redOffset, obj.greenOffset, obj.blueOffset};
    const bool corrections = corrections_on(obj);
    const Corrections corr = corrections_of(obj);
    const std::int32_t n0 = lut.gridSize0;
    const std::int32_t rowBytes = n0 * lut.channelCount;

    std::uint8_t row[kRowPixels * 4] = {};
    std::uint8_t* out = newGrid;
    for (std::int32_t i0 = 0; i0 < lut.gridSize0; ++i0) {
        for (std::int32_t i1 = 0; i1 < lut.gridSize1; ++i1) {
            for (std::int32_t i2 = 0; i2 < lut.gridSize2; ++i2) {
                row[4 * i2 + 1] = lut.axis0[i0];
                row[4 * i2 + 2] = lut.axis1[i1];
                row[4 * i2 + 3] = lut.axis2[i2];
            }
            std::uint8_t* first = row;
            std::uint32_t count = static_cast<std::uint32_t>(n0);
            if (i0 == 0 && i1 == 0) {  // leave out the black point
                first = row + 4;
                count = static_cast<std::uint32_t>(n0 - 1);
            } else if (i0 == n0 - 1 && i1 == n0 - 1) {  // and the white point
                count = static_cast<std::uint32_t>(n0 - 1);
            }
            if (preview_translate(preview, count, first, first) != RC_OK) return false;
            if (corrections)
                for (std::int32_t p = 0; p < n0; ++p) apply_corrections(corr, row + 4 * p);
            tetra_run(lut, layout, n0, row, out);
            out += rowBytes;
        }
    }
    return true;
}

}  // namespace

ResultCode lut_build(CmObject& obj) {
    CmLut& lut = *obj.lut;
    ColorSettings s = obj.settings;
    if (corrections_on(obj)) {
        s.saturation += obj.saturationBoost;
        if (s.saturation > 50) s.saturation = 50;
    }

    const std::size_t size = static_cast<std::size_t>(lut.gridSize0) *
                             static_cast<std::size_t>(lut.gridSize1) *
                             static_cast<std::size_t>(lut.gridSize2) *
                             static_cast<std::size_t>(lut.channelCount);
    void* block = nullptr;
    ResultCode rc = mem_acquire(size, true, &block);
    if (rc != RC_OK) return rc;

    const PreviewOptions options{0, nullptr};
    PreviewObject* preview = nullptr;
    rc = preview_create(s, options, 3, &preview);
    if (rc != RC_OK) {
        release_quietly(block);
        return rc;
    }

    const bool built = build_rows(obj, preview, static_cast<std::uint8_t*>(block));
    // A preview object that could not be unlocked is still whole; one more
    // try keeps its block from being lost on this unreported path.
    if (preview_delete(preview) == RC_UNLOCK_FAILED) (void)preview_delete(preview);
    if (!built) {
        release_quietly(block);
        return RC_FAILED;
    }

    release_quietly(lut.dataBlock);
    lut.dataBlock = block;
    lut.data = static_cast<std::uint8_t*>(block);
    return RC_OK;
}

}  // namespace kavrin
