#include "input_page.h"

namespace kavrin::app {

std::optional<InputPage> check_input_page(const cups_page_header2_t& h, std::string& error) {
    // The printer offers the built-in set's resolutions whatever its resources.
    const driver::RasterLimits limits;
    if (std::string why = driver::check_header(h, limits); !why.empty()) {
        error = "cannot print " + why;
        return std::nullopt;
    }
    return driver::input_page(h);
}

}  // namespace kavrin::app
