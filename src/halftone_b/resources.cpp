// The three resources of engine B, in the order the object asks for them: a
// list of resource numbers, a grid resource and a threshold matrix.
#include <cstring>
#include <initializer_list>

#include "engine_b.h"
#include "engine_b_object.h"
#include "kernels.h"
#include "level_tables.h"
#include "regrid32.h"

namespace kavrin {

namespace {

// The local list in accept_list has 16 slots, so fifteen numbers still leave one for the closing
// -1.
constexpr int kMaxListEntries = 15;
constexpr std::int32_t kRegridPoints = 32;

bool is_kind(const HalftoneParams& p, std::int32_t kind) { return p.kind == kind; }
bool dithers_by_kind(const HalftoneParams& p) { return is_kind(p, 0) || is_kind(p, 3); }

// List entry 2 serves resolutions twice as fine across as down, entry 1 all others.
std::int32_t matrix_resource_number(const EngineBObject& o) {
    // Widened to 64 bits so that doubling y cannot overflow. 1440 x 720 gives 1440 == 1440 and
    // picks entry 2; 720 x 720 and 720 x 1440 pick entry 1.
    const std::int64_t x = o.params.xResolution, y = o.params.yResolution;
    return o.resourceList[y * 2 == x ? 2 : 1];
}

// Kinds 0 and 3 dither, so they need a line only for the one diffused channel of colour variants 0
// and 2. The other kinds diffuse each channel on its own line: four in colour, one in monochrome.
int error_line_count(const HalftoneParams& p) {
    const bool colour = p.colorMode != 0;
    if (dithers_by_kind(p)) return colour && (p.variant == 0 || p.variant == 2) ? 1 : 0;
    return colour ? 4 : 1;
}

ResultCode fail_releasing(EngineBObject& o, ResultCode code) {
    release_buffers(o);
    return code;
}

// Call 1: the list of resource numbers; then the error lines.
ResultCode accept_list(EngineBObject& o, ByteSpan res, std::int32_t* nextResource) {
    // Parsed into a local array so that a malformed list leaves o.resourceList as it was.
    std::int16_t list[16] = {};
    int count = 0;
    for (;; ++count) {
        const std::size_t at = static_cast<std::size_t>(count) * 2;
        if (!res.has(at, 2)) return RC_RESOURCE_NOT_FOUND;  // no -1 inside the bytes
        const std::int16_t value = res.le_s16(at);
        if (value == -1) break;
        // Tested after the terminator: fifteen numbers followed by -1 pass, a sixteenth number is
        // refused.
        if (count == kMaxListEntries) return RC_RESOURCE_NOT_FOUND;
        list[count] = value;
    }
    // An empty list stores -1 at entry 0, and nextResource then becomes -1 too.
    list[count] = -1;
    std::memcpy(o.resourceList, list, sizeof list);
    *nextResource = o.resourceList[0];

    const int n = error_line_count(o.params);
    if (n > 0) {
        // A spread touches up to 21 cells left and 23 right of its dot, 44 in all, so a line needs
        // more cells than dots.
        const std::uint64_t cells = static_cast<std::uint64_t>(o.params.lineWidth) + 60;
        // Two bytes a cell, rounded up to a multiple of 4: a width of 101 gives 161 cells, 322
        // bytes, hence 324.
        const std::uint64_t size = (cells * 2 + 3) / 4 * 4;
        if (size * n > 0xFFFFFFFFu) return fail_releasing(o, RC_NO_MEMORY);
        const auto size32 = static_cast<std::uint32_t>(size);
        // Lines share one block while their total fits 65535 bytes. Four lines of width 5760 take
        // 46560 bytes and share; at width 8192 they take 66016 and get a block each.
        if (size * n <= 65535) {
            const ResultCode rc =
                allocate_slot(o, kSlotErrorLine0, static_cast<std::uint32_t>(size * n), true);
            if (rc != RC_OK) return fail_releasing(o, rc);
            auto* base = static_cast<std::uint8_t*>(o.buffers[kSlotErrorLine0].pointer);
            for (int k = 1; k < n; ++k) view_slot(o, kSlotErrorLine0 + k, base + k * size, size32);
        } else {
            for (int k = 0; k < n; ++k) {
                const ResultCode rc = allocate_slot(o, kSlotErrorLine0 + k, size32, true);
                if (rc != RC_OK) return fail_releasing(o, rc);
            }
        }
    }
    for (int k = n; k < kErrorLineCount; ++k) view_slot(o, kSlotErrorLine0 + k, nullptr, 0);
    return RC_OK;
}

// Call 2: the grey table (monochrome) or the colour table re-gridded onto
// the resource's levels (a 2-point grid for kind 0).
ResultCode accept_grid(EngineBObject& o, ByteSpan res, std::int32_t chosen,
                       std::int32_t* nextResource) {
    *nextResource = chosen;
    CmLut& lut = o.lut;

    if (o.params.colorMode == 0) {
        const ResultCode rc = allocate_slot(o, kSlotLutData, 512, false);
        if (rc != RC_OK) return fail_releasing(o, rc);
        std::int16_t* levels = gray_levels(o);
        // For kinds 0 and 3 these raw values are provisional: accept_matrix replaces them with
        // dither levels.
        for (int i = 0; i < 256; ++i) levels[i] = lut.grayTable[i];
        return RC_OK;
    }

    if (lut.dataBlock == nullptr || lut.data == nullptr) return fail_releasing(o, RC_BAD_PARAMETER);
    // The colour kernels read four-byte entries; the re-gridding splits levels
    // along axis0, which must cover 0..255 strictly rising.
    if (lut.channelCount != 4 || !axis_is_valid(lut.axis0, lut.gridSize0))
        return fail_releasing(o, RC_BAD_PARAMETER);

    // Taken before lut changes: the sizes, axes and data pointer are overwritten below, while
    // regrid_lut still has to read the old grid.
    const CmLut source = lut;
    std::int32_t points;
    if (is_kind(o.params, 0)) {
        points = 2;
        for (std::uint8_t* axis : {lut.axis0, lut.axis1, lut.axis2}) {
            axis[0] = 0;
            axis[1] = 255;
        }
    } else {
        if (!res.has(0, 2 + kRegridPoints)) return RC_BAD_OPTION;
        if (res.le_u16(0) != kRegridPoints) return fail_releasing(o, RC_BAD_OPTION);
        // Validated in a local array first, so refused levels never reach the axes of lut.
        std::uint8_t levels[kRegridPoints];
        for (int i = 0; i < kRegridPoints; ++i) levels[i] = res.u8(2 + i);
        if (!axis_is_valid(levels, kRegridPoints)) return fail_releasing(o, RC_BAD_OPTION);
        points = kRegridPoints;
        std::memcpy(lut.axis0, levels, sizeof levels);
        std::memcpy(lut.axis1, levels, sizeof levels);
        std::memcpy(lut.axis2, levels, sizeof levels);
    }
    // All three axes carry the same levels, which lets one grid index, built from axis0, serve
    // every colour channel.
    lut.gridSize0 = lut.gridSize1 = lut.gridSize2 = points;

    // Four bytes a point: 2 points per axis give 32 bytes, 32 points give 131072.
    const std::uint32_t bytes = static_cast<std::uint32_t>(points * points * points) * 4;
    const ResultCode rc = allocate_slot(o, kSlotLutData, (bytes + 3) / 4 * 4, false);
    if (rc != RC_OK) return fail_releasing(o, rc);
    lut.dataBlock = nullptr;
    lut.data = static_cast<std::uint8_t*>(o.buffers[kSlotLutData].pointer);
    regrid_lut(source, lut, lut.data);
    return RC_OK;
}

// Call 3: the threshold matrix, then every per-level table.
ResultCode accept_matrix(EngineBObject& o, ByteSpan res, std::int32_t* nextResource) {
    *nextResource = -1;

    // Columns wrap by masking, so the width must be a power of two; rows by
    // the line number modulo the height.
    if (!res.has(0, 4)) return RC_BAD_OPTION;
    const std::int32_t width = res.u8(0), height = res.u8(1);
    // A power of two shares no bit with the number below it: 16 & 15 is 0 and passes, 12 & 11 is 8
    // and fails.
    if (width == 0 || (width & (width - 1)) != 0 || height == 0 || res.u8(2) != 2)
        return RC_BAD_OPTION;
    // At most 128 * 255 = 32640, so cell counts fit the 16-bit values the kernels use.
    const std::int32_t cells = width * height;
    if (!res.has(4, static_cast<std::size_t>(cells) * 2)) return RC_BAD_OPTION;
    // Monochrome gridIndex comes from the record's own axis.
    if (o.params.colorMode == 0 && !axis_is_valid(o.lut.axis0, o.lut.gridSize0))
        return RC_BAD_PARAMETER;

    o.matrixWidth = width;
    o.matrixHeight = height;
    o.matrixCells = cells;

    // Rounded up to 4 bytes so that the dither levels, placed behind the matrix in the same block,
    // start on a multiple of 4.
    const std::uint32_t matrixBytes = (static_cast<std::uint32_t>(cells) * 2 + 3) / 4 * 4;
    ResultCode rc = allocate_slot(o, kSlotMatrix, matrixBytes + 512, false);
    if (rc != RC_OK) return fail_releasing(o, rc);
    auto* matrixBase = static_cast<std::uint8_t*>(o.buffers[kSlotMatrix].pointer);
    view_slot(o, kSlotDitherLevel, matrixBase + matrixBytes, 512);
    std::int16_t* matrix = matrix_cells(o);
    for (std::int32_t i = 0; i < cells; ++i) matrix[i] = res.le_s16(4 + static_cast<std::size_t>(i) * 2);

    // Three tables of 256 two-byte entries in one block: dot values, thresholds and grid index.
    rc = allocate_slot(o, kSlotDotValue, 1536, true);
    if (rc != RC_OK) return fail_releasing(o, rc);
    auto* valueBase = static_cast<std::uint8_t*>(o.buffers[kSlotDotValue].pointer);
    view_slot(o, kSlotEdThreshold, valueBase + 512, 512);
    view_slot(o, kSlotGridIndex, valueBase + 1024, 512);

    // In colour, axis0 already holds the levels set by accept_grid, so the index matches the
    // re-gridded table.
    build_grid_index(o.lut.axis0, grid_index(o));

    rc = choose_spread_limits(o.params, o.lut.toneParams[0], o.spreadLimit);
    if (rc != RC_OK) return rc;

    std::int16_t* dotValue = dot_value(o);
    if (!build_dot_values(o.lut.toneParams[0], o.lut.toneParams[1], dotValue))
        return RC_BAD_PARAMETER;
    std::int16_t* ditherLevel = dither_level(o);
    build_dither_levels(cells, dotValue, ditherLevel);

    if (dithers_by_kind(o.params) && o.params.colorMode == 0) {
        // Compose the grey table with the dither levels once.
        std::int16_t* grey = gray_levels(o);
        // Written to grey first, because filling ditherLevel in place would overwrite entries
        // still to be read. If grey[10] is 200 and ditherLevel[200] is 90, both tables end with 90
        // at 10.
        for (int v = 0; v < 256; ++v) grey[v] = ditherLevel[static_cast<std::uint8_t>(grey[v])];
        std::memcpy(ditherLevel, grey, 512);
    }
    build_ed_thresholds(dotValue, ed_threshold(o));
    return RC_OK;
}

}  // namespace

// The call count alone selects the step: list, grid, matrix. Only a successful third call makes
// the object ready.
ResultCode engine_b_set_resource(HalftoneObject* object, ByteSpan resource,
                                 std::int32_t* nextResource) {
    // Returns before counting, so such a call does not use up a step.
    if (nextResource == nullptr) return RC_FAILED;
    EngineBObject& o = as_engine_b(object);
    if (o.resourceCallCount < 0x7FFFFFFF) ++o.resourceCallCount;
    const std::int32_t call = o.resourceCallCount;

    ResultCode rc;
    std::int32_t chosen = 0;
    // Call 1 has no list to choose from yet.
    if (call >= 2) chosen = matrix_resource_number(o);
    if (call >= 2 && chosen == -1) {
        rc = RC_RESOURCE_NOT_FOUND;
    } else if (call >= 4) {
        rc = RC_RESOURCE_NOT_FOUND;
    } else if (o.state == EngineBState::kFailed) {
        rc = RC_NOT_EXPECTED;  // its tables may be gone
    } else if (call == 1) {
        rc = accept_list(o, resource, nextResource);
    } else if (call == 2) {
        rc = accept_grid(o, resource, chosen, nextResource);
    } else {
        rc = accept_matrix(o, resource, nextResource);
    }
    // Any failure is final, and a fourth call fails even a ready object.
    if (rc != RC_OK)
        o.state = EngineBState::kFailed;
    else if (call == 3) {
        // Kernels are set only now, when every table they read has been built.
        o.kernel = choose_kernel(o.params);
        o.waveKernel = choose_wave_kernel(o.params);
        o.state = EngineBState::kReady;
    }
    return rc;
}

}  // namespace kavrin
