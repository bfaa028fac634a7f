/*
 * Turns the text values of a job's options into FilterOptions, accepting only values that parse in
 * full and lie in range. Except for the halftone kind, a setting comes from the job first and from
 * the defaults only if the job lacks it. The first bad value ends the reading with a message, so
 * `out` may then be partly filled; nullopt means success.
 */
#include "filter_options.h"

#include <charconv>
#include <thread>
#include <utility>

#include "setups.h"

namespace kavrin::filter {
namespace {

// "M20", "P20", "0" (the PPD's names) or a plain number ("-20", "+20",
// "20"), within -50..50.
std::optional<int> adjustment(const std::string& v) {
    std::string digits = v;
    int sign = 1;
    // A leading '-' stays in the digits, since from_chars reads it but takes no '+'. "M20" gives
    // sign -1 and digits "20", so -20.
    if (!v.empty() && (v[0] == 'M' || v[0] == 'P' || v[0] == '+')) {
        sign = v[0] == 'M' ? -1 : 1;
        digits = v.substr(1);
        if (digits.empty() || digits[0] < '0' || digits[0] > '9') return std::nullopt;  // "M-5", "+-5"
    }
    int n = 0;
    const char* end = digits.data() + digits.size();
    auto [p, ec] = std::from_chars(digits.data(), end, n);
    // Trailing text ("20x") leaves p short of end; a number too large for int sets ec.
    if (ec != std::errc() || p != end || digits.empty()) return std::nullopt;
    n *= sign;
    if (n < -50 || n > 50) return std::nullopt;
    return n;
}

}  // namespace

std::optional<std::string> read_options(const OptionLookup& job, const OptionLookup& defaults,
                                        FilterOptions& out) {
    auto bad = [](const std::string& name, const std::string& v, const std::string& allowed) {
        return "option " + name + "=" + v + " is not one of " + allowed;
    };
    auto lookup = [&](const std::string& name) {
        // A bad value in the job is still returned here, so it is reported rather than replaced by
        // the default.
        auto v = job(name);
        return v || !defaults ? v : defaults(name);
    };
    // The two sources are kept apart because the page header's kind ranks between them.
    for (auto [from, kind] : {std::pair{job, &out.kind}, std::pair{defaults, &out.defaultKind}}) {
        auto v = from ? from("KavrinHalftone") : std::nullopt;
        if (!v) continue;
        const driver::HalftoneKind* k = driver::kind_by_ppd_choice(*v);
        if (!k) return bad("KavrinHalftone", *v, driver::ppd_choice_list());
        *kind = k->kind;
    }
    const std::pair<const char*, std::int32_t ColorSettings::*> adjustments[] = {
        {"KavrinBrightness", &ColorSettings::brightness}, {"KavrinContrast", &ColorSettings::contrast},
        {"KavrinSaturation", &ColorSettings::saturation}, {"KavrinRed", &ColorSettings::redShift},
        {"KavrinGreen", &ColorSettings::greenShift},      {"KavrinBlue", &ColorSettings::blueShift}};
    for (const auto& [name, field] : adjustments) {
        if (auto v = lookup(name)) {
            auto n = adjustment(*v);
            if (!n) return bad(name, *v, "M50 .. 0 .. P50 (or -50 .. 50)");
            out.color.*field = *n;
        }
    }
    if (auto v = lookup("KavrinColorClass")) {
        if (*v == "Plain") out.color.colorClass = 0;
        else if (*v == "Vivid") out.color.colorClass = 2;
        else return bad("KavrinColorClass", *v, "Plain, Vivid");
    }
    if (auto v = lookup("KavrinOutputOrder")) {
        if (*v == "Chunked") out.order = raster::PlaneOrder::chunked;
        else if (*v == "Banded") out.order = raster::PlaneOrder::banded;
        else return bad("KavrinOutputOrder", *v, "Chunked, Banded");
    }
    // hardware_concurrency() may return 0, which becomes 1; 16 cores give 8. The option below may
    // go beyond this cap.
    out.threads = std::max(1u, std::min(8u, std::thread::hardware_concurrency()));
    if (auto v = lookup("KavrinThreads")) {
        unsigned n = 0;
        const char* end = v->data() + v->size();
        auto [p, ec] = std::from_chars(v->data(), end, n);
        if (ec != std::errc() || p != end || n < 1 || n > 64) return bad("KavrinThreads", *v, "1 .. 64");
        out.threads = n;
    }
    return std::nullopt;
}

}  // namespace kavrin::filter
