// The engine B band call: its checks and the kernel it picks.
#include "engine_b_fixture.h"

namespace kavrin {
namespace {

using testing::EngineB;
using testing::LutFixture;
using testing::Planes;
using testing::band_args;
using testing::engine_b_params;
using testing::feed;
using testing::list_resource;

// Only its address is used: it gives extraBuffer a non-null value in the kernel test below.
int dummy;
// As four-byte pixels this is sixteen greys. No component is 0 or 255, so neither the black-pixel
// nor the white-pixel handling of the colour kernels comes into play.
const std::vector<std::uint8_t> kInput(64, 40);

TEST(EngineBBand, ChecksComeBeforeTheKernel) {
    LutFixture f;
    EngineB b(engine_b_params(1, 1, 720, 720, 16), f.lut);
    ASSERT_EQ(b.setup(), RC_OK);
    b.o().lastLine = 7;
    b.o().lastEnd = 9;
    struct Case {
        const char* name;
        BandArgs band;
        ResultCode code;
    };
    // The fill is non-zero so that a cleared plane byte shows as well as a printed dot.
    Planes out(4, 0xAB);
    auto band = [&](std::uint32_t count, std::uint32_t start) {
        return band_args(kInput.data(), out, count, start, 8);
    };
    BandArgs flags = band(2, 0);
    flags.bandFlags = 1;
    // Wrong in two ways at once, 15 + 2 = 17 on a 16-dot line and flags set; the code returned
    // shows which check runs first.
    BandArgs flagsAndRange = band(2, 15);
    flagsAndRange.bandFlags = -1;
    BandArgs offset8 = band(2, 0);
    offset8.bitOffset = 8;
    BandArgs offsetNegative = band(2, 0);
    offsetNegative.bitOffset = -1;
    BandArgs noSource = band(2, 0);
    noSource.src = nullptr;
    BandArgs noPlanes = band(2, 0);
    noPlanes.planes = nullptr;
    // There are no dots to print, but bit offset 2 means two earlier bits of the first byte must
    // be kept, so the planes are needed even at count 0.
    BandArgs noPlanesKeptBits = band(0, 0);
    noPlanesKeptBits.planes = nullptr;
    noPlanesKeptBits.bitOffset = 2;
    // The wrapping case gives 0xFFFFFFFF + 2 = 1 in 32 bits, which would pass a plain comparison
    // with the width of 16. Start 17 is refused even with count 0.
    const Case cases[] = {
        {"one past the line", band(2, 15), RC_BAND_OUT_OF_RANGE},
        {"start past the line", band(0, 17), RC_BAND_OUT_OF_RANGE},
        {"start + count wraps 32 bits", band(2, 0xFFFFFFFFu), RC_BAND_OUT_OF_RANGE},
        {"band flags set", flags, RC_BAD_FLAGS},
        {"range before flags", flagsAndRange, RC_BAND_OUT_OF_RANGE},
        {"bit offset 8", offset8, RC_BAD_PARAMETER},
        {"bit offset -1", offsetNegative, RC_BAD_PARAMETER},
        {"no input", noSource, RC_FAILED},
        {"no planes", noPlanes, RC_FAILED},
        {"no planes for the kept bits", noPlanesKeptBits, RC_FAILED},
    };
    // All cases share one object and one set of planes, so each refusal has to leave both as it
    // found them for the next case.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(engine_b_band(b.object, c.band), c.code);
        EXPECT_EQ(b.o().lastLine, 7u);
        EXPECT_EQ(b.o().lastEnd, 9u);
        for (std::uint8_t byte : out.bytes) EXPECT_EQ(byte, 0xAB);
    }
    // Up to the end of the line is fine; an empty band needs no buffers.
    EXPECT_EQ(engine_b_band(b.object, band(2, 14)), RC_OK);
    // Start 16 equals the line width and is still in range when the count is 0. With bit offset 0
    // there are no bits to keep either, so both pointers may be null.
    BandArgs nothing = band(0, 16);
    nothing.src = nullptr;
    nothing.planes = nullptr;
    EXPECT_EQ(engine_b_band(b.object, nothing), RC_OK);
}

TEST(EngineBBand, RefusedUntilAllResourcesAreAccepted) {
    LutFixture f;
    Planes out(4);
    // Valid in itself, so each refusal below comes from the state of the object and not from the
    // arguments.
    const BandArgs band = band_args(kInput.data(), out, 2, 0, 0);
    {
        EngineB b(engine_b_params(1, 1), f.lut);
        EXPECT_EQ(engine_b_band(b.object, band), RC_NOT_EXPECTED);
        // Every feed call updates this same variable. The resources go in as list, grid, matrix,
        // and the band is tried after each one: only the third makes it acceptable.
        std::int32_t next = 0;
        ASSERT_EQ(feed(b.object, list_resource({1, 2, 3, -1}), &next), RC_OK);
        EXPECT_EQ(engine_b_band(b.object, band), RC_NOT_EXPECTED);
        ASSERT_EQ(feed(b.object, testing::grid_resource(), &next), RC_OK);
        EXPECT_EQ(engine_b_band(b.object, band), RC_NOT_EXPECTED);
        ASSERT_EQ(feed(b.object, testing::ramp_matrix_4x4(), &next), RC_OK);
        EXPECT_EQ(engine_b_band(b.object, band), RC_OK);
        // A call beyond the protocol fails, and so do bands after it.
        EXPECT_EQ(feed(b.object, testing::ramp_matrix_4x4(), &next), RC_RESOURCE_NOT_FOUND);
        EXPECT_EQ(engine_b_band(b.object, band), RC_NOT_EXPECTED);
    }
    {
        // Here setup itself is refused, for the 720 x 540 resolution; the object still exists and
        // must answer a band with an error code.
        EngineB b(engine_b_params(1, 1, 720, 540), f.lut);
        EXPECT_EQ(b.setup(), RC_BAD_PARAMETER);
        EXPECT_EQ(engine_b_band(b.object, band), RC_NOT_EXPECTED);
    }
    {
        EngineB b(engine_b_params(1, 1), f.lut);
        EXPECT_EQ(b.setup(testing::ramp_matrix_4x4(), {31, 0}), RC_BAD_OPTION);
        EXPECT_EQ(engine_b_band(b.object, band), RC_NOT_EXPECTED);
    }
}

// The kernel families tell themselves apart by extraBuffer (refused only by
// the monochrome kernels), by the bookkeeping (run only by error diffusion)
// and by error line 0 (left with error by the diffusing kernels, among them
// kind 3's one-channel kernel; untouched by the dithering ones).
TEST(EngineBBand, KernelByKindColourAndResolution) {
    struct Case {
        const char* name;
        std::int32_t kind, colorMode, variant, x, y;
        bool monochrome, bookkept, diffused;
    } cases[] = {
        {"kind 3 colour variant 0", 3, 1, 0, 720, 720, false, false, true},
        {"kind 3 colour variant 1", 3, 1, 1, 720, 720, false, false, false},
        {"kind 3 colour variant 2", 3, 1, 2, 720, 720, false, false, true},
        {"kind 3 colour variant 3", 3, 1, 3, 720, 720, false, false, false},
        {"kind 3 monochrome", 3, 0, 0, 1440, 720, true, false, false},
        {"kind 0 colour", 0, 1, 1, 1440, 720, false, false, false},
        {"kind 0 monochrome", 0, 0, 1, 720, 720, true, false, false},
        {"kind 1 colour 1440 x 720", 1, 1, 1, 1440, 720, false, true, true},
        {"kind 1 monochrome 1440 x 720", 1, 0, 1, 1440, 720, true, true, true},
        {"kind 1 colour", 1, 1, 1, 720, 720, false, true, true},
        {"kind 1 monochrome", 1, 0, 1, 720, 360, true, true, true},
        {"kind 6 colour 1440 x 720", 6, 1, 0, 1440, 720, false, true, true},
        {"kind 6 monochrome", 6, 0, 0, 360, 360, true, true, true},
    };
    // A new object per case starts with zero bookkeeping and clear error lines, so whatever is
    // found afterwards comes from this band alone.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LutFixture f;
        f.fill(90, 90, 90, 90);  // ink that leaves error
        EngineB b(engine_b_params(c.kind, c.colorMode, c.x, c.y, 16, c.variant), f.lut);
        ASSERT_EQ(b.setup(), RC_OK);
        Planes out(4);
        BandArgs band = band_args(kInput.data(), out, 2, 4, 1);
        band.extraBuffer = &dummy;
        // The refusal must come before lastLine is updated; the same band is then repeated without
        // the buffer, so the checks below apply to every kernel.
        if (c.monochrome) {
            EXPECT_EQ(engine_b_band(b.object, band), RC_UNEXPECTED_BUFFER);
            EXPECT_EQ(b.o().lastLine, 0u);
            band.extraBuffer = nullptr;
        }
        EXPECT_EQ(engine_b_band(b.object, band), RC_OK);
        // Expected of all kernels alike; it is lastEnd, 4 + 2 = 6 or still 0, that tells them
        // apart.
        EXPECT_EQ(b.o().lastLine, 1u);
        EXPECT_EQ(b.o().lastEnd, c.bookkept ? 6u : 0u);
        bool diffused = false;
        if (const std::int16_t* line0 = error_line(b.o(), 0); line0 != nullptr)
            for (int x = -30; x < 16 + 30; ++x) diffused = diffused || line0[x] != 0;
        EXPECT_EQ(diffused, c.diffused);
    }
}

}  // namespace
}  // namespace kavrin
