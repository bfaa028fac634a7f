// Band kernels on objects whose tables are small enough to work out by hand.
//
// The object is made through the resource calls (so every table lives where
// the engine puts it) and its per-level tables are then overwritten with
// plain values:
//   edThreshold 128 and dotValue 255 at every level, ditherLevel[v] = v,
//   spread limits 200, 150, 100, 50;
//   monochrome: grey level of byte v is v;
//   colour: the grid node of level v is v / 8 exactly (weight 255) and every
//   table entry is 0 until a test sets it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "engine_b_fixture.h"
#include "halftone_b/kernels.h"

namespace kavrin::testing {

// A one-row matrix whose cells are the given values (width a power of two).
inline std::vector<std::uint8_t> row_matrix(const std::vector<std::int16_t>& cells) {
    return matrix_resource(static_cast<std::uint8_t>(cells.size()), 1, cells);
}

// The 16 x 1 matrix whose cell in column x is x: plane bits then read as
// sets of matrix values.
inline std::vector<std::uint8_t> ramp_row_16() {
    std::vector<std::int16_t> cells;
    for (std::int16_t i = 0; i < 16; ++i) cells.push_back(i);
    return row_matrix(cells);
}

struct KernelObject {
    LutFixture source;
    EngineB engine;

    KernelObject(const HalftoneParams& params, const std::vector<std::uint8_t>& matrix) {
        EXPECT_EQ(engine.create(params, source.lut), RC_OK);
        EXPECT_EQ(engine.setup(matrix), RC_OK);
        EngineBObject& obj = o();
        for (int v = 0; v < 256; ++v) {
            ed_threshold(obj)[v] = 128;
            dot_value(obj)[v] = 255;
            dither_level(obj)[v] = static_cast<std::int16_t>(v);
            grid_index(obj)[v] = GridIndexEntry{static_cast<std::uint8_t>(v / 8), 255};
        }
        const std::int32_t limits[4] = {200, 150, 100, 50};
        std::memcpy(obj.spreadLimit, limits, sizeof limits);
        if (params.colorMode == 0) {
            for (int v = 0; v < 256; ++v) gray_levels(obj)[v] = static_cast<std::int16_t>(v);
        } else {
            std::memset(obj.buffers[kSlotLutData].pointer, 0, obj.buffers[kSlotLutData].size);
        }
    }

    EngineBObject& o() { return engine.o(); }

    // Cell of column x in error line k (x may be negative: the spare cells).
    std::int16_t& cell(int k, int x) { return error_line(o(), k)[x]; }

    // Entry of the 32 x 32 x 32 colour table, or of the eight-entry kind-0 table.
    std::uint8_t* entry32(int i0, int i1, int i2) {
        return static_cast<std::uint8_t*>(o().buffers[kSlotLutData].pointer) +
               ((i0 * 32 + i1) * 32 + i2) * 4;
    }
    std::uint8_t* entry8(int bits) {
        return static_cast<std::uint8_t*>(o().buffers[kSlotLutData].pointer) + bits * 4;
    }
    static void set(std::uint8_t* entry, std::uint8_t c0, std::uint8_t c1, std::uint8_t c2,
                    std::uint8_t c3) {
        entry[0] = c0;
        entry[1] = c1;
        entry[2] = c2;
        entry[3] = c3;
    }

    // Calls a kernel directly on a band; src is read only as far as the band needs.
    ResultCode run(BandKernel kernel, const std::vector<std::uint8_t>& src, Planes& out,
                   std::uint32_t count, std::uint32_t start, std::uint32_t line,
                   std::int32_t bitOffset = 0, void* extraBuffer = nullptr) {
        BandArgs band = band_args(src.empty() ? nullptr : src.data(), out, count, start, line,
                                  bitOffset);
        band.extraBuffer = extraBuffer;
        return kernel(o(), band);
    }
};

// Sixteen dots of one plane as a 16-bit mask, the first dot in bit 15.
inline std::uint32_t mask16(const Planes& out, int plane) {
    return (static_cast<std::uint32_t>(out.at(plane, 0)) << 8) | out.at(plane, 1);
}

}  // namespace kavrin::testing
