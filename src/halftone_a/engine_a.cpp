// Engine A object: creation, deletion and the band call.
#include "halftone_a/engine_a.h"

#include <cstring>

#include "base/memory_block.h"
#include "halftone_a/block_registry.h"
#include "halftone_a/engine_a_object.h"
#include "halftone_a/halftone_functions.h"
#include "halftone_a/regrid25.h"
#include "halftone_a/request_list.h"
#include "halftone_a/resources.h"

namespace kavrin {

namespace {

// Bounds the colour table at 32 * 32 * 32 * 4 = 131072 bytes and lets the grid size fit the
// one-byte gridCount.
constexpr std::int32_t kMaxGrid = 32;

// The object copies gridSize0^3 points of 4 bytes from the table's data, so
// it needs 4-byte points, and (should the re-gridding not happen) a cube.
bool lut_points_usable(const CmLut& lut) { return lut.channelCount == 4 && lut.data != nullptr; }

bool lut_is_cube(const CmLut& lut) {
    return lut.gridSize0 >= 1 && lut.gridSize0 <= kMaxGrid && lut.gridSize1 == lut.gridSize0 &&
           lut.gridSize2 == lut.gridSize0;
}

// Offsets are held in red, green, blue order, so format 2 finds red at byte 2. An unknown format
// keeps the zeros of the freshly cleared object.
void set_pixel_layout(EngineAObject& object) {
    struct Layout {
        std::int32_t offsets[3];
        std::int32_t stride;
    };
    static constexpr Layout kLayouts[] = {
        {{0, 0, 0}, 1},  // 0: one byte per pixel
        {{0, 1, 2}, 3},  // 1: R, G, B
        {{2, 1, 0}, 3},  // 2: B, G, R
        {{1, 2, 3}, 4},  // 3: x, R, G, B
        {{0, 1, 2}, 4},  // 4: R, G, B, x or C, M, Y, K
    };
    const std::int32_t format = object.params.pixelFormat;
    if (format < 0 || format > 4) return;  // left at 0: not rejected
    std::memcpy(object.channelOffset, kLayouts[format].offsets, sizeof object.channelOffset);
    object.pixelStride = kLayouts[format].stride;
}

// Undoes a partial creation from any step. The registry and the list pointer live inside the
// object's own block, so that block has to go last. The list may not exist yet, hence the null
// test.
ResultCode fail_creation(EngineAObject* object) {
    registry_release_all(object->registry);
    if (object->requestList != nullptr) mem_dispose(object->requestList);
    mem_dispose(object->ownBlock);
    return RC_FAILED;
}

// Formats 0 and 4 are handed to the halftone function as they come; the others pass through
// lineBuffer first.
bool converts_input(const EngineAObject& object) {
    return object.params.pixelFormat != 0 && object.params.pixelFormat != 4;
}

// A zero width or height would become a zero divisor when the halftone frame computes its matrix
// phase.
bool matrix_present(const ThresholdMatrix& matrix) {
    return matrix.cells != nullptr && matrix.width != 0 && matrix.height != 0;
}

}  // namespace

// Builds the object up to the point where it waits for its first resource. The caller's table may
// be re-gridded in place, but its points are copied, so the object keeps no pointer into it. Both
// outputs are written only on success.
ResultCode engine_a_create(const HalftoneParams& params, CmLut* lut, void* /*reserved*/,
                           std::int32_t* firstResource, HalftoneObject** out) {
    if (lut == nullptr || firstResource == nullptr || out == nullptr) return RC_FAILED;
    if (!lut_points_usable(*lut)) return RC_FAILED;

    // A table that cannot be re-gridded keeps its grid; the object then
    // works on that grid, which must be a cube it can copy.
    (void)regrid(*lut, kGridLevelCount, kGridLevels);
    if (!lut_is_cube(*lut)) return RC_FAILED;

    void* block = nullptr;
    // The zero fill matters: it marks the registry slots free, the matrices absent and the
    // halftone function unset.
    if (mem_acquire(sizeof(EngineAObject), true, &block) != RC_OK) return RC_FAILED;
    auto* object = static_cast<EngineAObject*>(block);
    object->ownBlock = block;
    object->params = params;
    object->prepared = 0;
    set_pixel_layout(*object);

    object->entry =
        static_cast<HalftoneEntry*>(registry_allocate(object->registry, sizeof(HalftoneEntry)));
    if (object->entry == nullptr) return fail_creation(object);
    object->entry->halftoneType = 1;

    void* list = nullptr;
    if (mem_acquire(sizeof(RequestList), true, &list) != RC_OK) return fail_creation(object);
    object->requestList = static_cast<RequestList*>(list);

    // Sized in converted pixels of four bytes: a line of 1000 needs 4000 bytes at ratio 0, 2000 at
    // ratio 1 and 8000 at a negative ratio.
    const std::uint32_t linePixels = scaled_count(params.inputRatio, params.lineWidth);
    const std::uint64_t lineBytes = std::uint64_t{linePixels} * 4u;
    // The product is 64 bits wide so that this test can see an overflow; 0x40000000 pixels would
    // otherwise wrap to a size of 0.
    if (lineBytes > UINT32_MAX) return fail_creation(object);
    object->lineBuffer = static_cast<std::uint8_t*>(
        registry_allocate(object->registry, static_cast<std::uint32_t>(lineBytes)));
    if (object->lineBuffer == nullptr) return fail_creation(object);
    object->lineBufferPixels = linePixels;

    object->gridCount = static_cast<std::uint8_t>(lut->gridSize0 & 0xFF);
    const std::uint32_t d = object->gridCount;
    // A grid of 25 nodes takes 25 * 25 * 25 * 4 = 62500 bytes.
    const std::uint32_t tableBytes = d * d * d * 4u;
    object->colorTable = static_cast<std::uint8_t*>(registry_allocate(object->registry, tableBytes));
    if (object->colorTable == nullptr) return fail_creation(object);
    std::memcpy(object->colorTable, lut->data, tableBytes);

    object->P = static_cast<std::uint16_t>(lut->engineParams[0]);
    object->Q = static_cast<std::uint16_t>(lut->engineParams[2]);
    object->halftoneResource = lut->halftoneResource;

    requests_add(*object->requestList, kHeaderResource, &header_handler);

    *out = reinterpret_cast<HalftoneObject*>(object);
    object->prepared = 0;
    object->awaitedResource = requests_rewind(*object->requestList);
    *firstResource = object->awaitedResource;
    return RC_OK;
}

// Frees the tables, then the list, then the object. A refusal by the registry returns before the
// list and the object are touched, so the handle remains usable for another delete.
ResultCode engine_a_delete(HalftoneObject* handle) {
    if (handle == nullptr) return RC_FAILED;
    EngineAObject& object = as_engine_a(handle);
    if (registry_release_all(object.registry) != RC_OK) return RC_FAILED;
    if (object.requestList != nullptr) {
        // Nothing reports a refused release of the list: the object goes anyway.
        mem_release(object.requestList);
        object.requestList = nullptr;
    }
    // Copied to a local because the member lies inside the block being released.
    void* own = object.ownBlock;
    if (mem_unlock(own) != 0) return RC_UNLOCK_FAILED;
    if (mem_release(own) != 0) return RC_FREE_FAILED;
    return RC_OK;
}

// Checks everything up front, because the halftone functions index the matrices and buffers
// without tests of their own.
ResultCode engine_a_band(HalftoneObject* handle, const BandArgs& band) {
    if (handle == nullptr) return RC_FAILED;
    EngineAObject& object = as_engine_a(handle);

    // Only a complete object with the matrices its path reads can halftone.
    if (object.failed || object.awaitedResource != -1 || object.halftoneFunction == nullptr ||
        object.entry == nullptr) {
        return RC_FAILED;
    }
    if (band.bitOffset < 0 || band.bitOffset > 7 || band.planes == nullptr || band.src == nullptr) {
        return RC_FAILED;
    }
    if (!matrix_present(object.screenMatrix)) return RC_FAILED;
    if (halftone_type_uses_thinning(object.entry->halftoneType) &&
        !matrix_present(object.thinningMatrix)) {
        return RC_FAILED;
    }
    const bool convert = converts_input(object);
    if (convert) {
        if (!matrix_present(object.conversionMatrix)) return RC_FAILED;
        // Compared in converted pixels, the unit lineBuffer was sized in, so the conversion cannot
        // write past its end.
        if (scaled_count(object.params.inputRatio, band.count) > object.lineBufferPixels) {
            return RC_FAILED;
        }
    }

    // The tables are locked once, on the first band that passes the checks, and stay locked until
    // the registry is released.
    if (object.prepared == 0) {
        if (registry_lock_all(object.registry) != RC_OK) return RC_FAILED;
        object.prepared = 1;
    }

    if (!convert) {
        object.halftoneFunction(object, band.src, band);
    } else {
        // The conversion gets the unscaled count; the halftone function scales the same count
        // itself and so reads back the matching number of pixels.
        object.conversion(object, band.src, band.count, band.start, band.line);
        object.halftoneFunction(object, object.lineBuffer, band);
    }
    return RC_OK;
}

}  // namespace kavrin
