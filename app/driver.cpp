/*
 * Fills in PAPPL's description of this printer when the driver is asked for by its name. The
 * sorted resolutions, the media table and the vendor attribute table become fields of the driver
 * data and a new IPP attribute set, which the caller receives through attrs. The application
 * context is stored in the driver data as a plain pointer, from which a job's code can get back to
 * it, so it must outlive the printers that use it.
 */
#include "driver.h"

#include "app_context.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "document_filters.h"
#include "job_settings.h"
#include "printer_icc_profiles.h"
#include "printer_panel.h"
#include "raster_job.h"
#include "setups.h"

namespace kavrin::app {

namespace {

// The set-up table's resolutions by dots a square inch, the order PAPPL
// reads print-quality from (draft the first, normal the middle one, high
// the last); the job's own settings choose the set-up's resolution.
std::vector<driver::Resolution> resolutions_by_dots() {
    auto all = driver::all_resolutions();
    std::vector<driver::Resolution> list(all.begin(), all.end());
    // The product ranks a pair by dots a square inch: 720x720 gives 518400 and comes before
    // 1440x720 with 1036800. Pairs with equal products, such as 1440x720 and 720x1440, would keep
    // the order of the set-up table, because the sort is stable.
    std::stable_sort(list.begin(), list.end(), [](const driver::Resolution& a, const driver::Resolution& b) {
        return a.x * a.y < b.x * b.y;
    });
    return list;
}

constexpr const char* kMedia[] = {"iso_a4_210x297mm", "na_letter_8.5x11in", "iso_a3_297x420mm",
                                  "na_index-4x6_4x6in"};  // and 4x6 in photo paper
constexpr int kMargin = 300;  // hundredths of a millimetre on every side

// Each table row yields a supported and a default attribute: a keyword list where the row has
// keywords, an integer range otherwise.
void add_vendor_attributes(ipp_t* attrs) {
    for (const VendorAttribute& a : vendor_attributes()) {
        const std::string supported = std::string(a.name) + "-supported";
        const std::string fallback = std::string(a.name) + "-default";
        if (a.keywords) {
            std::vector<std::string> words;
            // Splits at commas, so a,b gives a and b. A comma at the end adds no empty word, since
            // the loop stops at the terminator, but two commas in a row do.
            for (const char* p = a.keywords; *p;) {
                const char* end = std::strchr(p, ',');
                words.emplace_back(p, end ? static_cast<std::size_t>(end - p) : std::strlen(p));
                p = end ? end + 1 : p + std::strlen(p);
            }
            // The pointers are taken only once words is complete; a later emplace_back could move
            // the strings and leave them dangling.
            std::vector<const char*> values;
            for (const std::string& w : words) values.push_back(w.c_str());
            ippAddStrings(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, supported.c_str(),
                          static_cast<int>(values.size()), nullptr, values.data());
            ippAddString(attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, fallback.c_str(), nullptr,
                         a.fallback);
        } else {
            ippAddRange(attrs, IPP_TAG_PRINTER, supported.c_str(), a.lower, a.upper);
            ippAddInteger(attrs, IPP_TAG_PRINTER, IPP_TAG_INTEGER, fallback.c_str(),
                          std::atoi(a.fallback));
        }
    }
}

// Sizes are in hundredths of a millimetre, so the 8.5 inches of letter paper become 21590. A size
// that is not found keeps its name but takes the A4 measures, 21000 by 29700.
pappl_media_col_t media_col(const char* name) {
    pappl_media_col_t m{};
    pwg_media_t* pwg = pwgMediaForPWG(name);
    std::snprintf(m.size_name, sizeof m.size_name, "%s", name);
    m.size_width = pwg ? pwg->width : 21000;
    m.size_length = pwg ? pwg->length : 29700;
    m.left_margin = m.right_margin = m.top_margin = m.bottom_margin = kMargin;
    // Source and type must be names the driver also lists, here main and stationery.
    std::snprintf(m.source, sizeof m.source, "main");
    std::snprintf(m.type, sizeof m.type, "stationery");
    return m;
}

}  // namespace

bool driver_callback(pappl_system_t* system, const char* driverName, const char*, const char*,
                     pappl_pr_driver_data_t* data, ipp_t** attrs, void* context) {
    // Another driver's name is refused before data or attrs is touched.
    if (!driverName || std::strcmp(driverName, kDriverName) != 0) return false;

    data->extension = context;
    data->printfile_cb = print_raw_file;
    data->rstartjob_cb = raster_start_job;
    data->rstartpage_cb = raster_start_page;
    data->rwriteline_cb = raster_write_line;
    data->rendpage_cb = raster_end_page;
    data->rendjob_cb = raster_end_job;
    data->identify_cb = identify_printer;
    data->identify_supported = PAPPL_IDENTIFY_ACTIONS_DISPLAY;  // on its display page
    data->identify_default = PAPPL_IDENTIFY_ACTIONS_DISPLAY;
    // The device format is named so that PNG and JPEG reach this driver's
    // own image filter before PAPPL's (which keeps dots, not inches, square).
    data->format = kDeviceFormat;

    std::snprintf(data->make_and_model, sizeof data->make_and_model, "Kavrin Colour Ink-jet");
    data->ppm = 4;
    data->ppm_color = 2;
    data->kind = PAPPL_KIND_DOCUMENT | PAPPL_KIND_PHOTO;
    data->color_supported = PAPPL_COLOR_MODE_AUTO | PAPPL_COLOR_MODE_COLOR | PAPPL_COLOR_MODE_MONOCHROME;
    data->color_default = PAPPL_COLOR_MODE_COLOR;
    data->content_default = PAPPL_CONTENT_AUTO;
    data->quality_default = IPP_QUALITY_NORMAL;
    data->scaling_default = PAPPL_SCALING_AUTO;
    data->raster_types = PAPPL_PWG_RASTER_TYPE_SRGB_8 | PAPPL_PWG_RASTER_TYPE_SGRAY_8;
    data->force_raster_type = PAPPL_PWG_RASTER_TYPE_NONE;
    data->duplex = PAPPL_DUPLEX_NONE;
    data->sides_supported = PAPPL_SIDES_ONE_SIDED;
    data->sides_default = PAPPL_SIDES_ONE_SIDED;
    data->orient_default = IPP_ORIENT_NONE;

    const auto resolutions = resolutions_by_dots();
    // The list is cut to the room in PAPPL's array; being sorted upwards, it would lose its
    // densest resolutions first.
    data->num_resolution = static_cast<int>(std::min(resolutions.size(), std::size(data->x_resolution)));
    for (int i = 0; i < data->num_resolution; ++i) {
        data->x_resolution[i] = resolutions[static_cast<std::size_t>(i)].x;
        data->y_resolution[i] = resolutions[static_cast<std::size_t>(i)].y;
    }
    data->x_default = driver::kDefaultResolution.x;
    data->y_default = driver::kDefaultResolution.y;

    data->borderless = false;
    data->left_right = kMargin;
    data->bottom_top = kMargin;
    data->num_media = static_cast<int>(std::size(kMedia));
    // Only pointers are stored, which the string literals allow because they live as long as the
    // program.
    for (int i = 0; i < data->num_media; ++i) data->media[i] = kMedia[i];
    data->num_source = 1;
    data->source[0] = "main";
    data->media_default = media_col(kMedia[0]);
    data->media_ready[0] = data->media_default;
    data->num_type = 1;
    data->type[0] = "stationery";

    data->num_vendor = 0;
    // The names come from the same table as the attributes added below, so the vendor list and
    // attrs agree.
    for (const VendorAttribute& a : vendor_attributes()) data->vendor[data->num_vendor++] = a.name;
    *attrs = ippNew();
    add_vendor_attributes(*attrs);
    // What PAPPL 1.3 leaves out: the back side of a one-sided printer's
    // sheets is never printed, and Validate-Job answers carry no
    // preferred-attributes.
    ippAddString(*attrs, IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "pwg-raster-document-sheet-back", nullptr,
                 "normal");
    ippAddBoolean(*attrs, IPP_TAG_PRINTER, "preferred-attributes-supported", 0);
    // Without a context there are no profiles to list, and the driver still succeeds.
    if (context) add_printer_icc_profiles(*attrs, system, static_cast<const AppContext*>(context)->profiles);
    return true;
}

}  // namespace kavrin::app
