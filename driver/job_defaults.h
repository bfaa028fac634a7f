// Small helpers shared by the commands.
#pragma once

#include <array>
#include <filesystem>
#include <optional>
#include <string>

#include "print_job.h"
#include "resource_source.h"

namespace kavrin::driver {

// Creates dir (and its parents) if missing; throws ToolError otherwise.
void ensure_dir(const std::filesystem::path& dir);

// The resource directory if one is given, else the built-in set.
ResourceSource open_resources(const std::optional<std::filesystem::path>& dir);

// The table keys the user left out: monochrome jobs take table 1, and with
// the built-in set the table variant default_table_variant gives for the
// job's kind and variant.  A resource directory keeps variant 0 unless
// asked: a set of the user's own need not have the other variants.
void default_tables(PrintSettings& s, bool tableGiven, bool tableVariantGiven, bool builtinSet);

// s as the inside of a JSON string.
std::string json_escape(const std::string& s);

}  // namespace kavrin::driver
