// The colour-matching object: creation, the two-stage resource protocol
// (index text, then lookup-table resource), translation and deletion.
#include "colormatch/cm_object.h"

#include <cstring>

#include "colormatch/cm_object_record.h"
#include "colormatch/density_correction.h"
#include "colormatch/gray_table.h"
#include "colormatch/index_reader.h"
#include "colormatch/lut_builder.h"
#include "colormatch/lut_loader.h"
#include "colormatch/quiet_release.h"
#include "colormatch/tetrahedral.h"
#include "colormatch/tetrahedral_fast.h"
#include "base/memory_block.h"

namespace kavrin {
namespace {

// Runs of the 16-bit caller: positions are counted in 16 bits.
constexpr std::int64_t kMaxRunBytes = 65535;

// The fields are 16 bits wide, so the values are narrowed here; layout_of widens them again for
// the translation routines.
void set_layout(CmObject& obj, const PixelLayout& layout) {
    obj.pixelBytes = static_cast<std::int16_t>(layout.pixelBytes);
    obj.redOffset = static_cast<std::int16_t>(layout.redOffset);
    obj.greenOffset = static_cast<std::int16_t>(layout.greenOffset);
    obj.blueOffset = static_cast<std::int16_t>(layout.blueOffset);
}

PixelLayout layout_of(const CmObject& obj) {
    return PixelLayout{obj.pixelBytes, obj.redOffset, obj.greenOffset, obj.blueOffset};
}

// Stage 1: select the lookup-table resource from the index.
ResultCode read_index(CmObject& obj, ByteSpan text, std::int32_t* nextResource) {
    // The stage advances before anything can fail, so even after an unsuccessful index read the
    // next cm_set_resource call is taken as the table resource.
    obj.stage = 2;
    void* block = nullptr;
    const ResultCode rc =
        mem_acquire(sizeof(IndexEntry) * kIndexMaxEntries, true, &block);
    if (rc != RC_OK) {
        *nextResource = 0;
        return rc;
    }
    auto* entries = static_cast<IndexEntry*>(block);
    std::int32_t count = 0;
    std::int32_t yielded = 0;
    if (index_read(text, entries, &count) == RC_OK) {
        // The class key is the one cm_create derived, not settings.colorClass, and kind 0 has
        // already become 3 by now.
        const IndexKeys keys{obj.params.kind,        obj.colorClassKey,
                             obj.settings.tableVariant, obj.settings.tableNumber,
                             obj.params.xResolution, obj.params.yResolution};
        const IndexChoice choice = index_select(entries, count, keys);
        if (choice.found) {
            obj.selectedLut = choice.lutNumber;
            obj.selectedHalftone = choice.halftoneNumber;
            yielded = choice.lutNumber;
        }
    }
    release_quietly(block);
    *nextResource = yielded;
    // Unreadable text, no matching entry and a matching entry whose table number is 0 all end here
    // as not found.
    return yielded != 0 ? RC_OK : RC_RESOURCE_NOT_FOUND;
}

// Stage 2: load, build, correct and finish the table.
ResultCode read_table(CmObject& obj, ByteSpan res, std::int32_t* nextResource) {
    // A failure here or in lut_load leaves the stage at 2 and complete at 0, so the caller may
    // offer a table again.
    if (lut_validate(obj, res) != RC_OK) return RC_RESOURCE_NOT_FOUND;
    const ResultCode rc = lut_load(obj, res);
    if (rc != RC_OK) return rc;

    // lut_build looks its rows up through the object's layout, and those rows are 4 bytes a pixel
    // with red at byte 1. The caller's format must therefore wait until the build is done.
    set_layout(obj, kXrgbLayout);
    (void)lut_build(obj);  // on failure the loaded table stays in force
    CmLut& lut = *obj.lut;
    // The correction follows the build because lut_build samples the loaded grid and then replaces
    // it; the grey table comes last so that it reflects the corrected grid.
    if (density_applies(obj, lut.halftoneResource)) density_apply(lut);
    gray_table_fill(lut);
    *nextResource = -1;

    switch (obj.params.pixelFormat) {
        case 1: set_layout(obj, PixelLayout{3, 0, 1, 2}); break;
        case 2: set_layout(obj, PixelLayout{3, 2, 1, 0}); break;
        default: break;  // 3 and every other format keep xRGB
    }
    obj.translate = choose_translation();
    // Needs the final grid sizes and axes, and must precede choose_cell_run, which decides from
    // these tables.
    build_cell_tables(lut, obj.cells);
    obj.translateCells = choose_cell_run(obj.cells);
    obj.complete = 1;
    return RC_OK;
}

}  // namespace

// Allocates the object and its table record as two blocks, each remembering its own handle for
// cm_delete. The caller owns the result; on failure *out is not written and nothing stays
// allocated.
ResultCode cm_create(const ColorSettings& settings, const HalftoneParams& params,
                     void* /*reserved*/, std::int32_t* firstResource, CmObject** out) {
    if (firstResource == nullptr || out == nullptr) return RC_FAILED;
    *firstResource = 0;

    void* objBlock = nullptr;
    ResultCode rc = mem_acquire(sizeof(CmObject), true, &objBlock);
    if (rc != RC_OK) return rc;
    void* lutBlock = nullptr;
    rc = mem_acquire(sizeof(CmLut), true, &lutBlock);
    if (rc != RC_OK) {
        release_quietly(objBlock);
        return rc;
    }

    auto* obj = static_cast<CmObject*>(objBlock);
    obj->ownBlock = objBlock;
    obj->lut = static_cast<CmLut*>(lutBlock);
    obj->lutBlock = lutBlock;
    obj->lut->ownBlock = lutBlock;
    obj->settings = settings;
    obj->params = params;

    // Kind 0 is served by the kind-3 tables, in colour class 2.
    if (obj->params.kind == 0) {
        obj->params.kind = 3;
        obj->settings.colorClass = 2;
    }
    // The index key equals the colour class except that class 2 and override 1 both give 4.
    // Override 4 is tested last and wins: kind 0 with override 4 first gets class 2 and key 4,
    // then ends with class 0 and key 0.
    std::int32_t key = obj->settings.colorClass;
    if (obj->settings.colorClass == 2) key = 4;
    if (obj->settings.classOverride == 1) key = 4;
    if (obj->settings.classOverride == 4) {
        key = 0;
        obj->settings.colorClass = 0;
    }
    obj->colorClassKey = static_cast<std::int16_t>(key);
    obj->stage = 1;
    *out = obj;
    return RC_OK;
}

ResultCode cm_set_resource(CmObject* object, ByteSpan resource, std::int32_t* nextResource) {
    if (object == nullptr || nextResource == nullptr || resource.data == nullptr)
        return RC_FAILED;
    // A finished object accepts no further resource; it stays usable for translation.
    if (object->complete) {
        *nextResource = -1;
        return RC_NOT_EXPECTED;
    }
    if (object->stage == 1) return read_index(*object, resource, nextResource);
    return read_table(*object, resource, nextResource);
}

ResultCode cm_translate(const CmObject* object, std::int32_t count, const std::uint8_t* src,
                        std::uint8_t* dst) {
    if (object == nullptr) return RC_FAILED;
    if (!object->complete) return RC_NOT_EXPECTED;
    if (count < 0) return RC_BAD_PARAMETER;
    // An empty run succeeds before the pointers are checked, so null buffers are allowed with it.
    if (count == 0) return RC_OK;
    const CmLut& lut = *object->lut;
    // Input and output are limited separately, with 64-bit products so a large count cannot wrap.
    // At 4 bytes a pixel, 16383 pixels (65532 bytes) pass and 16384 (65536 bytes) are refused.
    if (static_cast<std::int64_t>(count) * object->pixelBytes > kMaxRunBytes ||
        static_cast<std::int64_t>(count) * lut.channelCount > kMaxRunBytes)
        return RC_BAD_PARAMETER;
    if (src == nullptr || dst == nullptr) return RC_FAILED;
    // Checked on each call because the caller may have changed the record obtained from cm_get_lut
    // since the tables were built.
    if (object->translateCells != nullptr && cell_tables_match(lut, object->cells))
        object->translateCells(lut, object->cells, layout_of(*object), count, src, dst);
    else
        object->translate(lut, layout_of(*object), count, src, dst);
    return RC_OK;
}

// The object keeps ownership of the record; the pointer is dead after cm_delete.
CmLut* cm_get_lut(CmObject* object) { return object == nullptr ? nullptr : object->lut; }

ResultCode cm_delete(CmObject* object) {
    if (object == nullptr) return RC_FAILED;
    // The handles live inside the blocks being freed, so they are copied out first, and the grid
    // goes before the record that holds its handle.
    CmLut* lut = object->lut;
    void* lutBlock = object->lutBlock;
    void* ownBlock = object->ownBlock;
    release_quietly(lut->dataBlock);
    release_quietly(lutBlock);
    release_quietly(ownBlock);
    return RC_OK;
}

}  // namespace kavrin
