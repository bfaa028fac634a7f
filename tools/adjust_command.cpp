// kavrin adjust: the preview adjustment on an RGB image.
#include "commands.h"
#include "image_io.h"
#include "library_error.h"
#include "driver_error.h"

namespace kavrin::tool {

int run_adjust(const AdjustCommand& cmd) {
    // Checked before the input is read, so a wrong output name costs no decoding.
    require_extension(cmd.output, {".png"}, "a PNG");
    RgbImage image = read_image(cmd.input, cmd.colour, cmd.limits);
    PreviewOptions options{};
    options.sharpenMode = cmd.sharpen;
    Preview preview = expect(Preview::create(cmd.color, options, 1), "PreviewNewThk");
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
        // The row is both source and destination, so the image is adjusted in place, three bytes a
        // pixel.
        std::span<std::uint8_t> row{image.at(0, y), rowBytes};
        expect(preview.translate(row, row, static_cast<std::uint32_t>(image.width)),
               "PreviewTranslateColorsThk");
    }
    // The close result goes through expect before the PNG is written.
    expect(preview.close(), "PreviewDeleteThk");
    write_png_rgb(cmd.output, image);
    return kExitOk;
}

}  // namespace kavrin::tool
