// Kind-0 ordered dither.  Colour: each of red, green and blue is reduced to
// one bit (above 128 is light), so the table has eight entries.
// Monochrome: one grey byte per dot through the composed dither levels.
#include <algorithm>

#include "kernels.h"

namespace kavrin {

namespace {

// Entry number of a pixel in the eight-entry table: red, green, blue bits.
std::int32_t light_bits(const std::uint8_t* pixel) {
    return (pixel[1] > 128 ? 4 : 0) | (pixel[2] > 128 ? 2 : 0) | (pixel[3] > 128 ? 1 : 0);
}

// Dither levels of the four channels of a table entry.
void entry_levels(EngineBObject& o, std::int32_t bits, std::int32_t level[4]) {
    const std::uint8_t* entry = lut_data(o) + static_cast<std::size_t>(bits) * 4;
    const std::int16_t* dither = dither_level(o);
    for (int k = 0; k < 4; ++k) level[k] = dither[entry[k]];
}

}  // namespace

ResultCode kind0_color(EngineBObject& o, const BandArgs& band) {
    o.lastLine = band.line;

    const MatrixRow row = matrix_row(o, band.line);
    const std::int32_t c1 = static_cast<std::int16_t>(o.matrixCells - 1);
    const bool onePixelPerPair = o.params.inputRatio == 1;

    PlaneWriter out(band.planes, band.planeStride, band.bitOffset, 4);

    auto dot = [&](std::uint32_t x, std::int32_t bits) {
        if (bits != 7) {  // all three light: nothing to print
            std::int32_t level[4];
            entry_levels(o, bits, level);
            const std::int32_t m = row.at(x);
            const std::int32_t r = c1 - m;
            if (m < level[3]) out.dot(3);
            if (level[0] + level[3] > c1) {
                if (r < level[0]) out.dot(0);
            } else if (level[3] <= m && m < level[3] + level[0]) {
                out.dot(0);
            }
            if (r < level[1]) out.dot(1);
            if (r < level[2]) out.dot(2);
        }
        out.advance();
    };

    const std::uint8_t* in = band.src;
    const std::uint32_t pairs = band.count / 2;
    for (std::uint32_t p = 0; p < pairs; ++p) {
        const std::uint32_t x = band.start + 2 * p;
        const std::int32_t first = light_bits(in);
        std::int32_t second = first;
        if (onePixelPerPair) {
            in += 4;
        } else {
            second = light_bits(in + 4);
            in += 8;
        }
        dot(x, first);
        dot(x + 1, second);
    }
    if (band.count % 2 != 0) {  // no white test for the odd last dot
        const std::uint32_t x = band.start + band.count - 1;
        std::int32_t level[4];
        entry_levels(o, light_bits(in), level);
        const std::int32_t m = row.at(x);
        out.put(odd_last_dot_planes(m, o.matrixCells - 1 - m, level));
    }
    out.finish();
    return RC_OK;
}

ResultCode mono_ordered_dither(EngineBObject& o, const BandArgs& band) {
    if (band.extraBuffer != nullptr) return RC_UNEXPECTED_BUFFER;
    o.lastLine = band.line;

    const MatrixRow row = matrix_row(o, band.line);
    const std::int16_t* dither = dither_level(o);
    const bool twoLevels = o.params.kind == 0;
    const std::int32_t ratio = o.params.inputRatio;

    PlaneWriter out(band.planes, band.planeStride, band.bitOffset, 1);

    const std::uint8_t* in = band.src;
    std::uint8_t byte = 0;
    for (std::uint32_t i = 0; i < band.count; ++i) {
        const std::uint32_t x = band.start + i;
        if (ratio == 1) {
            if ((i & 1) == 0) byte = *in++;  // one byte covers two dots
        } else if (ratio == -1) {
            byte = std::min(in[0], in[1]);
            in += 2;
        } else {
            byte = *in++;
        }
        const std::int32_t level = twoLevels ? dither[byte > 128 ? 255 : 0] : dither[byte];
        if (level != 0 && row.at(x) < level) out.dot(0);
        out.advance();
    }
    out.finish();
    return RC_OK;
}

}  // namespace kavrin
