// The Ghostscript command that renders a PDF to the 8-bit CUPS raster the
// raster callbacks take: sRGB (sGray for monochrome jobs), chunked, at the
// job's resolution and paper size.
#pragma once

#include <string>
#include <vector>

namespace kavrin::app {

struct RenderRequest {
    std::string input;        // the spooled document
    int xResolution = 720;
    int yResolution = 720;
    int widthHundredthsMm = 21000;   // media size, as PAPPL's media-col has it
    int lengthHundredthsMm = 29700;
    bool mono = false;
    unsigned firstPage = 1;  // page-ranges; a last page of 0 or above 99999 means the end
    unsigned lastPage = 0;
};

// The argument vector (argv[0] "gs"); the raster goes to standard output.
std::vector<std::string> ghostscript_arguments(const RenderRequest& r);

}  // namespace kavrin::app
