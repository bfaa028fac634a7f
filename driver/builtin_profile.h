// The CMYK profile the built-in lookup tables are made from, compiled in
// (generated at build time) so that a separation can carry it.
#pragma once

#include <cstddef>
#include <cstdint>

namespace kavrin::driver {

extern const std::uint8_t kBuiltinCmykProfile[];
extern const std::size_t kBuiltinCmykProfile_size;

}  // namespace kavrin::driver
