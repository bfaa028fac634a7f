// CGATS text as ArgyllCMS writes it (.ti1, .ti2, .ti3): keywords, a data
// format and rows of fields.  Enough to write targets and read measurements.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kavrin::driver {

struct CgatsTable {
    std::string kind;                              // first line: CTI1, CTI2, CTI3
    std::vector<std::pair<std::string, std::string>> keywords;  // in order, values unquoted
    std::vector<std::string> fields;
    std::vector<std::vector<std::string>> rows;    // one value per field, unquoted

    // Index of a field, or -1.
    int field(const std::string& name) const;
    const std::string* keyword(const std::string& name) const;
};

std::string format_cgats(const CgatsTable& table);
// Throws ToolError naming the line of a malformed file and what is wrong.
CgatsTable parse_cgats(const std::string& text, const std::string& name);
// The same from a file (at most 64 MB).
CgatsTable read_cgats(const std::filesystem::path& path);

}  // namespace kavrin::driver
