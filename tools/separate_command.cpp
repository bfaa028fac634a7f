// kavrin separate: continuous-tone CMYK through the colour object.
#include <algorithm>

#include "command_support.h"
#include "commands.h"
#include "image_io.h"
#include "library_error.h"

namespace kavrin::tool {

int run_separate(SeparateCommand cmd) {
    if (cmd.settings.mono && !cmd.tableGiven) cmd.settings.color.tableNumber = 1;
    const RgbImage image = read_png(cmd.input);
    const ResourceSource res = open_resources(cmd.resources);
    HalftoneParams params = halftone_params(cmd.settings, static_cast<std::uint32_t>(image.width));
    params.pixelFormat = 1;  // R, G, B, 3 bytes a pixel
    params.colorMode = 1;
    ColorMatch cm = expect(ColorMatch::create(cmd.settings.color, params), "CmNewThk");
    std::int32_t next = cm.first_resource();
    for (int guard = 0; next != -1; ++guard) {
        if (guard == 32) throw ToolError("the colour object keeps asking for resources");
        auto r = cm.set_resource(res.get(next));
        if (!r && r.code() == RC_RESOURCE_NOT_FOUND && guard == 0)
            throw ToolError("no entry of the resource index fits these settings", kExitLibrary);
        next = expect(std::move(r), "CmSetResourceThk with resource " + std::to_string(next));
    }
    if (cm.lut()->channelCount != 4)
        throw ToolError("the lookup table has " + std::to_string(cm.lut()->channelCount) +
                        " channels; a CMYK separation needs 4");
    std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(image.width) * image.height * 4);
    constexpr int kRun = 8192;  // runs stay well inside 16-bit byte positions
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; x += kRun) {
            const int n = std::min(kRun, image.width - x);
            const std::uint8_t* src = image.at(x, y);
            std::uint8_t* dst = &cmyk[(static_cast<std::size_t>(y) * image.width + x) * 4];
            expect(cm.translate({src, static_cast<std::size_t>(n) * 3},
                                {dst, static_cast<std::size_t>(n) * 4}, n),
                   "CmTranslateColorsThk");
        }
    expect(cm.close(), "CmDeleteThk");
    write_tiff_cmyk(cmd.output, image.width, image.height, cmyk);
    return kExitOk;
}

}  // namespace kavrin::tool
