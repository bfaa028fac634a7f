// Colour error diffusion: each dot looks its colour up in the 32-point table
// with a dithered choice of grid node, smooths the inks against the previous
// dot, diffuses channels 0, 1 and 3 and orders-dithers channel 2.
#include "kernels.h"

namespace kavrin {

namespace {

// Input pixel reduced to its three components; byte 0 is dropped, so two pixels differing only
// there compare equal.
struct Pixel {
    std::uint8_t c[3];  // components 0..2, from bytes 1..3 of a four-byte pixel

    bool operator==(const Pixel&) const = default;
    bool white() const { return c[0] == 255 && c[1] == 255 && c[2] == 255; }
    bool black() const { return c[0] == 0 && c[1] == 0 && c[2] == 0; }
};

Pixel read_pixel(const std::uint8_t* p) { return Pixel{{p[1], p[2], p[3]}}; }

}  // namespace

// Decides the unpaired last dot without error diffusion: no error cell, carry or smoothing state
// is read or written. Format 4 takes the pixel's four bytes directly as levels; otherwise they
// come from the table through dither_level. Needs band.count of at least 1, since the dot's column
// is start + count - 1.
unsigned odd_last_dot_set(EngineBObject& o, const BandArgs& band, const std::uint8_t* pixel) {
    std::int32_t level[4];
    if (o.params.pixelFormat == 4) {
        for (int k = 0; k < 4; ++k) level[k] = pixel[k];
    } else {
        const GridIndexEntry* gi = grid_index(o);
        const std::int32_t n = o.lut.gridSize0;
        std::int32_t index[3];
        // A fixed 128 stands in for the matrix noise, so the node depends on the pixel alone.
        for (int i = 0; i < 3; ++i) index[i] = grid_node(gi[pixel[1 + i]], 128);
        const std::uint8_t* entry =
            lut_data(o) + static_cast<std::size_t>((index[0] * n + index[1]) * n + index[2]) * 4;
        const std::int16_t* ditherLevel = dither_level(o);
        // Table values below 32 are treated as level 0.
        for (int k = 0; k < 4; ++k) level[k] = ditherLevel[entry[k] < 32 ? 0 : entry[k]];
    }
    const std::int32_t m = matrix_row(o, band.line).at(band.start + band.count - 1);
    return odd_last_dot_planes(m, o.matrixCells - 1 - m, level);
}

ResultCode color_error_diffusion_with(EngineBObject& o, const BandArgs& band,
                                      ChannelSpread spread, const BandWave* wave) {
    // Three lines serve four channels: lines[2] holds channel 3, because channel 2 is dithered and
    // has no error.
    std::int16_t* lines[3] = {error_line(o, 0), error_line(o, 1), error_line(o, 2)};
    band_bookkeeping(o, wave, lines, 3, band);
    const WaveGate gate(wave);
    const std::uint32_t end = band.start + band.count;

    PlaneWriter out(band.planes, band.planeStride, band.bitOffset, 4);
    const MatrixRow row = matrix_row(o, band.line);
    const std::uint8_t* table = lut_data(o);
    const GridIndexEntry* gi = grid_index(o);
    const std::int16_t* ditherLevel = dither_level(o);
    const std::int16_t* dotValue = dot_value(o);
    const std::int16_t* threshold = ed_threshold(o);
    const std::int32_t* limits = o.spreadLimit;
    const bool onePixelPerPair = o.params.inputRatio == 1;
    const bool blackKeepsPlanes01Empty = o.params.colorMode == 1;

    std::int32_t carry0 = 0, carry1 = 0, carry3 = 0;
    // No node is below 0, so a start of -2 gives a step of at least 2 and the band's first
    // non-white dot is never smoothed.
    std::int32_t prevIndex[3] = {-2, -2, -2};
    std::int32_t prevLevel[3] = {100, 100, 100};
    // Nonzero starts keep blackHistory true for the first two non-white dots, whatever their b3.
    std::int32_t prev3 = 100, prevPrev3 = 1000;
    Pixel current{}, next{};
    bool pairDiffers = false;
    const std::uint8_t* in = band.src;

    const std::uint32_t paired = band.count - (band.count & 1u);
    for (std::uint32_t i = 0; i < paired; ++i) {
        const std::uint32_t x = band.start + i;
        gate.step(i, x, end);
        // Pixels are fetched on even dots only. With onePixelPerPair both dots share one pixel;
        // otherwise the odd dot takes the second of the two.
        if (i % 2 == 0) {
            current = read_pixel(in);
            if (onePixelPerPair) {
                next = current;
                in += 4;
            } else {
                next = read_pixel(in + 4);
                in += 8;
            }
            pairDiffers = !(current == next);
        } else if (pairDiffers) {
            current = next;
        }

        // White drops the error waiting in its cells and the carries, so none crosses it. The prev
        // values stay, so the next coloured dot is compared with the last non-white one.
        if (current.white()) {
            lines[0][x] = lines[1][x] = lines[2][x] = 0;
            carry0 = carry1 = carry3 = 0;
            out.advance();
            continue;
        }

        const std::int32_t m = row.at(x);
        const std::int32_t noise = matrix_noise(m);
        const std::int32_t offset = threshold_offset(noise);
        const bool flag = (m & 1) != 0;

        std::int32_t index[3];
        // The matrix noise picks between neighbouring nodes: with lower 5 and weight 100, noise 98
        // gives node 5 and noise 100 gives node 6.
        for (int k = 0; k < 3; ++k) index[k] = grid_node(gi[current.c[k]], noise);
        const std::uint8_t* entry = lut_entry32(table, index[0], index[1], index[2]);
        std::int32_t b0 = entry[0], b1 = entry[1], b2 = entry[2], b3 = entry[3];

        // Channel 3 keeps its error only while black ink is on or was on
        // within the last two dots.
        const bool blackHistory = prevPrev3 + prev3 + b3 != 0;

        bool near = true;
        for (int k = 0; k < 3; ++k) {
            const std::int32_t step = index[k] - prevIndex[k];
            near = near && step >= -1 && step <= 1;
        }
        if (near) {
            // The matrix's low bit varies the rounding: levels 100 and 51 average to 75 with flag
            // set, 76 without.
            const std::int32_t r = flag ? 0 : 1;
            b0 = (prevLevel[0] + b0 + r) >> 1;
            b1 = (prevLevel[1] + b1 + r) >> 1;
            b2 = (prevLevel[2] + b2 + r) >> 1;
            if (b3 != prev3) b3 = (prev3 + b3 + r) >> 1;
        }
        for (int k = 0; k < 3; ++k) prevIndex[k] = index[k];
        // The smoothed levels are stored, not the table's, so the averaging runs on through a
        // series of near dots.
        prevLevel[0] = b0;
        prevLevel[1] = b1;
        prevLevel[2] = b2;
        prevPrev3 = prev3;
        prev3 = b3;

        // Cells hold error in 1/32 steps, hence the shift by 5. The cell is read and cleared
        // before spread runs, which may add new shares to this same column.
        std::int16_t* cell3 = lines[2] + x;
        std::int32_t value3 = blackHistory ? b3 + (*cell3 >> 5) : 0;
        *cell3 = 0;
        const bool dot3 = value3 >= threshold[b3] + offset;
        if (dot3) value3 -= dotValue[b3];

        const bool dot2 = ditherLevel[b2] > m;

        const bool blackOut = blackKeepsPlanes01Empty && current.black();
        std::int16_t* cell0 = lines[0] + x;
        std::int32_t value0 = current.c[0] == 255 || blackOut ? 0 : b0 + (*cell0 >> 5);
        *cell0 = 0;
        const bool dot0 = value0 >= threshold[b0] + offset;
        if (dot0) value0 -= dotValue[b0];

        std::int16_t* cell1 = lines[1] + x;
        std::int32_t value1 = current.c[1] == 255 || blackOut ? 0 : b1 + (*cell1 >> 5);
        *cell1 = 0;
        // The offset is subtracted here but added for channels 0 and 3, so a matrix value that
        // holds those back favours channel 1: an offset of 24 raises their thresholds by 24 and
        // lowers this one by 24.
        const bool dot1 = value1 >= threshold[b1] - offset;
        if (dot1) value1 -= dotValue[b1];

        // Each returned carry goes into the same channel's next call, so dots must run in order.
        carry0 = spread(lines[0], x, value0, b0, dot0, carry0, flag, true, limits);
        carry1 = spread(lines[1], x, value1, b1, dot1, carry1, flag, false, limits);
        carry3 = spread(lines[2], x, value3, b3, dot3, carry3, flag, true, limits);

        if (dot0) out.dot(0);
        if (dot1) out.dot(1);
        if (dot2) out.dot(2);
        if (dot3) out.dot(3);
        out.advance();
    }

    gate.after(end);  // the odd last dot touches no cell
    // The loop has left in at the unpaired pixel: for count 5 with onePixelPerPair, two pairs
    // moved it 8 bytes, to pixel 2.
    if (band.count & 1u) out.put(odd_last_dot_set(o, band, in));
    out.finish();
    return RC_OK;
}

ResultCode color_error_diffusion(EngineBObject& o, const BandArgs& band) {
    return color_error_diffusion_with(o, band, standard_spread);
}

ResultCode color_error_diffusion_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave) {
    return color_error_diffusion_with(o, band, standard_spread, wave);
}

}  // namespace kavrin
