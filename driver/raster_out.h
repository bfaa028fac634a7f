// 1-bit CUPS raster out of the page printer's plane rows: the page header,
// the line encodings (chunked: a nibble a dot, cyan in its high bit;
// banded: the C, M, Y and K rows of a line back to back; monochrome: 1-bit
// black) and pages held whole until they are complete.
#pragma once

#include <cups/raster.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

namespace kavrin::raster {

enum class PlaneOrder { chunked, banded };

// The header of an output page: the input page's header with the colour
// space, order and bit counts of 1-bit CMYK (or of 1-bit black, mono).
cups_page_header2_t output_header(const cups_page_header2_t& in, bool mono, PlaneOrder order);

// Writes one raster line of header h (made by output_header) from the
// plane rows of a line (planes x ((cupsWidth + 7) / 8) bytes); out holds
// h.cupsBytesPerLine bytes.
void encode_line(const cups_page_header2_t& h, std::span<const std::uint8_t> rows,
                 std::span<std::uint8_t> out);

// One output page, encoded line by line as the sink hands rows on and
// written only once every line is in.
class PageRaster {
public:
    explicit PageRaster(const cups_page_header2_t& header);
    const cups_page_header2_t& header() const noexcept { return header_; }
    // The page printer's sink: line in 0 .. cupsHeight - 1.
    void put(std::uint32_t line, std::span<const std::uint8_t> rows);
    std::span<const std::uint8_t> line(std::uint32_t y) const;

private:
    cups_page_header2_t header_;
    std::vector<std::uint8_t> bytes_;
};

// Writes the header and every line of a complete page; false when the
// stream refuses.
bool write_page(cups_raster_t* out, const PageRaster& page);

// A page as the bytes a compressed stream carries for it (its header and
// lines), so that pages are compressed on threads of their own and written
// in order: stream_start() then each page's bytes are the bytes of one
// CUPS_RASTER_WRITE_COMPRESSED stream that write_page was given every page.
struct EncodedPage {
    std::vector<std::uint8_t> bytes;
    unsigned copies = 1;  // NumCopies, at least 1
};

// The sync word such a stream begins with.
std::vector<std::uint8_t> stream_start();

// One output page compressed as the sink hands its lines on, in line order:
// neither the whole page nor a pass over it after its last line.
class PageEncoder {
public:
    explicit PageEncoder(const cups_page_header2_t& header);  // header: made by output_header
    ~PageEncoder();
    PageEncoder(const PageEncoder&) = delete;
    PageEncoder& operator=(const PageEncoder&) = delete;
    const cups_page_header2_t& header() const noexcept { return header_; }
    // The page printer's sink: lines 0, 1, .. cupsHeight - 1.
    void put(std::uint32_t line, std::span<const std::uint8_t> rows);
    // The page once every line is in; nullopt when a line is missing or came
    // out of order, or libcups refused the header.
    std::optional<EncodedPage> finish();

    struct Sink;

private:
    cups_page_header2_t header_;
    std::unique_ptr<Sink> sink_;
    cups_raster_t* raster_ = nullptr;
    std::vector<std::uint8_t> line_;
    std::uint32_t next_ = 0;  // the line expected
    bool ok_ = false;
};

}  // namespace kavrin::raster
