// Band kernels of engine B and the pieces they share.
//
// Every kernel receives a band that the dispatcher has already checked:
// start + count lies within lineWidth, argument 10 is 0, the object holds all
// its tables, bitOffset is 0..7 and src / planes are present when the band
// reads or writes them.
#pragma once

#include <cstdint>

#include "engine_b_object.h"
#include "error_spread.h"
#include "halftone/band_args.h"
#include "kavrin32.h"

namespace kavrin {

// The kernel for the object's kind, colour mode, variant and resolution
// (kernel_choice.cpp); engine B stores it in the object once it is ready.
BandKernel choose_kernel(const HalftoneParams& params);

// ---- the kernels of the dispatch table ---------------------------------------

// Colour error diffusion with the standard spread (color_error_diffusion.cpp).
ResultCode color_error_diffusion(EngineBObject& o, const BandArgs& band);
// Colour error diffusion at 1440 x 720, wide spread (color_error_diffusion_1440.cpp).
ResultCode color_error_diffusion_1440(EngineBObject& o, const BandArgs& band);
// Single-channel error diffusion, standard and wide spread (mono_error_diffusion.cpp).
ResultCode mono_error_diffusion_standard(EngineBObject& o, const BandArgs& band);
ResultCode mono_error_diffusion_wide(EngineBObject& o, const BandArgs& band);
// Kind 3 colour: channel 1 diffused on one error line, or all four dithered (kind3_kernels.cpp).
ResultCode kind3_color_one_channel(EngineBObject& o, const BandArgs& band);
ResultCode kind3_color_dither(EngineBObject& o, const BandArgs& band);
// Kind 0 colour (eight-entry table) and monochrome ordered dither (kind0_kernels.cpp).
ResultCode kind0_color(EngineBObject& o, const BandArgs& band);
ResultCode mono_ordered_dither(EngineBObject& o, const BandArgs& band);

// ---- error-line bookkeeping (error_line_bookkeeping.cpp) -----------------------

// Clears the stale cells of the given error lines (column-0 pointers, see
// error_line()) before a band is diffused, and records line and end in
// lastLine / lastEnd.  end is start + count of the band.
void error_line_bookkeeping(EngineBObject& o, std::int16_t* const* lines, int lineCount,
                            std::uint32_t line, std::uint32_t start, std::uint32_t end);

// ---- plane writer --------------------------------------------------------------

// Packs one dot per bit, first dot in the most significant bit, into up to
// four planes planeStride bytes apart.  The first byte keeps its bits before
// bitOffset; the last byte loses its bits after the band.
struct PlaneWriter {
    std::uint8_t* planes = nullptr;
    std::size_t stride = 0;
    int planeCount = 0;
    std::size_t byteIndex = 0;
    std::uint8_t mask = 0x80;
    std::uint8_t bytes[4] = {0, 0, 0, 0};

    void start(std::uint8_t* planesIn, std::uint32_t planeStride, std::int32_t bitOffset,
               int count) {
        planes = planesIn;
        stride = planeStride;
        planeCount = count;
        byteIndex = 0;
        mask = static_cast<std::uint8_t>(0x80u >> bitOffset);
        const auto keep = static_cast<std::uint8_t>(0xFF00u >> bitOffset);
        for (int k = 0; k < planeCount; ++k)
            bytes[k] = bitOffset > 0 ? static_cast<std::uint8_t>(planes[k * stride] & keep) : 0;
    }
    void dot(int plane) { bytes[plane] |= mask; }
    void advance() {
        mask >>= 1;
        if (mask != 0) return;
        store();
        ++byteIndex;
        for (int k = 0; k < planeCount; ++k) bytes[k] = 0;
        mask = 0x80;
    }
    void finish() {
        if (mask != 0x80) store();
    }

private:
    void store() {
        for (int k = 0; k < planeCount; ++k) planes[k * stride + byteIndex] = bytes[k];
    }
};

// ---- per-dot building blocks of the colour kernels --------------------------------

// Noise of a matrix value: its low byte with bit 0 cleared (0..254).
inline std::int32_t matrix_noise(std::int32_t m) { return m & 0xFE; }

// Threshold offset of a noise value: +24 / +20 at or below 128, -20 / -24 above.
inline std::int32_t threshold_offset(std::int32_t noise) {
    if (noise > 128) return noise >= 248 ? -24 : -20;
    return noise < 8 ? 24 : 20;
}

// Grid node of one component: the lower node, or the upper one when the
// lower node's weight does not exceed the noise.
inline std::int32_t grid_node(const GridIndexEntry& entry, std::int32_t noise) {
    return entry.weight <= noise ? entry.lower + 1 : entry.lower;
}

// Entry of the 32 x 32 x 32 four-byte colour table.
inline const std::uint8_t* lut_entry32(const std::uint8_t* table, std::int32_t i0,
                                       std::int32_t i1, std::int32_t i2) {
    return table + static_cast<std::size_t>((i0 * 32 + i1) * 32 + i2) * 4;
}

// The dithered placement of an odd last dot from its four levels, with m the
// dot's matrix value and r = matrixCells - 1 - m: channel 3 low in the
// matrix, else channel 0 above it; channel 1 from the top, else channel 2
// below it.
inline void place_odd_last_dot(PlaneWriter& w, std::int32_t m, std::int32_t r,
                               const std::int32_t level[4]) {
    if (m < level[3])
        w.dot(3);
    else if (m < level[0] + level[3])
        w.dot(0);
    if (r < level[1])
        w.dot(1);
    else if (r < level[1] + level[2])
        w.dot(2);
}

// Levels of the odd last dot of a colour error-diffusion band: the pixel's
// own bytes for four-ink input, otherwise the table entry at the nodes chosen
// with the middle noise, faint entries dropped, through the dither levels.
void odd_dot_levels(EngineBObject& o, const std::uint8_t* pixel, std::int32_t level[4]);

// How one diffused channel of the colour kernel spreads its error: the
// standard spread, or an adapter onto another spread with the same inputs
// (loweredLimit may be ignored).  Returns the new carry.
using ChannelSpread = std::int32_t (*)(std::int16_t* line, std::uint32_t x, std::int32_t e,
                                       std::int32_t level, bool dot, std::int32_t carry,
                                       bool flag, bool loweredLimit, const std::int32_t limits[4]);

// The colour error-diffusion band with the given spread for channels 0, 1
// and 3: the table lookup with dithered grid nodes, the smoothing, the black
// history, the white and black pixel rules, channel 2 dithered, the odd last
// dot and the plane output are all shared.
ResultCode color_error_diffusion_with(EngineBObject& o, const BandArgs& band,
                                      ChannelSpread spread);

}  // namespace kavrin
