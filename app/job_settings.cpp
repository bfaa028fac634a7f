/*
 * Turns a job's quality, colour mode, resolution and vendor attributes into one JobSettings, or
 * into a message about the first value that fails. The table of vendor attributes is both what
 * vendor_attributes() offers and what chain_settings parses against, so keywords, ranges and
 * defaults stay in step. chain_settings settles the resolution first, then the halftone kind, then
 * what depends on the kind, and last the colour adjustments and the intent. Nothing here changes
 * after start-up, so calls share no mutable state.
 */
#include "job_settings.h"

#include <charconv>
#include <cstring>

#include "setups.h"

namespace kavrin::app {

namespace {

// "auto" (from print-quality), then each kind's keyword in the table's order.
const std::string kHalftoneKeywords = [] {
    std::string list = "auto";
    for (const driver::HalftoneKind& k : driver::halftone_kinds()) list += std::string(",") + k.ippKeyword;
    return list;
}();
// The tables are sampled with the perceptual intent; saturation takes the
// vivid class (more saturation, less overprint of a dominant ink).
constexpr const char* kIntentKeywords = "auto,perceptual,saturation";

// chain_settings reads this table by position: 0 is the halftone, 1 to 6 the integers, 7 the
// intent. A new or moved row needs the same change there. kHalftoneKeywords must stay defined
// above, since its c_str() is taken while this table is initialized.
const VendorAttribute kVendor[] = {
    {"kavrin-halftone", kHalftoneKeywords.c_str(), 0, 0, "auto"},
    {"kavrin-brightness", nullptr, -50, 50, "0"},
    {"kavrin-contrast", nullptr, -50, 50, "0"},
    {"kavrin-saturation", nullptr, -50, 50, "0"},
    {"kavrin-red", nullptr, -50, 50, "0"},
    {"kavrin-green", nullptr, -50, 50, "0"},
    {"kavrin-blue", nullptr, -50, 50, "0"},
    // Standard, but PAPPL 1.3 knows it not: passed through as a vendor one.
    {"print-rendering-intent", kIntentKeywords, 0, 0, "auto"},
};

// Position of `word` in a comma-separated list, -1 if absent.
int keyword_index(const char* list, std::string_view word) {
    int index = 0;
    for (const char* p = list;; ++index) {
        const char* end = std::strchr(p, ',');
        const std::size_t n = end ? static_cast<std::size_t>(end - p) : std::strlen(p);
        // Whole words are compared, so "percept" does not match "perceptual". In
        // "auto,perceptual,saturation" the word "saturation" gives 2.
        if (std::string_view(p, n) == word) return index;
        if (!end) return -1;
        p = end + 1;
    }
}

// An empty Lookup is allowed and gives the fallback; calling it untested would throw. An empty
// string from the lookup counts as a value and is not replaced.
std::string value_of(const Lookup& lookup, const VendorAttribute& a) {
    if (lookup) {
        if (auto v = lookup(a.name)) return *v;
    }
    return a.fallback;
}

// The whole text must be a number within the inclusive range. With -50 to 50, "-50" passes, while
// "51", "5.0", "+5", " 5" and an empty text give nothing.
std::optional<int> integer_of(const VendorAttribute& a, const std::string& text) {
    int v = 0;
    const char* end = text.data() + text.size();
    auto [p, ec] = std::from_chars(text.data(), end, v);
    if (ec != std::errc() || p != end || v < a.lower || v > a.upper) return std::nullopt;
    return v;
}

}  // namespace

std::span<const VendorAttribute> vendor_attributes() { return kVendor; }

int quality_kind(Quality q) { return driver::quality_preset(static_cast<int>(q)).kind; }

std::pair<int, int> quality_resolution(Quality q) {
    const driver::Resolution r = driver::quality_preset(static_cast<int>(q)).dpi;
    return {r.x, r.y};
}

// True if at least one kind prints at this resolution; chain_settings still has to check the kind
// it chose.
bool supported_resolution(int x, int y) { return driver::any_kind_prints_at({x, y}); }

std::optional<JobSettings> chain_settings(Quality quality, bool mono, int xResolution,
                                            int yResolution, const Lookup& lookup,
                                            std::string& error) {
    if (!supported_resolution(xResolution, yResolution)) {
        error = "resolution " + std::to_string(xResolution) + "x" + std::to_string(yResolution) +
                " dpi is not one of " + driver::resolution_list(driver::all_resolutions());
        return std::nullopt;
    }
    JobSettings s;
    s.mono = mono;
    s.xResolution = xResolution;
    s.yResolution = yResolution;
    s.kind = quality_kind(quality);
    // Colour jobs keep the table number JobSettings starts with.
    if (mono) s.color.tableNumber = driver::kBlackTable;

    const std::string halftone = value_of(lookup, kVendor[0]);
    const int k = keyword_index(kVendor[0].keywords, halftone);
    if (k < 0) {
        error = "kavrin-halftone '" + halftone + "' is not one of " + kHalftoneKeywords;
        return std::nullopt;
    }
    // "auto" holds index 0 and leaves the kind from print-quality; index 1 is therefore entry 0 of
    // halftone_kinds().
    if (k > 0) s.kind = driver::halftone_kinds()[static_cast<std::size_t>(k - 1)].kind;
    // Checked after the override, because a resolution that one kind prints may be refused by
    // another.
    if (!driver::prints_at(*driver::find_kind(s.kind), {xResolution, yResolution})) {
        error = "kavrin-halftone '" + halftone + "' prints at " +
                driver::resolution_list(*driver::find_kind(s.kind)) + " dpi, not " +
                std::to_string(xResolution) + "x" + std::to_string(yResolution);
        return std::nullopt;
    }
    // Needs the final kind and s.mono, so it cannot move above the halftone choice.
    s.color.tableVariant = driver::default_table_variant(s.kind, s.variant, s.mono);

    // Same order as kVendor[1] to kVendor[6]: i = 3 writes kavrin-red, kVendor[4], into redShift.
    std::int32_t* fields[] = {&s.color.brightness, &s.color.contrast, &s.color.saturation,
                              &s.color.redShift,   &s.color.greenShift, &s.color.blueShift};
    for (std::size_t i = 0; i < std::size(fields); ++i) {
        const VendorAttribute& a = kVendor[i + 1];
        const std::string text = value_of(lookup, a);
        const auto v = integer_of(a, text);
        // A bad value ends the call with a message; it is not clamped to the range.
        if (!v) {
            error = std::string(a.name) + " '" + text + "' is not an integer from " +
                    std::to_string(a.lower) + " to " + std::to_string(a.upper);
            return std::nullopt;
        }
        *fields[i] = *v;
    }

    const VendorAttribute& intentAttribute = kVendor[7];
    const std::string intent = value_of(lookup, intentAttribute);
    const int i = keyword_index(intentAttribute.keywords, intent);
    if (i < 0) {
        error = "print-rendering-intent '" + intent + "' is not one of " + kIntentKeywords;
        return std::nullopt;
    }
    s.color.colorClass = i == 2 ? 2 : 0;  // kind 0 prints the vivid class whatever this says
    return s;
}

}  // namespace kavrin::app
