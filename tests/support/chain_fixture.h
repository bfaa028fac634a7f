// Small images and helpers for the print-chain tests.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "builtin_resources.h"
#include "image.h"
#include "image_io.h"
#include "print_job.h"
#include "support/temp_dir.h"

namespace kavrin::driver::test {

// Flat grey patches side by side, each patchWidth pixels wide.
inline RgbImage grey_patches(const std::vector<int>& levels, int patchWidth, int height) {
    RgbImage img(static_cast<int>(levels.size()) * patchWidth, height);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < img.width; ++x) {
            std::uint8_t* p = img.at(x, y);
            p[0] = p[1] = p[2] = static_cast<std::uint8_t>(levels[x / patchWidth]);
        }
    return img;
}

// Dot positions in columns [x0, x1) that take ink of any plane.
inline std::uint64_t dots_in(const PrintResult& r, int x0, int x1) {
    std::uint64_t n = 0;
    for (int y = 0; y < r.height; ++y)
        for (int x = x0; x < x1; ++x) {
            bool ink = false;
            for (const BitPlane& p : r.planes) ink = ink || p.dot(x, y);
            n += ink;
        }
    return n;
}

// All dots of every plane in columns [x0, x1).
inline std::uint64_t all_dots_in(const PrintResult& r, int x0, int x1) {
    std::uint64_t n = 0;
    for (const BitPlane& p : r.planes)
        for (int y = 0; y < r.height; ++y)
            for (int x = x0; x < x1; ++x) n += p.dot(x, y);
    return n;
}

// The built-in set written out as a resource directory.
inline void dump_builtin(const std::filesystem::path& dir) {
    for (std::size_t i = 0; i < kBuiltinResourceCount; ++i) {
        const BuiltinResource& r = kBuiltinResources[i];
        write_binary_file(dir / (std::to_string(r.number) + ".bin"),
                          std::vector<std::uint8_t>(r.bytes, r.bytes + r.size));
    }
}

}  // namespace kavrin::driver::test
