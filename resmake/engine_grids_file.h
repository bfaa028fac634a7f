// The measured engine grids' file (kavrin-measure's output): their text,
// stored gzip-compressed, as it grows by a few megabytes with each set-up.
#pragma once

#include <string>

namespace kavrin::driver {

// The text of a gzip-compressed file, or of a plain one as it is.  Throws
// std::runtime_error naming the file.
std::string read_engine_grids(const std::string& path);
// Writes text compressed to path (through path.tmp, renamed when whole).
void write_engine_grids(const std::string& path, const std::string& text);

}  // namespace kavrin::driver
