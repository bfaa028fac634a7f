// Kind-3 colour kernels: ordered dither of all four channels, or of channels
// 0, 2 and 3 with channel 1 diffused on one error line.  The table is looked
// up once per pair of dots with equal pixels; channels 3 and 0 share one
// matrix without meeting (the pair rule), channels 1 and 2 are placed from
// the top of the matrix.
#include "kernels.h"

namespace kavrin {

namespace {

// What one table lookup yields for the dots that reuse it.
struct Kind3Lookup {
    std::int32_t level[4];  // ditherLevel of channels 0..3 (level[1] only when dithered)
    std::int32_t value1;    // channel 1 value, for diffusion
    std::int32_t offset;    // threshold offset of the lookup's noise
    bool flag;              // spread flag of the lookup
};

// Smoothing history of one band: grid nodes and channel 0, 1, 3 values.
struct Kind3History {
    std::int32_t node[3] = {-2, -2, -2};
    std::int32_t value[3] = {100, 100, 100};
};

bool is_white(const std::uint8_t* pixel) { return pixel[1] + pixel[2] + pixel[3] == 765; }

bool same_color(const std::uint8_t* a, const std::uint8_t* b) {
    return a[1] == b[1] && a[2] == b[2] && a[3] == b[3];
}

bool near(std::int32_t a, std::int32_t b) { return a - b >= -1 && a - b <= 1; }

Kind3Lookup look_up(EngineBObject& o, const std::uint8_t* pixel, std::int32_t m,
                    Kind3History& history) {
    const GridIndexEntry* grid = grid_index(o);
    const std::int16_t* dither = dither_level(o);
    const std::int32_t noise = matrix_noise(m);
    const std::int32_t round = (noise & 4) == 0 ? 1 : 0;

    std::int32_t node[3];
    for (int i = 0; i < 3; ++i) node[i] = grid_node(grid[pixel[1 + i]], noise);
    const std::uint8_t* entry = lut_entry32(lut_data(o), node[0], node[1], node[2]);
    std::int32_t b0 = entry[0], b1 = entry[1], b3 = entry[3];
    const std::int32_t b2 = entry[2];

    if (near(node[0], history.node[0]) && near(node[1], history.node[1]) &&
        near(node[2], history.node[2])) {
        b0 = (history.value[0] + b0 + round) >> 1;
        b1 = (history.value[1] + b1 + round) >> 1;
        b3 = (history.value[2] + b3 + round) >> 1;
    }
    for (int i = 0; i < 3; ++i) history.node[i] = node[i];
    history.value[0] = b0;
    history.value[1] = b1;
    history.value[2] = b3;

    Kind3Lookup result{};
    result.level[0] = dither[b0];
    result.level[1] = dither[b1];
    result.level[2] = dither[b2];
    result.level[3] = dither[b3];
    result.value1 = b1;
    result.offset = threshold_offset(noise);
    result.flag = round == 1;
    return result;
}

}  // namespace

unsigned kind3_odd_last_dot_set(EngineBObject& o, const std::uint8_t* pixel, std::int32_t m) {
    std::int32_t level[4];
    if (o.params.pixelFormat == 4) {
        for (int k = 0; k < 4; ++k) level[k] = pixel[k];
    } else {
        const GridIndexEntry* grid = grid_index(o);
        const std::int16_t* dither = dither_level(o);
        const std::int32_t noise = matrix_noise(m);
        const std::uint8_t* entry =
            lut_entry32(lut_data(o), grid_node(grid[pixel[1]], noise),
                        grid_node(grid[pixel[2]], noise), grid_node(grid[pixel[3]], noise));
        for (int k = 0; k < 4; ++k) level[k] = dither[entry[k]];
    }
    return odd_last_dot_planes(m, o.matrixCells - 1 - m, level);
}

namespace {

ResultCode kind3_band(EngineBObject& o, const BandArgs& band, bool diffuse, const BandWave* wave) {
    if (wave == nullptr) o.lastLine = band.line;  // a wave's plan records it, in line order
    const WaveGate gate(wave);
    const std::uint32_t end = band.start + band.count;

    const MatrixRow row = matrix_row(o, band.line);
    const std::int32_t c1 = static_cast<std::int16_t>(o.matrixCells - 1);
    std::int16_t* line = diffuse ? error_line(o, 0) : nullptr;
    const std::int16_t* threshold = ed_threshold(o);
    const std::int16_t* dotValue = dot_value(o);
    const bool onePixelPerPair = o.params.inputRatio == 1;

    PlaneWriter out(band.planes, band.planeStride, band.bitOffset, 4);

    Kind3History history;
    Kind3Lookup last{};
    std::int32_t carry = 0;

    auto dot = [&](std::uint32_t x, const std::uint8_t* pixel, bool lookUp) {
        if (is_white(pixel)) {
            if (diffuse) {
                line[x] = 0;
                carry = 0;
            }
            out.advance();
            return;
        }
        const std::int32_t m = row.at(x);
        if (lookUp) last = look_up(o, pixel, m, history);
        const std::int32_t r = c1 - m;

        if (diffuse) {
            std::int16_t& cell = line[x];
            const std::int32_t b1 = last.value1;
            if (b1 == 0) {
                cell = 0;
                carry = 0;
            } else {
                std::int32_t value = b1 + (cell >> 5);
                cell = 0;
                const bool printed = value >= threshold[b1] - last.offset;
                if (printed) {
                    value -= dotValue[b1];
                    out.dot(1);
                }
                carry = standard_spread(line, x, value, b1, printed, carry, last.flag, false,
                                        o.spreadLimit);
            }
        } else if (r < last.level[1]) {
            out.dot(1);
        }

        const std::int32_t l0 = last.level[0], l3 = last.level[3];
        if (m < l3) out.dot(3);
        if (l0 + l3 > c1) {
            if (r < l0) out.dot(0);
        } else if (l3 <= m && m < l3 + l0) {
            out.dot(0);
        }
        if (r < last.level[2]) out.dot(2);
        out.advance();
    };

    const std::uint8_t* in = band.src;
    const std::uint32_t pairs = band.count / 2;
    for (std::uint32_t p = 0; p < pairs; ++p) {
        const std::uint32_t x = band.start + 2 * p;
        gate.step(2 * p, x, end);  // kWaveStep is even: every step starts a pair
        const std::uint8_t* first = in;
        const std::uint8_t* second = first;
        if (onePixelPerPair) {
            in += 4;
        } else {
            second = in + 4;
            in += 8;
        }
        const bool differs = !same_color(first, second);
        dot(x, first, true);
        dot(x + 1, differs ? second : first, differs);
    }
    gate.after(end);  // the odd last dot touches no cell
    if (band.count % 2 != 0) {
        const std::uint32_t x = band.start + band.count - 1;
        out.put(kind3_odd_last_dot_set(o, in, row.at(x)));
    }
    out.finish();
    return RC_OK;
}

}  // namespace

ResultCode kind3_color_one_channel(EngineBObject& o, const BandArgs& band) {
    return kind3_band(o, band, true, nullptr);
}

ResultCode kind3_color_one_channel_wave(EngineBObject& o, const BandArgs& band, const BandWave* wave) {
    return kind3_band(o, band, true, wave);
}

ResultCode kind3_color_dither(EngineBObject& o, const BandArgs& band) {
    return kind3_band(o, band, false, nullptr);
}

}  // namespace kavrin
