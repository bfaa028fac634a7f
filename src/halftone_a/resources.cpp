/*
 * Passes resource bytes to the handler waiting for them and reports which resource number to
 * supply next, or -1. The header handler picks one entry, builds the derived tables and queues up
 * to three matrix requests; each matrix handler then copies its matrix into a registry block. A
 * result flagged kRefusedUnchanged leaves the object waiting for the same resource, while other
 * errors go through mark_failed. Once the list runs out, choose_routines is called.
 */
#include "halftone_a/resources.h"

#include <cstring>

#include "halftone_a/block_registry.h"
#include "halftone_a/derived_tables.h"
#include "halftone_a/engine_a.h"
#include "halftone_a/halftone_functions.h"
#include "halftone_a/header_reader.h"
#include "halftone_a/request_list.h"
#include "halftone_a/routine_choice.h"

namespace kavrin {

namespace {

constexpr std::int32_t kFirstMatrixResource = 300;
constexpr std::int32_t kLastMatrixResource = 399;

// The registry keeps hold of these blocks; mark_failed gives them back all together, not one by
// one.
std::uint8_t* table_block(EngineAObject& object, std::uint32_t size) {
    return static_cast<std::uint8_t*>(registry_allocate(object.registry, size));
}

ResultCode add_matrix_request(EngineAObject& object, std::int16_t number, ResourceHandler handler) {
    // Number 0 means the entry uses no such matrix, so nothing is queued and that is no error.
    if (number == 0) return RC_OK;
    if (number < kFirstMatrixResource || number > kLastMatrixResource) return RC_FAILED;
    return requests_add(*object.requestList, number, handler) ? RC_OK : RC_FAILED;
}

// Matrix resource: width and height bytes (255 standing for 256), then the
// cells row by row.
ResultCode read_matrix(EngineAObject& object, ByteSpan bytes, ThresholdMatrix& matrix) {
    // The size checks come before the allocation, so a refusal here has touched nothing and may
    // carry kRefusedUnchanged.
    if (!bytes.has(0, 2)) return RC_FAILED | kRefusedUnchanged;
    const std::uint32_t width = bytes.u8(0) == 255 ? 256u : bytes.u8(0);
    const std::uint32_t height = bytes.u8(1) == 255 ? 256u : bytes.u8(1);
    if (width == 0 || height == 0) return RC_FAILED | kRefusedUnchanged;
    // Size bytes 16 and 255 give 16 * 256 = 4096 cells; the largest matrix has 65536.
    const std::uint32_t cellCount = width * height;
    if (!bytes.has(2, cellCount)) return RC_FAILED | kRefusedUnchanged;

    std::uint8_t* cells = table_block(object, cellCount);
    if (cells == nullptr) return RC_FAILED;
    std::memcpy(cells, bytes.data + 2, cellCount);
    matrix.width = static_cast<std::uint16_t>(width);
    matrix.height = static_cast<std::uint16_t>(height);
    matrix.cells = cells;
    object.prepared = 0;
    return RC_OK;
}

}  // namespace

ResultCode header_handler(EngineAObject& object, std::int32_t, ByteSpan bytes) {
    HalftoneEntry chosen{};
    switch (read_header_entry(bytes, object.halftoneResource, object.params.colorMode, &chosen)) {
        case HeaderScan::Found: break;
        // Without the flag this result makes engine_a_set_resource fail the object for good,
        // whereas unreadable text leaves it open to another attempt.
        case HeaderScan::EndOfTable: return RC_RESOURCE_NOT_FOUND;
        case HeaderScan::Unreadable: return RC_RESOURCE_NOT_FOUND | kRefusedUnchanged;
    }
    *object.entry = chosen;

    // The object has changed from here on, so later errors carry no kRefusedUnchanged and lead to
    // mark_failed.
    object.toneTable = table_block(object, kToneTableSize);
    if (object.toneTable == nullptr) return RC_FAILED;
    build_tone_table(object.P, object.Q, object.toneTable);
    object.gridSplitTable = table_block(object, kGridSplitSize);
    if (object.gridSplitTable == nullptr) return RC_FAILED;
    build_grid_split_table(object.gridSplitTable);
    object.eightColorTable = table_block(object, kEightColorSize);
    if (object.eightColorTable == nullptr) return RC_FAILED;
    build_eight_color_table(object.P, object.Q, object.eightColorTable);

    if (halftone_function_for(chosen.halftoneType) == nullptr) return RC_NOT_EXPECTED;
    object.prepared = 0;

    // The order of these calls is the order in which the matrices are asked for: numbers 0, 310
    // and 320 queue 310, then 320.
    ResultCode rc = add_matrix_request(object, chosen.thinningMatrixResource, &thinning_matrix_handler);
    if (rc == RC_OK) {
        rc = add_matrix_request(object, chosen.conversionMatrixResource, &conversion_matrix_handler);
    }
    if (rc == RC_OK) {
        rc = add_matrix_request(object, chosen.screenMatrixResource, &screen_matrix_handler);
    }
    return rc;
}

ResultCode thinning_matrix_handler(EngineAObject& object, std::int32_t, ByteSpan bytes) {
    return read_matrix(object, bytes, object.thinningMatrix);
}

ResultCode conversion_matrix_handler(EngineAObject& object, std::int32_t, ByteSpan bytes) {
    return read_matrix(object, bytes, object.conversionMatrix);
}

ResultCode screen_matrix_handler(EngineAObject& object, std::int32_t, ByteSpan bytes) {
    return read_matrix(object, bytes, object.screenMatrix);
}

// Releasing the registry leaves the table and cell pointers dangling, so they are cleared with it.
// The failed flag then turns away later calls to engine_a_set_resource.
void mark_failed(EngineAObject& object) {
    registry_release_all(object.registry);
    object.failed = 1;
    object.entry = nullptr;
    object.colorTable = nullptr;
    object.lineBuffer = nullptr;
    object.lineBufferPixels = 0;
    object.toneTable = nullptr;
    object.gridSplitTable = nullptr;
    object.eightColorTable = nullptr;
    object.conversionMatrix = ThresholdMatrix{};
    object.screenMatrix = ThresholdMatrix{};
    object.thinningMatrix = ThresholdMatrix{};
    object.halftoneFunction = nullptr;
    object.conversion = nullptr;
}

ResultCode engine_a_set_resource(HalftoneObject* handle, ByteSpan resource,
                                 std::int32_t* nextResource) {
    if (handle == nullptr || nextResource == nullptr) return RC_FAILED;
    EngineAObject& object = as_engine_a(handle);
    if (object.failed) {
        *nextResource = -1;
        return RC_FAILED;
    }
    if (object.awaitedResource == -1) {
        *nextResource = -1;
        return RC_NOT_EXPECTED;
    }
    const ResultCode rc =
        requests_dispatch(*object.requestList, object, object.awaitedResource, resource);
    // Tested before the general error case, which would discard the object. The flag is internal
    // and is stripped from the result, and awaitedResource stays as it was.
    if (rc & kRefusedUnchanged) {
        *nextResource = -1;
        return rc & ~kRefusedUnchanged;
    }
    if (rc != RC_OK) {
        mark_failed(object);
        *nextResource = -1;
        return rc;
    }
    // The cursor moves only after the handler has run, because the header handler appends its
    // matrix requests during dispatch; moving earlier could find the list already at its end.
    object.awaitedResource = requests_advance(*object.requestList);
    if (object.awaitedResource == -1) choose_routines(object);
    *nextResource = object.awaitedResource;
    return RC_OK;
}

}  // namespace kavrin
