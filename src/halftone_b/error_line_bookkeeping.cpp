// Error-line bookkeeping: before a band is diffused, clears the cells that
// hold stale error.  On lines numbered 15 modulo 16 the columns that no band
// of that line touches are cleared (left of the first band, between bands,
// and on the next line right of the last band); a skipped line clears all.
#include <algorithm>

#include "kernels.h"

namespace kavrin {

ColumnRange error_line_stale_columns(EngineBObject& o, std::uint32_t line, std::uint32_t start,
                                     std::uint32_t end) {
    const std::uint32_t width = o.params.lineWidth;
    const std::uint32_t previousLine = o.lastLine;
    o.lastLine = line;
    std::uint32_t previousEnd = o.lastEnd;
    o.lastEnd = end;
    if (previousEnd == width) previousEnd = 0;

    std::uint32_t from = 0, to = 0;  // columns [from, to) to clear
    if (previousLine + 1 < line) {
        to = width;
    } else if (line == previousLine + 1 && line % 16 == 15 && start > 0) {
        to = start;
    } else if (line == previousLine && line % 16 == 15 && previousEnd < start) {
        from = previousEnd;
        to = start;
    } else if (line == previousLine + 1 && line % 16 == 0 && previousEnd > 0) {
        from = previousEnd;
        to = width;
    }
    return ColumnRange{from, std::min(to, width)};
}

namespace {

void clear_columns(std::int16_t* const* lines, int lineCount, ColumnRange r) {
    if (r.from >= r.to) return;
    for (int k = 0; k < lineCount; ++k) std::fill(lines[k] + r.from, lines[k] + r.to, std::int16_t{0});
}

}  // namespace

void error_line_bookkeeping(EngineBObject& o, std::int16_t* const* lines, int lineCount,
                            std::uint32_t line, std::uint32_t start, std::uint32_t end) {
    clear_columns(lines, lineCount, error_line_stale_columns(o, line, start, end));
}

void band_bookkeeping(EngineBObject& o, const BandWave* wave, std::int16_t* const* lines, int lineCount,
                      const BandArgs& band) {
    if (wave == nullptr) {
        error_line_bookkeeping(o, lines, lineCount, band.line, band.start, band.start + band.count);
        return;
    }
    if (wave->clearFrom >= wave->clearTo) return;
    WaveGate(wave).before(wave->clearTo);  // more than the clear needs, never less
    clear_columns(lines, lineCount, ColumnRange{wave->clearFrom, wave->clearTo});
}

}  // namespace kavrin
