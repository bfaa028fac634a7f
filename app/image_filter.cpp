// PNG and JPEG.  PAPPL places and scales an image in the page itself
// (papplJobFilterImage), but when it scales to fit or fill it keeps the ratio
// of dots, not of inches: at 1440x720 a picture would come out half as wide
// as it should.  The image is decoded here and, where PAPPL will scale it,
// first stretched along the axis that becomes the page's x by xdpi/ydpi, so
// that the dots PAPPL computes are square in inches again.
#include <cstdint>
#include <memory>
#include <string>
#include <utility>

#include <vips/vips.h>

#include "document_filters.h"
#include "job_report.h"

namespace kavrin::app {

namespace {

struct ImageDeleter {
    void operator()(VipsImage* i) const { g_object_unref(i); }
};
using Image = std::unique_ptr<VipsImage, ImageDeleter>;

std::string vips_failure() {
    std::string e = vips_error_buffer();
    vips_error_clear();
    while (!e.empty() && e.back() == '\n') e.pop_back();
    return e;
}

// Replaces `image` with the result of a vips operation that wrote `out`
// (taken by reference: it is read after the operation has run).
bool step(Image& image, int rc, VipsImage*& out) {
    if (rc != 0) return false;
    image.reset(std::exchange(out, nullptr));
    return true;
}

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
    VipsImage* loaded = nullptr;
    int rc = -1;
    if (format == "image/png")
        rc = vips_pngload(file, &loaded, "fail", TRUE, nullptr);
    else if (format == "image/jpeg")
        rc = vips_jpegload(file, &loaded, "fail", TRUE, nullptr);
    else
        return job_failed(job, "no image decoder for " + format);
    Image image(rc == 0 ? loaded : nullptr);
    if (!image) return job_failed(job, "cannot read the image: " + vips_failure());
    int maxWidth = 0, maxHeight = 0;
    const std::size_t maxSize =
        papplSystemGetMaxImageSize(papplPrinterGetSystem(papplJobGetPrinter(job)), &maxWidth, &maxHeight);
    const int w0 = vips_image_get_width(image.get()), h0 = vips_image_get_height(image.get());
    if (w0 < 1 || h0 < 1 || w0 > maxWidth || h0 > maxHeight ||
        static_cast<std::size_t>(w0) * static_cast<std::size_t>(h0) > maxSize / 6)
        return job_failed(job, "image of " + std::to_string(w0) + " x " + std::to_string(h0) +
                               " pixels is empty or larger than this printer takes");

    // Pixels per inch, when the file says.
    int ppi = 0;
    if (vips_image_get_typeof(image.get(), "resolution-unit") != 0)
        ppi = static_cast<int>(vips_image_get_xres(image.get()) * 25.4 + 0.5);

    const bool mono = o.print_color_mode != PAPPL_COLOR_MODE_COLOR;
    VipsImage* out = nullptr;
    bool ok = step(image, vips_autorot(image.get(), &out, nullptr), out);
    if (ok && vips_image_hasalpha(image.get())) {
        VipsArrayDouble* white = vips_array_double_newv(1, 255.0);
        ok = step(image, vips_flatten(image.get(), &out, "background", white, nullptr), out);
        vips_area_unref(VIPS_AREA(white));
    }
    ok = ok && step(image, vips_colourspace(image.get(), &out,
                                            mono ? VIPS_INTERPRETATION_B_W : VIPS_INTERPRETATION_sRGB,
                                            nullptr), out);
    ok = ok && step(image, vips_cast(image.get(), &out, VIPS_FORMAT_UCHAR, nullptr), out);
    if (!ok) return job_failed(job, "cannot convert the image: " + vips_failure());
    int w = vips_image_get_width(image.get()), h = vips_image_get_height(image.get());

    // Automatic orientation as papplJobFilterImage does it (a landscape
    // picture on portrait paper turns), but decided on the picture before
    // any stretch and on the paper in inches, not dots.
    const int xres = o.printer_resolution[0], yres = o.printer_resolution[1];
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
        if (!step(image, vips_zoom(image.get(), &out, portrait ? f : 1, portrait ? 1 : f, nullptr), out))
            return job_failed(job, "cannot stretch the image: " + vips_failure());
        w = vips_image_get_width(image.get());
        h = vips_image_get_height(image.get());
        ppi = 0;  // scaled to the page: the file's own size no longer applies
    }

    std::size_t size = 0;
    void* pixels = vips_image_write_to_memory(image.get(), &size);
    if (!pixels) return job_failed(job, "cannot decode the image: " + vips_failure());
    const int depth = mono ? 1 : 3;
    bool printed = false;
    if (size == static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * depth)
        printed = papplJobFilterImage(job, device, &o, static_cast<unsigned char*>(pixels), w, h,
                                      depth, ppi, true);
    else
        job_failed(job, "the decoded image has an unexpected size");
    g_free(pixels);
    return printed;
}

}  // namespace kavrin::app
