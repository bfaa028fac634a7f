// kavrin separate: continuous-tone CMYK through the colour object, written
// line by line as an 8-bit CMYK TIFF with its resolution and profile.
#include <algorithm>
#include <fstream>
#include <iterator>

#include "builtin_profile.h"
#include "job_defaults.h"
#include "commands.h"
#include "image_io.h"
#include "halftone_lines.h"
#include "library_error.h"

namespace kavrin::tool {

namespace {

std::vector<std::uint8_t> read_profile(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw ToolError("cannot open " + path.string());
    std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // An ICC header is 128 bytes, followed by a 4-byte tag count, and carries the signature "acsp"
    // at offset 36. The size test comes first so that the comparison stays within the data.
    if (bytes.size() < 132 || !std::equal(bytes.begin() + 36, bytes.begin() + 40, "acsp"))
        throw ToolError(path.string() + " is not an ICC profile");
    return bytes;
}

}  // namespace

int run_separate(SeparateCommand cmd) {
    require_extension(cmd.output, {".tif", ".tiff"}, "a CMYK TIFF");
    default_tables(cmd.settings, cmd.tableGiven, cmd.tableVariantGiven, !cmd.resources);
    const InputImage in = open_image(cmd.input, cmd.limits);
    const SrgbImage srgb = to_srgb(in, cmd.colour);
    // The profile the tables print through: the built-in set's, or the
    // one given with a resource directory.
    std::vector<std::uint8_t> profile;
    // With a resource directory but no profile given, the vector stays empty, because the built-in
    // profile describes only the built-in tables.
    if (cmd.profile)
        profile = read_profile(*cmd.profile);
    else if (!cmd.resources)
        profile.assign(kBuiltinCmykProfile, kBuiltinCmykProfile + kBuiltinCmykProfile_size);
    const ResourceSource res = open_resources(cmd.resources);
    HalftoneParams params = job_params(job_settings(cmd.settings), static_cast<std::uint32_t>(in.width));
    params.pixelFormat = 1;  // R, G, B, 3 bytes a pixel
    params.colorMode = 1;
    ColorMatch cm = expect(ColorMatch::create(cmd.settings.color, params), "CmNewThk");
    std::int32_t next = cm.first_resource();
    // The colour object leads the loading: each resource handed over returns the number of the
    // next one wanted, and -1 ends it. The guard allows 32 resources, so a set whose entries lead
    // back to each other ends in an error instead of an endless loop.
    for (int guard = 0; next != -1; ++guard) {
        if (guard == 32) throw ToolError("the colour object keeps asking for resources");
        auto r = cm.set_resource(res.require(next));
        if (!r && r.code() == RC_RESOURCE_NOT_FOUND && guard == 0)
            throw ToolError("no entry of the resource index fits these settings", kExitLibrary);
        next = expect(std::move(r), "CmSetResourceThk with resource " + std::to_string(next));
    }
    // Checked once the loop has loaded the table; the line buffer below holds four bytes a pixel.
    if (cm.lut()->channelCount != 4)
        throw ToolError("the lookup table has " + std::to_string(cm.lut()->channelCount) +
                        " channels; a CMYK separation needs 4");
    const double xPpi = cmd.ppi ? *cmd.ppi : in.xPpi.value_or(kDefaultPpi);
    const double yPpi = cmd.ppi ? *cmd.ppi : in.yPpi.value_or(kDefaultPpi);
    TiffWriter out(cmd.output, TiffWriter::Kind::Cmyk8, in.width, in.height, {xPpi, yPpi}, profile);
    std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(in.width) * 4);
    constexpr int kRun = 8192;  // runs stay well inside 16-bit byte positions
    for_each_line(srgb.image, cmd.input, [&](int, const std::uint8_t* rgb) {
        for (int x = 0; x < in.width; x += kRun) {
            // The last run takes what is left: a line of 20000 pixels goes through as 8192, 8192
            // and 3616.
            const int n = std::min(kRun, in.width - x);
            expect(cm.translate({rgb + static_cast<std::size_t>(x) * 3, static_cast<std::size_t>(n) * 3},
                                {&cmyk[static_cast<std::size_t>(x) * 4], static_cast<std::size_t>(n) * 4}, n),
                   "CmTranslateColorsThk");
        }
        // The inks are interleaved, so a single row pointer is passed. The buffer is reused for
        // the next line.
        const std::uint8_t* row = cmyk.data();
        out.row(&row);
    });
    // Closing comes before commit, so a failure reported by the colour object stops the command
    // before the output is committed.
    expect(cm.close(), "CmDeleteThk");
    out.commit();
    return kExitOk;
}

}  // namespace kavrin::tool
