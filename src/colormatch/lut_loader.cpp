// Lookup-table resource layout (16-bit numbers most significant byte first):
//   15 diagonal key (50: use the composite grey axis)    24 table type
//   32..34 dominant-ink reductions   36..38 hue shifts   39 saturation boost
//   42..44 pair reductions   48 five tone numbers   64 four engine numbers
//   72..74 grid sizes   75 channels   76 three axis tables of n levels
//   then the grid (axis 0 slowest), the black-only grey axis (n bytes) and
//   the composite grey axis (n points of ch bytes).
#include "colormatch/lut_loader.h"

#include <cstring>

#include "colormatch/density_correction.h"
#include "base/memory_block.h"

namespace kavrin {
namespace {

constexpr std::size_t kHeaderBytes = 76;
constexpr std::size_t kAxisStart = 76;

// An override of 1 wins over both the pixel format and the grey option. lut_validate and lut_load
// both ask this function, so the size that was checked matches the bytes later read.
bool composite_gray_of(const CmObject& obj) {
    bool composite = obj.params.pixelFormat != 0 && obj.settings.grayOption != 50;
    if (obj.settings.classOverride == 1) composite = true;
    return composite;
}

// Type 2 is folded into type 1, so it gets the black-only axis as well.
std::int32_t lut_type_of(ByteSpan res) {
    const std::int32_t type = res.u8(24);
    return type == 2 ? 1 : type;
}

bool black_only_axis(bool composite, std::int32_t lutType) {
    return !composite && (lutType == 1 || lutType == 3);
}

// Needs composite to be true while black_only_axis needs it false, so at most one replacement
// applies and the order of the two tests does not matter.
bool composite_axis(const CmObject& obj, bool composite, ByteSpan res) {
    return obj.settings.colorClass == 2 && composite && res.u8(15) == 50;
}

// Equal neighbours are refused because tetra_pixel divides by the width of a cell. The caller must
// already know that all n bytes lie inside the resource.
bool axis_rises(ByteSpan res, std::size_t offset, std::size_t n) {
    if (res.u8(offset) != 0 || res.u8(offset + n - 1) != 255) return false;
    for (std::size_t i = 1; i < n; ++i)
        if (res.u8(offset + i) <= res.u8(offset + i - 1)) return false;
    return true;
}

}  // namespace

ResultCode lut_validate(const CmObject& obj, ByteSpan res) {
    // Comes first because the reads below go up to byte 75.
    if (!res.has(0, kHeaderBytes)) return RC_RESOURCE_NOT_FOUND;
    const std::size_t n = res.u8(72);
    const std::size_t ch = res.u8(75);
    if (res.u8(73) != n || res.u8(74) != n) return RC_RESOURCE_NOT_FOUND;
    if (n < 2 || n > 32) return RC_RESOURCE_NOT_FOUND;
    // At n = 32 this allows at most 6 channels.
    if (ch == 0 || n * ch > kBuildRowBytes) return RC_RESOURCE_NOT_FOUND;

    const std::size_t grid = n * n * n * ch;
    const bool composite = composite_gray_of(obj);
    // For n = 17 and ch = 4 the grid takes 19652 bytes and need starts at 76 + 51 + 19652 = 19779.
    // The composite axis adds 17 + 68, since it lies behind the black-only axis, which is counted
    // though not read.
    std::size_t need = kAxisStart + 3 * n + grid;
    if (composite_axis(obj, composite, res))
        need += n + n * ch;
    else if (black_only_axis(composite, lut_type_of(res)))
        need += n;
    if (!res.has(0, need)) return RC_RESOURCE_NOT_FOUND;

    for (std::size_t axis = 0; axis < 3; ++axis)
        if (!axis_rises(res, kAxisStart + axis * n, n)) return RC_RESOURCE_NOT_FOUND;

    // Looks at the first two tone numbers, which lut_load stores as toneParams[1] and
    // toneParams[0].
    if (density_applies(obj, obj.selectedHalftone) &&
        !density_usable(res.be_s16(48 + 2), res.be_s16(48)))
        return RC_RESOURCE_NOT_FOUND;
    return RC_OK;
}

// Repeats none of the checks, so lut_validate must have accepted the same resource with the same
// object settings.
ResultCode lut_load(CmObject& obj, ByteSpan res) {
    CmLut& lut = *obj.lut;
    lut.lutResource = obj.selectedLut;
    lut.halftoneResource = obj.selectedHalftone;
    obj.diagonalKey = res.u8(15);
    lut.lutType = lut_type_of(res);
    for (std::size_t i = 0; i < 3; ++i) {
        obj.dominantReduction[i] = res.u8(32 + i);
        obj.hueShift[i] = res.s8(36 + i);
        obj.pairReduction[i] = res.s8(42 + i);
    }
    obj.saturationBoost = res.s8(39);
    for (std::size_t i = 0; i < 5; ++i) lut.toneParams[i] = res.be_s16(48 + 2 * i);
    for (std::size_t i = 0; i < 4; ++i) lut.engineParams[i] = res.be_s16(64 + 2 * i);
    lut.gridSize0 = res.u8(72);
    lut.gridSize1 = res.u8(73);
    lut.gridSize2 = res.u8(74);
    lut.channelCount = res.u8(75);

    const std::size_t n = static_cast<std::size_t>(lut.gridSize0);
    const std::size_t ch = static_cast<std::size_t>(lut.channelCount);
    for (std::size_t i = 0; i < n; ++i) {
        lut.axis0[i] = res.u8(kAxisStart + i);
        lut.axis1[i] = res.u8(kAxisStart + n + i);
        lut.axis2[i] = res.u8(kAxisStart + 2 * n + i);
    }
    const bool composite = composite_gray_of(obj);
    lut.compositeGray = composite ? 1 : 0;

    const std::size_t grid = n * n * n * ch;
    void* block = nullptr;
    const std::uint32_t rc = mem_acquire(grid, true, &block);
    if (rc != RC_OK) return rc;
    lut.dataBlock = block;
    lut.data = static_cast<std::uint8_t*>(block);
    const std::size_t gridStart = kAxisStart + 3 * n;
    // The grid is copied because the grey axis is then written over it.
    std::memcpy(lut.data, res.from(gridStart).data, grid);

    // Grey axis, point (j, j, j).
    const std::size_t diagonalStep = (n * n + n + 1) * ch;
    // Where the three axes share their levels, a grey input has equal fractions and tetra_pixel
    // weights only diagonal points, so replacing these points settles every such grey.
    if (black_only_axis(composite, lut.lutType)) {
        const std::size_t table = gridStart + grid;
        const std::uint8_t colour = 0;
        for (std::size_t j = 0; j < n; ++j) {
            // For n = 17 and ch = 4 the step is 307 * 4 = 1228 bytes, and j = 16 gives 19648, the
            // last point of the grid.
            std::uint8_t* point = lut.data + j * diagonalStep;
            const std::uint8_t k = res.u8(table + j);
            // Kind 2 gets k in every channel; otherwise only the last channel carries it and the
            // rest become 0. With one channel this loop writes nothing.
            for (std::size_t c = 0; c + 1 < ch; ++c) point[c] = obj.params.kind == 2 ? k : colour;
            point[ch - 1] = k;
        }
    } else if (composite_axis(obj, composite, res)) {
        // Skips the n bytes of the black-only axis.
        const std::size_t table = gridStart + grid + n;
        for (std::size_t j = 0; j < n; ++j)
            std::memcpy(lut.data + j * diagonalStep, res.from(table + j * ch).data, ch);
    }
    return RC_OK;
}

}  // namespace kavrin
