// Small, valid resources and objects for the chain tests and the fuzz targets,
// made through the public interface only.  A fuzz target replaces one of these
// resources (or the band arguments) by fuzzed bytes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "kavrin32.h"

namespace sample {

using Bytes = std::vector<std::uint8_t>;

// Resource numbers used by the fixture index and resources.
inline constexpr std::int32_t kLutResource = 10;
inline constexpr std::int32_t kEngineBList = 500;
inline constexpr std::int32_t kEngineBGrid = 501;
inline constexpr std::int32_t kEngineBMatrixSquare = 502;  // x resolution = y resolution
inline constexpr std::int32_t kEngineBMatrixWide = 503;    // x resolution = 2 y resolution
inline constexpr std::int32_t kEngineAKey = 301;
inline constexpr std::int32_t kEngineAHeader = 300;
inline constexpr std::int32_t kEngineAThinning = 310;
inline constexpr std::int32_t kEngineAConversion = 311;
inline constexpr std::int32_t kEngineAScreen = 312;

Bytes index_text();
Bytes lut_resource(int gridPoints);
Bytes engine_b_list();
Bytes engine_b_grid();
Bytes engine_b_matrix(int width, int height);
Bytes engine_a_header();
Bytes engine_a_matrix(int width, int height, std::uint32_t seed);

// The built-in answer for a resource number (empty when there is none).
Bytes resource(std::int32_t number);

ColorSettings settings();
HalftoneParams params(std::int32_t kind, std::int32_t colorMode, std::int32_t xResolution,
                      std::int32_t yResolution, std::uint32_t lineWidth);

// A resource source: the bytes for a resource number.
using Source = std::function<Bytes(std::int32_t)>;

// Runs the colour-matching protocol; true when the table is complete.
bool make_cm(const HalftoneParams& params, const Source& source, CmObject** cm);

// A completed colour-matching object for params on the built-in sample
// resources, made once per distinct params and kept for the life of the
// process (fuzz targets reuse it across inputs).  Null when the chain fails.
CmObject* cached_cm(const HalftoneParams& params);

// Creates a halftone object and feeds it resources until it asks for none;
// true when every call succeeded.  *object is set whenever creation did.
bool make_halftone(const HalftoneParams& params, CmLut* lut, const Source& source,
                   HalftoneObject** object);

// Reads fuzz input from the back: options bytes, then the rest.
struct Tail {
    const std::uint8_t* data;
    std::size_t size;
    std::uint8_t take() {
        if (size == 0) return 0;
        --size;
        return data[size];
    }
};

}  // namespace sample
