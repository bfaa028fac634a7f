// kavrin make-lut: lookup-table resources from ICC profiles, and the check
// of the library's translation against LittleCMS.
#include <cmath>
#include <iomanip>
#include <iostream>
#include <random>

#include "commands.h"
#include "icc_lut.h"
#include "image_io.h"
#include "library_error.h"

namespace kavrin::tool {

// Loads the encoded table into the library, translates random colours through it, and compares
// each result with the ink amounts computed straight from the profiles by IccTransform. It only
// measures: no size of difference makes it fail, so judging the figures is left to whoever reads
// them.
LutCheck check_lut(const std::vector<std::uint8_t>& resource, const MakeLutCommand& how) {
    // A one-entry index that leads straight to the table (resource 1).
    const std::string index =
        "check index\r\n/\r\nlut halftone kind variant xres yres class table\r\n"
        "1 0 k1 v0 720 720 c0 0\r\n/\r\nk0 k1\r\nv0\r\nc0\r\n";
    ColorSettings settings{};
    HalftoneParams params{};
    params.kind = 1;
    params.pixelFormat = 1;
    params.colorMode = 1;
    // Must agree with the xres and yres columns of the index row above.
    params.xResolution = params.yResolution = 720;
    params.lineWidth = 1;
    ColorMatch cm = expect(ColorMatch::create(settings, params), "CmNewThk");
    const std::vector<std::uint8_t> indexBytes(index.begin(), index.end());
    // The return value is the number of the resource wanted next, here 1, the table column of the
    // index row.
    std::int32_t next = expect(cm.set_resource(indexBytes), "CmSetResourceThk with the index");
    if (next != 1) throw ToolError("the check index asked for resource " + std::to_string(next));
    next = expect(cm.set_resource(resource), "CmSetResourceThk with the lookup table");
    // The ink buffer and the comparison below both assume four bytes per colour.
    if (cm.lut()->channelCount != 4) throw ToolError("the lookup table is not a 4-channel table");

    // Keep these settings in step with run_make_lut, or the differences will measure mismatched
    // options instead of the table's error.
    IccLutOptions o;
    o.outputProfile = how.profile;
    o.inputProfile = how.input;
    o.perceptual = !how.relative;
    o.compensate = how.compensate;
    o.toneAtZero = how.tone;
    o.fadeDroppedInks = how.fadeFaces;
    IccTransform t(o);
    // The fixed seed makes repeated runs draw the same colours.
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> level(0, 255);
    LutCheck result;
    double total = 0;
    // At least one sample, so the mean never divides by zero.
    const int n = std::max(1, how.samples);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(n) * 3), ink(static_cast<std::size_t>(n) * 4);
    for (auto& v : rgb) v = static_cast<std::uint8_t>(level(rng));
    for (int i = 0; i < n; i += 4096) {
        // The last batch may be short: 10000 samples go as 4096, 4096 and 1808.
        const int m = std::min(4096, n - i);
        expect(cm.translate({&rgb[static_cast<std::size_t>(i) * 3], static_cast<std::size_t>(m) * 3},
                            {&ink[static_cast<std::size_t>(i) * 4], static_cast<std::size_t>(m) * 4}, m),
               "CmTranslateColorsThk");
    }
    for (int i = 0; i < n; ++i) {
        const int r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
        std::array<double, 4> want{};
        if (how.mono)
            want[3] = t.mono_black(r, g, b);
        else
            want = table_amounts(t, o, r, g, b);
        if (r == 255 && g == 255 && b == 255) want = {};  // the table keeps paper white ink-free
        for (int c = 0; c < 4; ++c) want[c] = stored_ink(c, want[c], o);
        // Done after stored_ink so that a dropped ink is compared with exactly 0. Bit c of the
        // mask stands for channel c; a mask of 2 clears channel 1 only.
        if (o.fadeDroppedInks && !how.mono)
            for (int c = 0; c < 2; ++c)
                if (dropped_inks(r, g) & (1u << c)) want[c] = 0;
        for (int c = 0; c < 4; ++c) {
            const double d = std::fabs(want[c] - ink[static_cast<std::size_t>(i) * 4 + c]);
            result.largest = std::max(result.largest, d);
            total += d;
        }
    }
    result.colours = n;
    // Averaged over ink values, not colours: a single colour that is off by 4 in one channel gives
    // a mean of 1 and a largest of 4.
    result.mean = total / (4.0 * n);
    expect(cm.close(), "CmDeleteThk");
    return result;
}

int run_make_lut(const MakeLutCommand& cmd) {
    IccLutOptions o;
    o.outputProfile = cmd.profile;
    o.inputProfile = cmd.input;
    o.gridSize = cmd.grid;
    o.perceptual = !cmd.relative;
    o.monochrome = cmd.mono;
    o.compensate = cmd.compensate;
    o.toneAtZero = cmd.tone;
    o.fadeDroppedInks = cmd.fadeFaces;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = encode_lut(make_icc_lut(o));
    } catch (const ToolError&) {
        // Passed on unchanged, without the prefix added below.
        throw;
    } catch (const std::exception& e) {
        throw ToolError(std::string("make-lut: ") + e.what());
    }
    // Runs before the write, so an exception here leaves the output unwritten, while a large
    // difference does not stop it.
    if (cmd.check) {
        const LutCheck c = check_lut(bytes, cmd);
        std::cout << std::fixed << std::setprecision(2) << "check: " << c.colours
                  << " colours, largest difference " << c.largest << ", mean " << c.mean
                  << " (ink units of 255)\n";
    }
    write_binary_file(cmd.output, bytes);
    return kExitOk;
}

}  // namespace kavrin::tool
