// Small helpers shared by the commands.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "builtin_resources.h"
#include "kavrin_page.hpp"
#include "print_job.h"
#include "resource_source.h"

namespace kavrin::driver {

// Creates dir (and its parents) if missing; throws ToolError otherwise.
void ensure_dir(const std::filesystem::path& dir);

// The resource directory if one is given, else the built-in set.
ResourceSource open_resources(const std::optional<std::filesystem::path>& dir);

// The table keys the user left out: monochrome jobs take the black-only table, and with
// the built-in set the table variant default_table_variant gives for the
// job's kind and variant.  A resource directory keeps variant 0 unless
// asked: a set of the user's own need not have the other variants.
// Header-only, so that a front end without libvips (the filter) takes the
// same rule for its pages.
inline void default_table_keys(ColorSettings& c, std::int32_t kind, std::int32_t variant, bool mono,
                               bool tableGiven, bool tableVariantGiven, bool builtinSet) {
    if (mono && !tableGiven) c.tableNumber = kBlackTable;
    if (!tableVariantGiven && builtinSet) c.tableVariant = default_table_variant(kind, variant, mono);
}
inline void default_tables(PrintSettings& s, bool tableGiven, bool tableVariantGiven, bool builtinSet) {
    default_table_keys(s.color, s.kind, s.variant, s.mono, tableGiven, tableVariantGiven, builtinSet);
}
inline void default_tables(JobSettings& s, bool tableGiven, bool tableVariantGiven, bool builtinSet) {
    default_table_keys(s.color, s.kind, s.variant, s.mono, tableGiven, tableVariantGiven, builtinSet);
}

// s as the inside of a JSON string.
std::string json_escape(const std::string& s);

}  // namespace kavrin::driver
