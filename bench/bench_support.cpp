/*
 * Computes one RGB picture from sine gradients and a coordinate hash, then derives the padded,
 * grey and ink pictures from it. The pictures and the dither matrix sit in function-local statics,
 * so the first call pays for the build and later calls return the same data. A source answers
 * requests by resource number, with generated data or from the sample set. The object makers pass
 * such sources on, first for colour matching and then for halftoning, and a failed build ends the
 * process through fail.
 */
#include "bench_support.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace bench {
namespace {

// Wrapping unsigned arithmetic on the coordinates alone, so the grain of a pixel does not change
// between runs.
std::uint32_t hash(std::uint32_t x, std::uint32_t y) {
    std::uint32_t h = x * 0x8da6b343u ^ y * 0xd8163841u;
    h ^= h >> 13;
    h *= 0x5bd1e995u;
    h ^= h >> 15;
    return h;
}

std::uint8_t clamp255(double v) {
    // The clamp comes before the narrowing cast because gradient, blob and grain together can pass
    // 255, as red does near the right edge.
    return static_cast<std::uint8_t>(std::lround(std::clamp(v, 0.0, 255.0)));
}

Bytes build_rgb() {
    Bytes img(static_cast<std::size_t>(kWidth) * kHeight * 3);
    const double w = kWidth, h = kHeight;
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            std::uint8_t* p = &img[(static_cast<std::size_t>(y) * kWidth + x) * 3];
            if (x < 48 || y < 48 || x >= kWidth - 48 || y >= kHeight - 48) {  // paper
                p[0] = p[1] = p[2] = 255;
                continue;
            }
            const double u = x / w, v = y / h;
            // Gradients with soft blobs: sky, skin and foliage tones mixed.
            const double blob = std::sin(u * 7.1) * std::cos(v * 5.3) + 0.5 * std::sin((u + v) * 13.0);
            // blob stays within -1.5 to 1.5, so it moves red by at most 52.5 and green by at most
            // 45 the other way.
            const double r = 40 + 180 * u + 35 * blob;
            const double g = 60 + 150 * v - 30 * blob;
            const double b = 200 - 150 * u * v + 45 * std::sin(v * 9.0 + u * 3.0);
            // Fine texture: a few levels of grain.
            const std::uint32_t n = hash(x, y);
            // The low four bits, 0 to 15, become -7.5 to 7.5, which centres the grain on zero.
            // Green also takes bits 8 and 9, so its grain is not just a scaled copy of red's.
            const double t = static_cast<int>(n & 15) - 7.5;
            p[0] = clamp255(r + t);
            p[1] = clamp255(g + t * 0.8 + static_cast<int>((n >> 8) & 3) - 1.5);
            p[2] = clamp255(b + t * 0.6);
        }
    }
    return img;
}

}  // namespace

void fail(const char* what) {
    std::fprintf(stderr, "kavrin_bench: %s\n", what);
    std::abort();
}

const Bytes& image_rgb() {
    static const Bytes img = build_rgb();
    return img;
}

const Bytes& image_xrgb() {
    static const Bytes img = [] {
        const Bytes& rgb = image_rgb();
        Bytes out(rgb.size() / 3 * 4);
        for (std::size_t i = 0, n = rgb.size() / 3; i < n; ++i) {
            out[4 * i] = 0;
            out[4 * i + 1] = rgb[3 * i];
            out[4 * i + 2] = rgb[3 * i + 1];
            out[4 * i + 3] = rgb[3 * i + 2];
        }
        return out;
    }();
    return img;
}

const Bytes& image_gray() {
    static const Bytes img = [] {
        const Bytes& rgb = image_rgb();
        Bytes out(rgb.size() / 3);
        // The weights add up to 100, so white gives 25500 / 100 = 255 and stays white.
        for (std::size_t i = 0; i < out.size(); ++i)
            out[i] = static_cast<std::uint8_t>((30 * rgb[3 * i] + 59 * rgb[3 * i + 1] + 11 * rgb[3 * i + 2]) / 100);
        return out;
    }();
    return img;
}

