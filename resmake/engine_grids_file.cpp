/*
 * Keeps the grid text gzip-compressed on disk. Reading gathers decompressed blocks into one
 * string; writing fills a temporary file that takes the final name once it is closed without
 * error, so a failed write leaves the old file in place.
 */
#include "engine_grids_file.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <stdexcept>

namespace kavrin::driver {

std::string read_engine_grids(const std::string& path) {
    gzFile f = gzopen(path.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read the engine grids " + path);
    std::string text;
    char buffer[1 << 16];
    int n;
    while ((n = gzread(f, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(n));
    int error = Z_OK;
    // The message belongs to the gzFile, so it is copied into why before gzclose frees it.
    const char* message = n < 0 ? gzerror(f, &error) : nullptr;
    const std::string why = message ? message : "";
    gzclose(f);
    if (n < 0) throw std::runtime_error("cannot read the engine grids " + path + ": " + why);
    return text;
}

void write_engine_grids(const std::string& path, const std::string& text) {
    const std::string tmp = path + ".tmp";
    gzFile f = gzopen(tmp.c_str(), "wb9");
    if (!f) throw std::runtime_error("cannot write " + tmp);
    bool ok = true;
    for (std::size_t at = 0; ok && at < text.size();) {
        const auto part = static_cast<unsigned>(std::min<std::size_t>(text.size() - at, 1u << 20));
        ok = gzwrite(f, text.data() + at, part) == static_cast<int>(part);
        at += part;
    }
    // gzclose writes out what is still buffered, so its result counts too. It stands first so that
    // the file is closed even after a failed write.
    ok = gzclose(f) == Z_OK && ok;
    if (!ok || std::rename(tmp.c_str(), path.c_str()) != 0) {
        std::remove(tmp.c_str());
        throw std::runtime_error("cannot write " + path);
    }
}

}  // namespace kavrin::driver
