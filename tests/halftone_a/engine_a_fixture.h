// Hand-made lookup tables, header texts and matrices for the engine A tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "base/fault_injector.h"
#include "base/memory_block.h"
#include "halftone_a/engine_a.h"
#include "halftone_a/engine_a_object.h"

namespace kavrin::test {

using PointFn = std::function<void(int a, int b, int c, std::uint8_t* out)>;

// A CmLut with an n-point cube of `channels`-byte points, axis levels
// spread evenly from 0 to 255, grid data in a module memory block (the
// re-gridding releases it like the colour-matching object's own).
struct LutHolder {
    CmLut lut{};

    LutHolder(int n, int channels, const PointFn& point) {
        lut.channelCount = channels;
        lut.gridSize0 = lut.gridSize1 = lut.gridSize2 = n;
        for (int i = 0; i < 32; ++i) {
            const auto marker = static_cast<std::uint8_t>(0xA0 + i);
            lut.axis0[i] = lut.axis1[i] = lut.axis2[i] = marker;
        }
        for (int i = 0; i < n; ++i) {
            const auto level = static_cast<std::uint8_t>(i * 255 / (n - 1));
            lut.axis0[i] = lut.axis1[i] = lut.axis2[i] = level;
        }
        const std::size_t bytes = static_cast<std::size_t>(n) * n * n * channels;
        lut.dataBlock = mem_allocate(bytes, true);
        lut.data = static_cast<std::uint8_t*>(lut.dataBlock);
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < n; ++b)
                for (int c = 0; c < n; ++c)
                    point(a, b, c, lut.data + (((a * n + b) * n + c) * channels));
        lut.engineParams[0] = 200;
        lut.engineParams[2] = 300;
        lut.halftoneResource = 301;
    }
    ~LutHolder() {
        if (lut.dataBlock != nullptr) mem_release(lut.dataBlock);
    }
    LutHolder(const LutHolder&) = delete;
    LutHolder& operator=(const LutHolder&) = delete;

    std::vector<std::uint8_t> data_copy() const {
        const std::size_t bytes = static_cast<std::size_t>(lut.gridSize0) * lut.gridSize1 *
                                  lut.gridSize2 * lut.channelCount;
        return std::vector<std::uint8_t>(lut.data, lut.data + bytes);
    }
};

// A small 4-channel table whose points depend on all three indices.
inline void mixed_point(int a, int b, int c, std::uint8_t* out) {
    out[0] = static_cast<std::uint8_t>(255 - a * 15);
    out[1] = static_cast<std::uint8_t>((b * 37 + c * 11) & 255);
    out[2] = static_cast<std::uint8_t>((a * b * 5 + c * 3) & 255);
    out[3] = static_cast<std::uint8_t>((a + b + c) * 5);
}

inline HalftoneParams engine_a_params(std::int32_t pixelFormat = 1, std::int32_t colorMode = 1,
                                      std::int32_t inputRatio = 0, std::uint32_t lineWidth = 64) {
    HalftoneParams p{};
    p.kind = 2;
    p.pixelFormat = pixelFormat;
    p.colorMode = colorMode;
    p.xResolution = 720;
    p.yResolution = 720;
    p.inputRatio = inputRatio;
    p.lineWidth = lineWidth;
    return p;
}

// A header text: a title line, the given entry lines, then END.  Each line
// ends in CR LF.
inline std::string header_text(const std::vector<std::string>& lines, bool withEnd = true) {
    std::string text = "halftone table\r\n";
    for (const std::string& line : lines) text += line + "\r\n";
    if (withEnd) text += "END \r\n";
    return text;
}

inline ByteSpan span_of(const std::string& text) {
    return ByteSpan{reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

inline ByteSpan span_of(const std::vector<std::uint8_t>& bytes) {
    return ByteSpan{bytes.data(), bytes.size()};
}

// Matrix resource bytes: width and height (256 written as 255), then cells.
inline std::vector<std::uint8_t> matrix_resource(int width, int height,
                                                 const std::vector<std::uint8_t>& cells) {
    std::vector<std::uint8_t> bytes(2 + cells.size());
    bytes[0] = static_cast<std::uint8_t>(width == 256 ? 255 : width);
    bytes[1] = static_cast<std::uint8_t>(height == 256 ? 255 : height);
    for (std::size_t i = 0; i < cells.size(); ++i) bytes[2 + i] = cells[i];
    return bytes;
}

inline std::vector<std::uint8_t> uniform_matrix(int width, int height, std::uint8_t value) {
    return matrix_resource(width, height,
                           std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height, value));
}

inline EngineAObject& obj(HalftoneObject* object) { return as_engine_a(object); }

inline int registered_blocks(const EngineAObject& object) {
    int n = 0;
    for (const RegistrySlot& slot : object.registry.slots) n += slot.block != nullptr ? 1 : 0;
    return n;
}

// Creates an object and feeds it a header and the matrices, by number.
struct EngineA {
    HalftoneObject* object = nullptr;
    std::int32_t next = 0;

    ResultCode create(CmLut& lut, const HalftoneParams& params) {
        return engine_a_create(params, &lut, nullptr, &next, &object);
    }
    ResultCode feed(ByteSpan bytes) { return engine_a_set_resource(object, bytes, &next); }
    ResultCode feed(const std::string& text) { return feed(span_of(text)); }
    ResultCode feed(const std::vector<std::uint8_t>& bytes) { return feed(span_of(bytes)); }
    EngineAObject& o() const { return as_engine_a(object); }

    ~EngineA() {
        if (object != nullptr) {
            EXPECT_EQ(engine_a_delete(object), RC_OK);
        }
    }
};

}  // namespace kavrin::test