const Bytes& image_cmyk() {
    static const Bytes img = [] {
        HalftoneParams p = sample::params(1, 1, 720, 720, kWidth);
        p.pixelFormat = 1;
        CmObject* cm = make_cm(p, 32);
        const Bytes& rgb = image_rgb();
        Bytes out(static_cast<std::size_t>(kWidth) * kHeight * 4);
        for (std::uint32_t y = 0; y < kHeight; ++y)
            CmTranslateColorsThk(cm, static_cast<std::int32_t>(kWidth),
                                 &rgb[static_cast<std::size_t>(y) * kWidth * 3],
                                 &out[static_cast<std::size_t>(y) * kWidth * 4], 0, nullptr);
        // Only the translated bytes are kept, so the object can go here, unlike in make_halftone,
        // which hands its table on.
        CmDeleteThk(cm);
        return out;
    }();
    return img;
}

const std::vector<std::int32_t>& bayer64() {
    static const std::vector<std::int32_t> m = [] {
        // Recursive Bayer order: the finest bit pair of the position is the
        // most significant digit, so neighbouring thresholds lie far apart.
        std::vector<std::int32_t> v(64 * 64);
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x) {
                int value = 0;
                // Bit 0 is taken first and then multiplied by 4 five times, so its digit weighs
                // 1024. Position x = 1, y = 0 has digit 2 there and gets 2048; x = 2, y = 0 has it
                // one step later and gets 512. The four bit pairs have distinct digits, so each
                // value occurs once.
                for (int bit = 0; bit < 6; ++bit) {
                    const int bx = (x >> bit) & 1, by = (y >> bit) & 1;
                    const int digit = bx == by ? (bx ? 1 : 0) : (bx ? 2 : 3);
                    value = value * 4 + digit;
                }
                v[static_cast<std::size_t>(y * 64 + x)] = value;
            }
        return v;
    }();
    return m;
}

namespace {

Bytes engine_b_matrix64() {
    Bytes b = {64, 64, 2, 0};
    for (std::int32_t v : bayer64()) {
        // Low byte first: 4095 is stored as FF 0F.
        b.push_back(static_cast<std::uint8_t>(v & 0xFF));
        b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
    }
    return b;
}

// Engine A's 64 x 64 screen: the Bayer order scaled to thresholds 1..255.
Bytes engine_a_screen64() {
    Bytes b = {64, 64};
    // The integer division takes 0 to 1 and 4095 to 1 + 254 = 255, so no threshold is 0.
    for (std::int32_t v : bayer64()) b.push_back(static_cast<std::uint8_t>(1 + v * 255 / 4096));
    return b;
}

// Engine A's 16 x 16 conversion matrix, thresholds 1..255.
Bytes engine_a_conversion16() {
    Bytes b = {16, 16};
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            b.push_back(static_cast<std::uint8_t>(1 + bayer64()[static_cast<std::size_t>(y * 64 + x)] / 16));
    return b;
}

Bytes engine_a_header(int type) {
    // The entry carries the numbers of the conversion matrix and the screen, the same numbers that
    // source answers with generated data.
    const std::string s = "benchmark header\r\n" + std::to_string(sample::kEngineAKey) + " " +
                          std::to_string(type) + " " + std::to_string(sample::kEngineAThinning) + " " +
                          std::to_string(sample::kEngineAConversion) + " " +
                          std::to_string(sample::kEngineAScreen) + " 0 \r\nEND \r\n";
    return Bytes(s.begin(), s.end());
}

}  // namespace

sample::Source source(int gridPoints, int halftoneType) {
    // Both values are captured by copy, so the source can outlive this call. The halftone type
    // only reaches the header text.
    return [gridPoints, halftoneType](std::int32_t number) -> Bytes {
        switch (number) {
            case sample::kLutResource: return sample::lut_resource(gridPoints);
            case sample::kEngineBMatrixSquare:
            case sample::kEngineBMatrixWide: return engine_b_matrix64();
            case sample::kEngineAHeader: return engine_a_header(halftoneType);
            case sample::kEngineAScreen: return engine_a_screen64();
            case sample::kEngineAConversion: return engine_a_conversion16();
            default: return sample::resource(number);
        }
    };
}

CmObject* make_cm(const HalftoneParams& params, int gridPoints) {
    CmObject* cm = nullptr;
    if (!sample::make_cm(params, source(gridPoints), &cm)) fail("colour-matching object not built");
    return cm;
}

HalftoneObject* make_halftone(const HalftoneParams& params, int gridPoints, int halftoneType) {
    CmObject* cm = make_cm(params, gridPoints);  // kept for the life of the process
    HalftoneObject* ho = nullptr;
    if (!sample::make_halftone(params, CmGetLutThk(cm), source(gridPoints, halftoneType), &ho))
        fail("halftone object not built");
    return ho;
}

}  // namespace bench
