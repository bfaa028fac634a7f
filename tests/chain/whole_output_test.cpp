// Whole outputs of the chain, one checksum per job: the translated colours
// and every plane byte of a few hundred bands.  The checksums are the same
// in every build, whichever routines the objects chose; scripts/test-extra
// runs this program again from a KAVRIN_PLAIN_KERNELS build.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "support/sample_chain.h"

namespace {

using sample::Bytes;

struct Job {
    const char* name;
    std::int32_t kind, colorMode, x, y, variant, inputRatio;
    std::int32_t engineAType;  // the type engine A's header selects
    std::uint64_t expected;
};

constexpr std::uint32_t kLineWidth = 150;
constexpr std::uint32_t kLines = 24;
constexpr std::uint32_t kStride = 2 * kLineWidth / 8 + 2;  // engine A doubles dots for ratio -1

struct Fnv {
    std::uint64_t h = 14695981039346656037u;
    void add(const std::uint8_t* p, std::size_t n) {
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 1099511628211u;
    }
};

// A smooth ramp with noise, white and black stretches, and pairs of equal
// pixels: what the error diffusion and the pixel rules see in a picture.
std::uint8_t input_byte(std::uint32_t line, std::uint32_t i) {
    const std::uint32_t pixel = i / 4;
    if ((pixel + line) % 53 < 5) return 255;
    if ((pixel + 2 * line) % 67 < 3) return 0;
    std::uint32_t noise = (pixel / 2 * 2654435761u + line * 40503u + (i & 3) * 977u) >> 24;
    return static_cast<std::uint8_t>((pixel * 3 + line * 5 + (i & 3) * 60 + noise / 4) & 0xFF);
}

std::string engine_a_header(std::int32_t type) {
    return "halftone header\r\n" + std::to_string(sample::kEngineAKey) + " " + std::to_string(type) +
           " " + std::to_string(sample::kEngineAThinning) + " " + std::to_string(sample::kEngineAConversion) +
           " " + std::to_string(sample::kEngineAScreen) + " 0 \r\nEND \r\n";
}

std::uint64_t run(const Job& job) {
    HalftoneParams p = sample::params(job.kind, job.colorMode, job.x, job.y, kLineWidth);
    p.variant = job.variant;
    p.inputRatio = job.inputRatio;
    Fnv fnv;
    CmObject* cm = nullptr;
    EXPECT_TRUE(sample::make_cm(p, sample::resource, &cm));
    if (cm == nullptr) return 0;

    // A run long enough for the fast translation, and a short one.
    const CmLut* lut = CmGetLutThk(cm);
    for (std::int32_t count : {200, 7}) {
        Bytes rgb(4 * static_cast<std::size_t>(count)), out(static_cast<std::size_t>(count) * lut->channelCount);
        for (std::size_t i = 0; i < rgb.size(); ++i) rgb[i] = input_byte(static_cast<std::uint32_t>(count), static_cast<std::uint32_t>(i));
        EXPECT_EQ(CmTranslateColorsThk(cm, count, rgb.data(), out.data(), 0, nullptr), RC_OK);
        fnv.add(out.data(), out.size());
    }

    const std::string header = engine_a_header(job.engineAType);
    const sample::Source source = [&](std::int32_t number) {
        if (number == sample::kEngineAHeader) return Bytes(header.begin(), header.end());
        return sample::resource(number);
    };
    HalftoneObject* ht = nullptr;
    EXPECT_TRUE(sample::make_halftone(p, CmGetLutThk(cm), source, &ht));
    // Each line in three bands, cut where the line says, at changing bit offsets.
    for (std::uint32_t line = 0; ht != nullptr && line < kLines; ++line) {
        const std::uint32_t cut1 = 1 + line * 7 % 40, cut2 = cut1 + 61 + line % 3;
        const std::uint32_t cuts[] = {0, cut1, cut2, kLineWidth};
        for (int b = 0; b < 3; ++b) {
            const std::uint32_t start = cuts[b], count = cuts[b + 1] - start;
            const auto bitOffset = static_cast<std::int32_t>((line + 3 * static_cast<std::uint32_t>(b)) % 8);
            Bytes src(sample::band_input_bytes(p, count) + 4);  // never empty: no src is refused
            for (std::size_t i = 0; i < src.size(); ++i)
                src[i] = input_byte(line, static_cast<std::uint32_t>(4 * start + i));
            Bytes planes(4 * kStride, 0xA5);
            EXPECT_EQ(HalftoneThk(ht, src.data(), planes.data(), kStride, bitOffset, count, start, 0, line, 0,
                                  nullptr),
                      RC_OK) << "line " << line << " start " << start << " count " << count;
            fnv.add(planes.data(), planes.size());
        }
    }
    if (ht != nullptr) {
        EXPECT_EQ(HalftoneDeleteThk(ht), RC_OK);
    }
    EXPECT_EQ(CmDeleteThk(cm), RC_OK);
    return fnv.h;
}

TEST(WholeOutput, ChecksumPerJob) {
    const Job jobs[] = {
        {"error diffusion colour", 1, 1, 720, 720, 0, 0, 1, 0xd3fe3af699b9c289},
        {"error diffusion colour, one pixel per pair", 1, 1, 720, 720, 0, 1, 1, 0xd39c6bb9ad601a75},
        {"error diffusion colour 1440 x 720", 1, 1, 1440, 720, 0, 0, 1, 0x3c51babc41eefa58},
        {"error diffusion monochrome", 1, 0, 720, 720, 0, 0, 1, 0x15a5ff321d94df39},
        {"error diffusion monochrome 1440 x 720", 1, 0, 1440, 720, 0, 0, 1, 0x3bcb9cf39931e309},
        {"kind 3 colour variant 0", 3, 1, 720, 720, 0, 0, 1, 0x28a015db880509e4},
        {"kind 3 colour variant 1", 3, 1, 720, 720, 1, 0, 1, 0xb016a565652cf8a3},
        {"kind 3 colour variant 2", 3, 1, 720, 360, 2, 0, 1, 0x82daba0015ff6201},
        {"kind 3 colour variant 3", 3, 1, 720, 720, 3, 0, 1, 0xb016a565652cf8a3},
        {"kind 3 monochrome", 3, 0, 720, 720, 0, 0, 1, 0x79f3ec3d121e005a},
        {"kind 0 colour", 0, 1, 720, 720, 0, 0, 1, 0x6dca4ecf0d717a0e},
        {"kind 0 monochrome", 0, 0, 360, 360, 0, 0, 1, 0x21e503302e6c0278},
        {"engine A type 1", 2, 1, 720, 720, 0, 0, 1, 0xe117429eac32a947},
        {"engine A type 2, ratio 1", 2, 1, 720, 720, 0, 1, 2, 0xd0f0ff25cdf3b7fc},
        {"engine A type 3, ratio -1", 2, 1, 720, 720, 0, -1, 3, 0xc93f9162e203f34b},
        {"engine A type 5", 2, 1, 720, 720, 0, 0, 5, 0x46289b634a092c1e},
        {"engine A type 6, ratio 2", 2, 1, 720, 720, 0, 2, 6, 0x6ec2a92c11606d12},
        {"engine A monochrome", 2, 0, 720, 720, 0, 0, 1, 0x37d543e6271bf012},
    };
    for (const Job& job : jobs) {
        SCOPED_TRACE(job.name);
        const std::uint64_t got = run(job);
        EXPECT_EQ(got, job.expected) << std::hex << "0x" << got;
    }
}

}  // namespace
