// PNG and JPEG, decoded by the driver's image input with the tool's rules
// (embedded ICC profile converted to sRGB, EXIF orientation applied, alpha
// on white, the stored resolution; grey as the page printer's luma).
// PAPPL places and scales an image in the page itself
// (papplJobFilterImage), but when it scales to fit or fill it keeps the ratio
// of dots, not of inches: at 1440x720 a picture would come out half as wide
// as it should.  The image is decoded here and, where PAPPL will scale it,
// first stretched along the axis that becomes the page's x by xdpi/ydpi, so
// that the dots PAPPL computes are square in inches again.
#include <cmath>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <vips/vips8>

#include "document_filters.h"
#include "driver_error.h"
#include "image_input.h"
#include "job_report.h"
#include "kavrin_page.hpp"

namespace kavrin::app {

namespace {

// True when PAPPL will scale the image to the imageable area rather than
// print it at its own size (papplJobFilterImage's rules).
bool pappl_scales(const pappl_pr_options_t& o, int w, int h, int ppi) {
    if (o.print_scaling == PAPPL_SCALING_FIT || o.print_scaling == PAPPL_SCALING_FILL) return true;
    if (o.print_scaling == PAPPL_SCALING_NONE) return false;
    if (ppi <= 0) return true;  // auto without a resolution: fit
    const int xres = o.printer_resolution[0], yres = o.printer_resolution[1];
    const int iwidth = static_cast<int>(o.header.cupsWidth) -
                       (o.media.left_margin + o.media.right_margin) * xres / 2540;
    const int iheight = static_cast<int>(o.header.cupsHeight) -
                        (o.media.bottom_margin + o.media.top_margin) * yres / 2540;
    const bool portrait = o.orientation_requested == IPP_ORIENT_PORTRAIT ||
                          o.orientation_requested == IPP_ORIENT_REVERSE_PORTRAIT;
    const long long xsize = static_cast<long long>(portrait ? w : h) * xres / ppi;
    const long long ysize = static_cast<long long>(portrait ? h : w) * yres / ppi;
    return xsize > iwidth || ysize > iheight;
}

// A driver message about the spooled file, which the client never named.
std::string about_document(std::string text, const std::string& file) {
    for (std::size_t at; !file.empty() && (at = text.find(file)) != std::string::npos;)
        text.replace(at, file.size(), "the image");
    return text;
}

struct PixelsDeleter {
    void operator()(void* p) const { g_free(p); }
};

}  // namespace

bool image_filter(pappl_job_t* job, pappl_device_t* device, void*) {
    PrintOptions options(papplJobCreatePrintOptions(job, 1, true));
    if (!options) return job_failed(job, "cannot make the job's print options");
    pappl_pr_options_t& o = *options;

    // PAPPL gives no file for a job cancelled before it started.
    const char* file = papplJobGetFilename(job);
    if (!file) return job_failed(job, "the job has no document (cancelled before it started)");
    // Only the decoder of the format the job declared reads the file.
    const std::string format = papplJobGetFormat(job);
    driver::Decoder decoder;
    if (format == "image/png")
        decoder = driver::Decoder::Png;
    else if (format == "image/jpeg")
        decoder = driver::Decoder::Jpeg;
    else
        return job_failed(job, "no image decoder for " + format);
    int maxWidth = 0, maxHeight = 0;
    const std::size_t maxSize =
        papplSystemGetMaxImageSize(papplPrinterGetSystem(papplJobGetPrinter(job)), &maxWidth, &maxHeight);

    const bool mono = o.print_color_mode != PAPPL_COLOR_MODE_COLOR;
    const int xres = o.printer_resolution[0], yres = o.printer_resolution[1];
    std::unique_ptr<void, PixelsDeleter> pixels;
    std::size_t size = 0;
    int w = 0, h = 0, ppi = 0;
    try {
        // The printer's own limits, checked below from the header.
        driver::InputLimits limits;
        limits.maxPixels = UINT64_MAX;
        const driver::InputImage in = driver::open_image(file, limits, decoder);
        if (in.width < 1 || in.height < 1 || in.width > maxWidth || in.height > maxHeight ||
            static_cast<std::size_t>(in.width) * static_cast<std::size_t>(in.height) > maxSize / 6)
            return job_failed(job, "image of " + std::to_string(in.width) + " x " + std::to_string(in.height) +
                                   " pixels is empty or larger than this printer takes");
        // Pixels per inch, when the file says.
        if (in.xPpi) ppi = static_cast<int>(std::lround(*in.xPpi));
        const driver::SrgbImage srgb = driver::to_srgb(in, {});
        papplLogJob(job, PAPPL_LOGLEVEL_INFO, "%s %d x %d pixels, %s", in.format.c_str(), in.width,
                    in.height, about_document(srgb.colour, file).c_str());
        vips::VImage image = srgb.image;
        w = image.width();
        h = image.height();

        // Automatic orientation as papplJobFilterImage does it (a landscape
        // picture on portrait paper turns), but decided on the picture before
        // any stretch and on the paper in inches, not dots.
        if (o.orientation_requested == IPP_ORIENT_NONE) {
            const bool portraitPaper = std::uint64_t{o.header.cupsWidth} * static_cast<unsigned>(yres) <
                                       std::uint64_t{o.header.cupsHeight} * static_cast<unsigned>(xres);
            o.orientation_requested = w > h && portraitPaper ? IPP_ORIENT_LANDSCAPE : IPP_ORIENT_PORTRAIT;
        }
        if (xres != yres && pappl_scales(o, w, h, ppi)) {
            if (xres % yres != 0)
                return job_failed(job, "resolution " + std::to_string(xres) + "x" + std::to_string(yres) +
                                       " dpi has no whole pixel aspect");
            const int f = xres / yres;
            const bool portrait = o.orientation_requested == IPP_ORIENT_PORTRAIT ||
                                  o.orientation_requested == IPP_ORIENT_REVERSE_PORTRAIT;
            image = image.zoom(portrait ? f : 1, portrait ? 1 : f);
            w = image.width();
            h = image.height();
            ppi = 0;  // scaled to the page: the file's own size no longer applies
        }
        pixels.reset(image.write_to_memory(&size));
    } catch (const driver::ToolError& e) {
        return job_failed(job, about_document(e.what(), file));
    } catch (const vips::VError& e) {
        std::string text = e.what();
        vips_error_clear();
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return job_failed(job, "cannot decode the image: " + about_document(text, file));
    }
    const std::size_t count = static_cast<std::size_t>(w) * static_cast<std::size_t>(h);
    if (!pixels || size != count * 3) return job_failed(job, "the decoded image has an unexpected size");
    auto* bytes = static_cast<unsigned char*>(pixels.get());
    // Grey as the page printer makes it of colour, so that a monochrome job
    // prints what the tool and the filter print.
    if (mono)
        for (std::size_t i = 0; i < count; ++i) bytes[i] = kavrin::luma(bytes + 3 * i);
    return papplJobFilterImage(job, device, &o, bytes, w, h, mono ? 1 : 3, ppi, true);
}

}  // namespace kavrin::app
