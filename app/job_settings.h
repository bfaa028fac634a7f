// What a job asks for, in IPP terms, turned into the settings of the print
// chain: print-quality and print-color-mode, the resolution of the page, and
// the vendor attributes (kavrin-halftone, kavrin-brightness, ...).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "kavrin_page.hpp"

namespace kavrin::app {

enum class Quality { Draft = 3, Normal = 4, High = 5 };  // IPP print-quality enums

// One vendor attribute the printer offers.
struct VendorAttribute {
    const char* name;      // IPP name, e.g. "kavrin-brightness"
    const char* keywords;  // comma-separated keywords; nullptr for an integer range
    int lower, upper;      // the range of an integer attribute
    const char* fallback;  // value when neither job nor printer sets one
};

// Every vendor attribute, in the order the web interface shows them.
std::span<const VendorAttribute> vendor_attributes();

// The halftone kind print-quality selects, and its resolution (the table in
// the README).
int quality_kind(Quality q);
std::pair<int, int> quality_resolution(Quality q);

// The job's value of a vendor attribute, else the printer's default, else nothing.
using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

// The page printer's settings for a job (kind 0 draft, 1 error diffusion,
// 2 screening, 3 dither).  Returns them, or puts a message naming the
// attribute and its value into `error`.
std::optional<JobSettings> chain_settings(Quality quality, bool mono, int xResolution,
                                            int yResolution, const Lookup& value,
                                            std::string& error);

// True when the resource set serves this resolution.
bool supported_resolution(int x, int y);

}  // namespace kavrin::app
