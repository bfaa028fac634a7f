// Band kernels of engine B and the pieces they share.
//
// Every kernel receives a band that the dispatcher has already checked:
// start + count lies within lineWidth, bandFlags is 0, the object holds all
// its tables, bitOffset is 0..7 and src / planes are present when the band
// reads or writes them.
#pragma once

#include <cstdint>

#include "engine_b_object.h"
#include "error_spread.h"
#include "halftone/band_args.h"
#include "halftone/plane_writer.h"
#include "kavrin32.h"

namespace kavrin {

// The kernel for the object's kind, colour mode, variant and resolution
// (kernel_choice.cpp); engine B stores it in the object once it is ready.
BandKernel choose_kernel(const HalftoneParams& params);

// ---- bands of a wavefront of lines (wave_lines.h) -------------------------------
//
// Lines of one object halftoned on several threads at once: each line runs
// behind the one before it, so that every error cell sees the two lines'
// accesses in raster order.  The bookkeeping's decisions are made
// beforehand, one band after the other in raster order; the kernel is held
// back by the caller's hooks.
struct BandWave {
    std::uint32_t clearFrom = 0, clearTo = 0;  // columns the bookkeeping clears
    void* context = nullptr;
    // Returns once the line before has finished every dot left of column
    // `dots` (past the line's width: the whole line).
    void (*wait)(void* context, std::uint32_t dots) = nullptr;
    // This line has finished every dot left of column `dots`.
    void (*reached)(void* context, std::uint32_t dots) = nullptr;
};

// Dots [a, b) of a line touch the cells of columns a - 21 .. b + 22 (the
// spreads reach 21 columns left and 23 right); the line before no longer
// touches them once its dots left of b + 44 are done.
inline constexpr std::uint32_t kWaveLag = 21 + 23;

// Dots between two looks at the wave in the kernels that go dot by dot.
inline constexpr std::uint32_t kWaveStep = 64;

// A kernel's view of its wave: no-ops for a lone band (null).
class WaveGate {
public:
    explicit WaveGate(const BandWave* wave) : wave_(wave) {}
    bool active() const { return wave_ != nullptr; }
    // Before dots up to (not including) column end are run.
    void before(std::uint32_t end) const {
        if (wave_ != nullptr) wave_->wait(wave_->context, end + kWaveLag);
    }
    // Once the dots left of column end are done.
    void after(std::uint32_t end) const {
        if (wave_ != nullptr) wave_->reached(wave_->context, end);
    }
    // At dot x of a band ending at column end, in a kernel that goes dot by
    // dot: every kWaveStep dots from the band's start, reports the dots done
    // and waits for room for the next step.
    void step(std::uint32_t i, std::uint32_t x, std::uint32_t end) const {
        if (wave_ == nullptr || i % kWaveStep != 0) return;
        after(x);
        before(end - x < kWaveStep ? end : x + kWaveStep);
    }

private:
    const BandWave* wave_;
};

// WaveKernel (engine_b_object.h): a kernel that reads and writes error
// lines, run as a band of a wave, or alone with a null wave.

// The wave twin of choose_kernel, or null for kernels whose bands read no
// error line (any number of objects gives their bytes).
WaveKernel choose_wave_kernel(const HalftoneParams& params);

// Whether the object's bands keep the bookkeeping (all diffusing kernels but
// kind 3's, which only records the line).
inline bool keeps_bookkeeping(const HalftoneParams& params) { return params.kind != 3; }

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

// Wave twins of the diffusing kernels above.
ResultCode color_error_diffusion_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave);
ResultCode color_error_diffusion_1440_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave);
ResultCode mono_error_diffusion_standard_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave);
ResultCode mono_error_diffusion_wide_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave);
ResultCode kind3_color_one_channel_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave);

// ---- error-line bookkeeping (error_line_bookkeeping.cpp) -----------------------

// Clears the stale cells of the given error lines (column-0 pointers, see
// error_line()) before a band is diffused, and records line and end in
// lastLine / lastEnd.  end is start + count of the band.
void error_line_bookkeeping(EngineBObject& o, std::int16_t* const* lines, int lineCount,
                            std::uint32_t line, std::uint32_t start, std::uint32_t end);

// The bookkeeping's decision alone: records line and end as above and
// returns the columns [from, to) to clear (from >= to: none).
struct ColumnRange {
    std::uint32_t from, to;
};
ColumnRange error_line_stale_columns(EngineBObject& o, std::uint32_t line, std::uint32_t start,
                                     std::uint32_t end);

// The bookkeeping of a band: decided and applied now for a lone band, or
// applied as decided beforehand for a band of a wave, once the line before
// has left the columns alone.
void band_bookkeeping(EngineBObject& o, const BandWave* wave, std::int16_t* const* lines, int lineCount,
                      const BandArgs& band);

// ---- per-dot building blocks of the colour kernels --------------------------------

// Noise of a matrix value: its low byte with bit 0 cleared (0..254).
constexpr std::int32_t matrix_noise(std::int32_t m) { return m & 0xFE; }

// Threshold offset of a noise value: +24 / +20 at or below 128, -20 / -24 above.
constexpr std::int32_t threshold_offset(std::int32_t noise) {
    if (noise > 128) return noise >= 248 ? -24 : -20;
    return noise < 8 ? 24 : 20;
}

// Grid node of one component: the lower node, or the upper one when the
// lower node's weight does not exceed the noise.
constexpr std::int32_t grid_node(const GridIndexEntry& entry, std::int32_t noise) {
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
// below it.  Bit k set for a dot on plane k.
constexpr unsigned odd_last_dot_planes(std::int32_t m, std::int32_t r, const std::int32_t level[4]) {
    unsigned dots = 0;
    if (m < level[3])
        dots |= 8u;
    else if (m < level[0] + level[3])
        dots |= 1u;
    if (r < level[1])
        dots |= 2u;
    else if (r < level[1] + level[2])
        dots |= 4u;
    return dots;
}

// The dots of the odd last dot of a colour error-diffusion band, placed by
// odd_last_dot_planes from its levels: the pixel's own bytes for four-ink
// input, otherwise the table entry at the nodes chosen with the middle
// noise, faint entries dropped, through the dither levels.
unsigned odd_last_dot_set(EngineBObject& o, const BandArgs& band, const std::uint8_t* pixel);

// The odd last dot of a kind-3 band (its own noise, no smoothing; pixels of
// four ink levels give the levels directly), placed by odd_last_dot_planes.
unsigned kind3_odd_last_dot_set(EngineBObject& o, const std::uint8_t* pixel, std::int32_t m);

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
                                      ChannelSpread spread, const BandWave* wave = nullptr);

}  // namespace kavrin
