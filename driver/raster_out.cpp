#include "raster_out.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>

namespace kavrin::raster {
namespace {

// The eight dots of a plane byte spread one to a nibble, first dot in the
// high nibble of a big-endian 32-bit word, at the nibble's low bit.
constexpr std::array<std::uint32_t, 256> kSpread = [] {
    std::array<std::uint32_t, 256> t{};
    for (unsigned b = 0; b < 256; ++b)
        for (unsigned j = 0; j < 8; ++j)
            if (b & (0x80u >> j)) t[b] |= 1u << (4 * (7 - j));
    return t;
}();

}  // namespace

// Collects a compressed stream in memory, less its first `skip` bytes.
struct PageEncoder::Sink {
    std::vector<std::uint8_t> bytes;
    std::size_t skip = 0;
};

namespace {

ssize_t append(void* context, unsigned char* bytes, std::size_t length) {
    auto& sink = *static_cast<PageEncoder::Sink*>(context);
    const std::size_t skipped = std::min(sink.skip, length);
    sink.skip -= skipped;
    sink.bytes.insert(sink.bytes.end(), bytes + skipped, bytes + length);
    return static_cast<ssize_t>(length);
}

}  // namespace

cups_page_header2_t output_header(const cups_page_header2_t& in, bool mono, PlaneOrder order) {
    cups_page_header2_t h = in;
    const unsigned rowBytes = (in.cupsWidth + 7) / 8;
    h.cupsBitsPerColor = 1;
    if (mono) {
        h.cupsColorSpace = CUPS_CSPACE_K;
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.cupsNumColors = 1;
        h.cupsBitsPerPixel = 1;
        h.cupsBytesPerLine = rowBytes;
    } else if (order == PlaneOrder::chunked) {
        h.cupsColorSpace = CUPS_CSPACE_CMYK;
        h.cupsColorOrder = CUPS_ORDER_CHUNKED;
        h.cupsNumColors = 4;
        h.cupsBitsPerPixel = 4;
        h.cupsBytesPerLine = (in.cupsWidth + 1) / 2;
    } else {
        h.cupsColorSpace = CUPS_CSPACE_CMYK;
        h.cupsColorOrder = CUPS_ORDER_BANDED;
        h.cupsNumColors = 4;
        h.cupsBitsPerPixel = 1;
        h.cupsBytesPerLine = 4 * rowBytes;
    }
    return h;
}

void encode_line(const cups_page_header2_t& h, std::span<const std::uint8_t> rows,
                 std::span<std::uint8_t> out) {
    if (h.cupsBitsPerPixel != 4) {  // black, or banded: the rows as they are
        std::memcpy(out.data(), rows.data(), h.cupsBytesPerLine);
        return;
    }
    const std::size_t rowBytes = (h.cupsWidth + 7) / 8;
    const std::uint8_t* c = rows.data();
    const std::uint8_t* m = c + rowBytes;
    const std::uint8_t* y = m + rowBytes;
    const std::uint8_t* k = y + rowBytes;
    const std::size_t total = h.cupsBytesPerLine;
    for (std::size_t i = 0; i < rowBytes; ++i) {
        const std::uint32_t v = kSpread[c[i]] << 3 | kSpread[m[i]] << 2 | kSpread[y[i]] << 1 | kSpread[k[i]];
        // a line of odd width ends in the middle of the last word
        for (std::size_t b = 0; b < 4 && 4 * i + b < total; ++b)
            out[4 * i + b] = static_cast<std::uint8_t>(v >> (24 - 8 * b));
    }
}

PageRaster::PageRaster(const cups_page_header2_t& header)
    : header_(header), bytes_(std::size_t{header.cupsBytesPerLine} * header.cupsHeight) {}

void PageRaster::put(std::uint32_t line, std::span<const std::uint8_t> rows) {
    encode_line(header_, rows,
                std::span(bytes_).subspan(std::size_t{line} * header_.cupsBytesPerLine,
                                          header_.cupsBytesPerLine));
}

std::span<const std::uint8_t> PageRaster::line(std::uint32_t y) const {
    return std::span(bytes_).subspan(std::size_t{y} * header_.cupsBytesPerLine, header_.cupsBytesPerLine);
}

bool write_page(cups_raster_t* out, const PageRaster& page) {
    cups_page_header2_t h = page.header();
    if (!cupsRasterWriteHeader2(out, &h)) return false;
    // whole bands of lines a call: fewer calls, the same stream
    const std::size_t perLine = h.cupsBytesPerLine;
    const std::uint32_t band = perLine == 0 ? 1 : static_cast<std::uint32_t>(std::max<std::size_t>(1, (1u << 20) / perLine));
    for (std::uint32_t y = 0; y < h.cupsHeight; y += band) {
        const std::uint32_t n = std::min(band, h.cupsHeight - y);
        const auto bytes = static_cast<unsigned>(perLine * n);
        if (cupsRasterWritePixels(out, const_cast<unsigned char*>(page.line(y).data()), bytes) != bytes)
            return false;
    }
    return true;
}

std::vector<std::uint8_t> stream_start() {
    PageEncoder::Sink sink;
    cups_raster_t* r = cupsRasterOpenIO(append, &sink, CUPS_RASTER_WRITE_COMPRESSED);
    if (r == nullptr) throw std::bad_alloc();  // a sink in memory refuses nothing else
    cupsRasterClose(r);
    return std::move(sink.bytes);
}

PageEncoder::PageEncoder(const cups_page_header2_t& header)
    : header_(header), sink_(std::make_unique<Sink>()), line_(header.cupsBytesPerLine) {
    sink_->skip = stream_start().size();
    // at most a count byte a line and one a run of 128 more than the
    // lines: reserved, never moved; the part not written costs no memory
    const std::size_t line = header.cupsBytesPerLine;
    sink_->bytes.reserve((line + line / 128 + 2) * header.cupsHeight + sizeof(cups_page_header2_t) + 64);
    raster_ = cupsRasterOpenIO(append, sink_.get(), CUPS_RASTER_WRITE_COMPRESSED);
    if (raster_ == nullptr) throw std::bad_alloc();
    cups_page_header2_t h = header_;
    ok_ = cupsRasterWriteHeader2(raster_, &h) != 0;
}

PageEncoder::~PageEncoder() {
    if (raster_ != nullptr) cupsRasterClose(raster_);
}

void PageEncoder::put(std::uint32_t line, std::span<const std::uint8_t> rows) {
    if (!ok_ || line != next_ || line >= header_.cupsHeight) {
        ok_ = false;
        return;
    }
    encode_line(header_, rows, line_);
    const auto bytes = static_cast<unsigned>(line_.size());
    ok_ = cupsRasterWritePixels(raster_, line_.data(), bytes) == bytes;
    ++next_;
}

std::optional<EncodedPage> PageEncoder::finish() {
    if (!ok_ || next_ != header_.cupsHeight) return std::nullopt;
    cupsRasterClose(raster_);
    raster_ = nullptr;
    ok_ = false;  // once
    return EncodedPage{std::move(sink_->bytes), header_.NumCopies > 0 ? header_.NumCopies : 1};
}

}  // namespace kavrin::raster
