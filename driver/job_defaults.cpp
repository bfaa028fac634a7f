/*
 * Helpers for the commands: one makes a directory exist or throws, one picks the resource set, one
 * escapes text for JSON.
 */
#include "job_defaults.h"

#include <cstdio>

#include "builtin_resources.h"
#include "driver_error.h"

namespace kavrin::driver {

void ensure_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    std::filesystem::create_directories(dir, ec);
    // An existing directory sets no error, so the second test catches a path that is still not a
    // directory.
    if (ec || !std::filesystem::is_directory(dir))
        throw ToolError("cannot create directory " + dir.string() +
                        (ec ? ": " + ec.message() : std::string()));
}

ResourceSource open_resources(const std::optional<std::filesystem::path>& dir) {
    return dir ? ResourceSource(*dir) : ResourceSource();
}

std::string json_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

}  // namespace kavrin::driver
