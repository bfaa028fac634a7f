// The chain for one page, line by line: dot-grid RGB lines in, plane rows
// out.  Holds the colour object (its index and lookup table loaded) and the
// halftone object (its resources loaded), and cuts each line into bands.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "kavrin.hpp"
#include "print_job.h"
#include "resource_source.h"

namespace kavrin::tool {

class LineHalftoner {
public:
    // Throws ToolError naming the step and the library's result code.
    LineHalftoner(const PrintSettings& s, int width, const ResourceSource& res);
    ~LineHalftoner();

    int width() const { return width_; }
    int plane_count() const { return planeCount_; }
    std::size_t stride() const { return stride_; }
    // RGB samples a line takes (3 bytes each): two a dot where the engine
    // reads two pixels for one dot.
    int samples() const;
    // Line y: samples() RGB samples in; plane_count() rows of stride() bytes
    // out (C, M, Y, K or K), bits past the last dot zero.
    void line(int y, const std::uint8_t* rgb, std::uint8_t* planes);
    void finish();  // deletes the objects, reporting a refusal

private:
    PrintSettings s_;
    int width_, planeCount_, band_;
    std::size_t stride_;
    std::unique_ptr<ColorMatch> cm_;
    std::unique_ptr<Halftone> ht_;
    std::vector<std::uint8_t> src_, lineBuf_;
};

// Rec. 709 luma of an 8-bit RGB pixel.
inline std::uint8_t luma(const std::uint8_t* rgb) {
    return static_cast<std::uint8_t>((54 * rgb[0] + 183 * rgb[1] + 19 * rgb[2] + 128) >> 8);
}

// Dots that one input pixel of the engine stands for: a line is a whole
// number of them.
int dot_unit(const PrintSettings& s);

}  // namespace kavrin::tool
