// Building engine B objects in tests: hand-made lookup tables, resources and
// an owner that drives the resource protocol and deletes the object.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/fault_injector.h"
#include "halftone_b/engine_b.h"
#include "halftone_b/engine_b_object.h"
#include "kavrin32.h"

namespace kavrin::testing {

inline HalftoneParams engine_b_params(std::int32_t kind, std::int32_t colorMode,
                                      std::int32_t x = 720, std::int32_t y = 720,
                                      std::uint32_t lineWidth = 64, std::int32_t variant = 1,
                                      std::int32_t inputRatio = 0) {
    HalftoneParams p{};
    p.kind = kind;
    p.variant = variant;
    p.pixelFormat = colorMode != 0 ? 3 : 0;
    p.colorMode = colorMode;
    p.xResolution = x;
    p.yResolution = y;
    p.inputRatio = inputRatio;
    p.lineWidth = lineWidth;
    return p;
}

// A CmLut with n points per axis on the given axis levels, four channels per
// point, and its grid data held by the test.
struct LutFixture {
    CmLut lut{};
    std::vector<std::uint8_t> data;

    explicit LutFixture(std::vector<std::uint8_t> axis = {0, 255}) {
        const auto n = static_cast<std::int32_t>(axis.size());
        lut.lutType = 1;
        lut.channelCount = 4;
        lut.toneParams[0] = 500;
        lut.toneParams[1] = 100;
        lut.gridSize0 = lut.gridSize1 = lut.gridSize2 = n;
        for (std::int32_t i = 0; i < n; ++i)
            lut.axis0[i] = lut.axis1[i] = lut.axis2[i] = axis[static_cast<std::size_t>(i)];
        for (int i = 0; i < 256; ++i) lut.grayTable[i] = static_cast<std::uint8_t>(255 - i);
        data.assign(static_cast<std::size_t>(n * n * n * 4), 0);
        lut.data = data.data();
        lut.dataBlock = data.data();  // any non-null block: the engine never frees it
        lut.halftoneResource = 40;
    }
    std::int32_t n() const { return lut.gridSize0; }
    std::uint8_t* point(std::int32_t a, std::int32_t b, std::int32_t c) {
        return data.data() + static_cast<std::size_t>(((a * n() + b) * n() + c) * 4);
    }
    // Every grid point holds the same four channel values.
    void fill(std::uint8_t c0, std::uint8_t c1, std::uint8_t c2, std::uint8_t c3) {
        for (std::size_t i = 0; i < data.size(); i += 4) {
            data[i] = c0;
            data[i + 1] = c1;
            data[i + 2] = c2;
            data[i + 3] = c3;
        }
    }
};

inline std::vector<std::uint8_t> list_resource(const std::vector<std::int16_t>& numbers) {
    std::vector<std::uint8_t> bytes;
    for (std::int16_t v : numbers) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return bytes;
}

// The 32 levels 0, 8, 16, ..., 240, 255 (or the given ones) after the count 32.
inline std::vector<std::uint8_t> grid_resource(std::vector<std::uint8_t> levels = {}) {
    if (levels.empty())
        for (int i = 0; i < 32; ++i) levels.push_back(static_cast<std::uint8_t>(i == 31 ? 255 : i * 8));
    std::vector<std::uint8_t> bytes;
    bytes.push_back(static_cast<std::uint8_t>(levels.size() & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(levels.size() >> 8));
    for (std::uint8_t level : levels) bytes.push_back(level);
    return bytes;
}

inline std::vector<std::uint8_t> matrix_resource(std::uint8_t width, std::uint8_t height,
                                                 const std::vector<std::int16_t>& cells) {
    std::vector<std::uint8_t> bytes = {width, height, 2, 0};
    for (std::int16_t v : cells) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return bytes;
}

// The 4 x 4 matrix 0..15 in raster order.
inline std::vector<std::uint8_t> ramp_matrix_4x4() {
    std::vector<std::int16_t> cells;
    for (std::int16_t i = 0; i < 16; ++i) cells.push_back(i);
    return matrix_resource(4, 4, cells);
}

inline ResultCode feed(HalftoneObject* object, const std::vector<std::uint8_t>& bytes,
                       std::int32_t* next) {
    return engine_b_set_resource(object, ByteSpan{bytes.data(), bytes.size()}, next);
}

// An engine B object, deleted (and checked for leaks) at the end of the test.
struct EngineB {
    HalftoneObject* object = nullptr;
    std::size_t blocksBefore = fault::live_blocks();

    EngineB() = default;
    EngineB(const HalftoneParams& params, CmLut& lut) { create(params, lut); }
    EngineB(const EngineB&) = delete;
    EngineB& operator=(const EngineB&) = delete;
    ~EngineB() {
        if (object != nullptr) {
            EXPECT_EQ(engine_b_delete(object), RC_OK);
            EXPECT_EQ(fault::live_blocks(), blocksBefore);
        }
    }

    ResultCode create(const HalftoneParams& params, CmLut& lut) {
        std::int32_t first = 0;
        return engine_b_create(params, &lut, nullptr, &first, &object);
    }
    EngineBObject& o() { return as_engine_b(object); }

    // Runs the three resource calls with the given matrix; stops at the first failure.
    ResultCode setup(const std::vector<std::uint8_t>& matrix = ramp_matrix_4x4(),
                     const std::vector<std::uint8_t>& grid = grid_resource()) {
        std::int32_t next = 0;
        const auto list = list_resource({11, 12, 13, -1});
        ResultCode rc = feed(object, list, &next);
        if (rc != RC_OK) return rc;
        rc = feed(object, grid, &next);
        if (rc != RC_OK) return rc;
        return feed(object, matrix, &next);
    }
};

// One band call's output: planeCount planes of `bytes` bytes each, stride `bytes`.
struct Planes {
    std::vector<std::uint8_t> bytes;
    std::uint32_t stride;

    explicit Planes(std::uint32_t perPlane, std::uint8_t fillByte = 0, int count = 4)
        : bytes(static_cast<std::size_t>(perPlane) * count, fillByte), stride(perPlane) {}
    std::uint8_t* data() { return bytes.data(); }
    std::uint8_t at(int plane, std::uint32_t i) const { return bytes[plane * stride + i]; }
    // Dot at position i of a plane (bit i from the most significant bit of byte 0).
    bool dot(int plane, std::uint32_t i) const {
        return (at(plane, i / 8) & (0x80 >> (i % 8))) != 0;
    }
};

inline BandArgs band_args(const std::uint8_t* src, Planes& out, std::uint32_t count,
                          std::uint32_t start, std::uint32_t line, std::int32_t bitOffset = 0) {
    return BandArgs{src, out.data(), out.stride, bitOffset, count, start, 0, line, 0, nullptr};
}

// Four-byte pixels from (r, g, b) triples.
inline std::vector<std::uint8_t> xrgb(const std::vector<std::array<std::uint8_t, 3>>& pixels) {
    std::vector<std::uint8_t> bytes;
    for (const auto& p : pixels) {
        bytes.push_back(0);
        for (std::uint8_t c : p) bytes.push_back(c);
    }
    return bytes;
}

}  // namespace kavrin::testing
