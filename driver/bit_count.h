// Set bits of a word in a few operations on any x86-64: std::popcount is
// a library call where the build does not assume the processor's
// instruction, and the plane rows are counted on the pages' paths.
#pragma once

#include <cstdint>

namespace kavrin::driver {

inline unsigned count_ones(std::uint64_t v) {
    v -= (v >> 1) & 0x5555555555555555ull;
    v = (v & 0x3333333333333333ull) + ((v >> 2) & 0x3333333333333333ull);
    v = (v + (v >> 4)) & 0x0F0F0F0F0F0F0F0Full;
    return static_cast<unsigned>((v * 0x0101010101010101ull) >> 56);
}

}  // namespace kavrin::driver
