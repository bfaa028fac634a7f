// The arguments of one HalftoneThk band call, as both engines receive them.
#pragma once

#include <cstdint>

namespace kavrin {

struct BandArgs {
    const std::uint8_t* src;
    std::uint8_t* planes;
    std::uint32_t planeStride;
    std::int32_t bitOffset;
    std::uint32_t count;
    std::uint32_t start;
    std::uint32_t argument8;
    std::uint32_t line;
    std::int32_t argument10;
    void* argument11;
};

}  // namespace kavrin
