// The fast conversion (at every SIMD level this processor runs) and the fast
// four-ink halftone functions against the reference ones: random tables, matrices (with thresholds of 0), column
// offsets, pixel formats, every inputRatio, odd band cuts and bit offsets,
// on one object per set-up, must give the same line buffer and planes.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "engine_a_fixture.h"
#include "halftone_a/band_conversion.h"
#include "halftone_a/band_conversion_fast.h"
#include "halftone_a/band_conversion_simd.h"
#include "halftone_a/halftone_functions.h"
#include "halftone_a/halftone_functions_fast.h"
#include "halftone_a/halftone_functions_simd.h"

namespace kavrin::test {
namespace {

std::vector<std::uint8_t> random_matrix(std::mt19937& rng, int width, int height, int lowest) {
    std::vector<std::uint8_t> cells(static_cast<std::size_t>(width) * height);
    for (auto& c : cells) c = static_cast<std::uint8_t>(lowest + static_cast<int>(rng() % (256 - lowest)));
    return matrix_resource(width, height, cells);
}

int random_side(std::mt19937& rng) {
    const int sides[] = {1, 2, 3, 7, 16, 64, 100, 256};
    return sides[rng() % 8];
}

struct BandSetup {
    std::int32_t type;
    HalftoneParams params;
};

// Builds the object; false when the random parameters make a resource fail
// (a tone table the engine refuses, say), which is not what is tested here.
bool build(std::mt19937& rng, int round, LutHolder& lut, EngineA& a, BandSetup& s) {
    const std::int32_t types[] = {1, 2, 3, 6, 7, 8};
    s.type = types[round % 6];
    const std::int32_t ratios[] = {0, 0, 1, 2, -1, 3};
    s.params = engine_a_params(1 + static_cast<std::int32_t>(rng() % 3), 1, ratios[rng() % 6],
                               1 + static_cast<std::uint32_t>(rng() % 400));
    lut.lut.engineParams[0] = 1 + static_cast<std::int32_t>(rng() % 400);
    lut.lut.engineParams[2] = static_cast<std::int32_t>(rng() % 600);
    if (a.create(lut.lut, s.params) != RC_OK) return false;
    const int offset = static_cast<int>(rng() % 70000) - 35000;
    const std::string entry = "301 " + std::to_string(s.type) + " 310 311 312 " + std::to_string(offset) + " ";
    if (a.feed(header_text({entry})) != RC_OK) return false;
    if (a.feed(random_matrix(rng, random_side(rng), random_side(rng), 0)) != RC_OK) return false;
    const int lowest = rng() % 4 == 0 ? 0 : 1;  // a threshold of 0 reaches past the grid
    if (a.feed(random_matrix(rng, random_side(rng), random_side(rng), lowest)) != RC_OK) return false;
    if (a.feed(random_matrix(rng, random_side(rng), random_side(rng), 0)) != RC_OK) return false;
    return a.next == -1;
}

TEST(EngineAFast, ConversionAndHalftoneFunctionsMatchReference) {
    std::mt19937 rng(314);
    int built = 0;
    for (int round = 0; round < 72; ++round) {
        const int n = 2 + static_cast<int>(rng() % 31);
        LutHolder lut(n, 4, [&](int, int, int, std::uint8_t* out) {
            for (int k = 0; k < 4; ++k) out[k] = static_cast<std::uint8_t>(rng());
        });
        EngineA a;
        BandSetup s{};
        if (!build(rng, round, lut, a, s)) continue;
        ++built;
        EngineAObject& o = a.o();
        const HalftoneFunction plain = halftone_function_for(s.type);
        const HalftoneFunction fast = halftone_function_fast_for(s.type);
        for (int band = 0; band < 16; ++band) {
            const std::uint32_t width = s.params.lineWidth;
            const std::uint32_t count = static_cast<std::uint32_t>(rng() % (width + 1));
            const std::uint32_t start = static_cast<std::uint32_t>(rng() % 1000);
            const std::uint32_t line = static_cast<std::uint32_t>(rng() % 1000);
            const std::int32_t bitOffset = static_cast<std::int32_t>(rng() % 8);
            // inputRatio -1 reads two input pixels for each of its 2 x count converted ones.
            std::vector<std::uint8_t> src(4 * static_cast<std::size_t>(count) * 4 + 8);
            for (auto& b : src) b = static_cast<std::uint8_t>(rng() % 5 == 0 ? (rng() & 1) * 255 : rng());

            const std::size_t lineBytes = 4 * static_cast<std::size_t>(o.lineBufferPixels);
            convert_band(o, src.data(), count, start, line);
            const std::vector<std::uint8_t> expected(o.lineBuffer, o.lineBuffer + lineBytes);
            const std::uint32_t converted = scaled_count(s.params.inputRatio, count);
            for (SimdLevel level : kSimdLevels) {
                if (!simd_supported(level)) continue;
                for (bool byteLookups : {true, false}) {  // at AVX-512, the VBMI kernel and the gather one
                    std::fill(o.lineBuffer, o.lineBuffer + lineBytes, std::uint8_t{0x5A});
                    conversion_simd_for(level, o, byteLookups)(o, src.data(), count, start, line);
                    const std::vector<std::uint8_t> got(o.lineBuffer, o.lineBuffer + lineBytes);
                    for (std::size_t i = 0; i < 4 * static_cast<std::size_t>(converted); ++i)
                        ASSERT_EQ(expected[i], got[i])
                            << simd_level_name(level) << (byteLookups ? "" : " (gathers)") << " conversion byte "
                            << i << " of " << 4 * converted << ", round " << round << " band " << band << " d "
                            << int(o.gridCount) << " format " << s.params.pixelFormat << " ratio "
                            << s.params.inputRatio;
                }
            }

            // The halftone functions on converted pixels and on raw ink bytes.
            // The first also through the object's own band call, with the
            // routines it chose (the fast or, in a plain build, the reference ones).
            const std::uint8_t* inputs[] = {o.lineBuffer, src.data()};
            for (const std::uint8_t* pixels : inputs) {
                const std::uint32_t stride = 2 * count / 8 + 2;  // inputRatio -1 makes 2 x count dots
                const std::vector<std::uint8_t> before(4 * stride, static_cast<std::uint8_t>(rng()));
                std::vector<std::uint8_t> pa = before, pb = before, pc = before;
                BandArgs args{src.data(), pa.data(), stride, bitOffset, count, start, 0, line, 0, nullptr};
                plain(o, pixels, args);
                args.planes = pb.data();
                fast(o, pixels, args);
                ASSERT_EQ(pa, pb) << "type " << s.type << ", round " << round << " band " << band;
                for (SimdLevel level : kSimdLevels) {
                    if (!simd_supported(level)) continue;
                    pb = before;
                    args.planes = pb.data();
                    halftone_function_simd_for(level, s.type)(o, pixels, args);
                    ASSERT_EQ(pa, pb) << simd_level_name(level) << " type " << s.type << ", round " << round
                                      << " band " << band << " count " << count << " bit offset " << bitOffset;
                }
                if (pixels != o.lineBuffer) continue;
                args.planes = pc.data();
                ASSERT_EQ(engine_a_band(a.object, args), RC_OK);
                ASSERT_EQ(pa, pc) << "band call, type " << s.type << ", round " << round << " band " << band;
            }
        }
    }
    EXPECT_GT(built, 36);  // the random set-ups must mostly be accepted, or little was compared
}

}  // namespace
}  // namespace kavrin::test
