#include "raster_reader.h"

#include <cerrno>
#include <cstring>

namespace kavrin::driver {

struct RasterReader::Source {
    ReadBytes read;
    std::uint64_t bytes = 0;     // handed to libcups so far
    unsigned char sync[4] = {};  // the stream's first bytes
    bool ended = false;          // the source said 0 since `ended` was cleared
    int error = 0;               // errno of a failed read
    // While a header is read: whether libcups asked for bytes, and how many
    // it asked for first.
    bool watching = false, asked = false;
    std::size_t firstAsk = 0;
};

namespace {

ssize_t read_source(void* context, unsigned char* buffer, std::size_t length) {
    auto& s = *static_cast<RasterReader::Source*>(context);
    if (s.watching && !s.asked) {
        s.asked = true;
        s.firstAsk = length;
    }
    if (s.error != 0) return -1;
    const ssize_t n = s.read(buffer, length);
    if (n < 0 || static_cast<std::size_t>(n) > length) {
        s.error = n < 0 && errno != 0 ? errno : EIO;
        return -1;
    }
    if (n == 0) {
        s.ended = true;
        return 0;
    }
    for (std::uint64_t i = s.bytes; i < 4 && i < s.bytes + static_cast<std::uint64_t>(n); ++i)
        s.sync[i] = buffer[i - s.bytes];
    s.bytes += static_cast<std::uint64_t>(n);
    return n;
}

// Bytes of a page header in a stream that starts with this sync word.
std::size_t header_bytes(const unsigned char (&sync)[4]) {
    unsigned word = 0;
    std::memcpy(&word, sync, sizeof word);
    if (word == CUPS_RASTER_SYNCv1 || word == CUPS_RASTER_REVSYNCv1) return sizeof(cups_page_header_t);
    if (word == CUPS_RASTER_SYNCapple || word == CUPS_RASTER_REVSYNCapple) return 32;
    return sizeof(cups_page_header2_t);
}

}  // namespace

RasterReader::RasterReader(ReadBytes read) : source_(std::make_unique<Source>()) {
    source_->read = std::move(read);
}

RasterReader::~RasterReader() {
    if (raster_ != nullptr) cupsRasterClose(raster_);
}

bool RasterReader::fail(const std::string& why) {
    if (error_.empty()) error_ = why;
    return false;
}

RasterReader::Next RasterReader::next_page(cups_page_header2_t& header) {
    Source& s = *source_;
    if (!error_.empty()) return Next::Failed;
    if (!opened_) {
        opened_ = true;
        raster_ = cupsRasterOpenIO(read_source, &s, CUPS_RASTER_READ);
        if (raster_ == nullptr) {
            if (s.error != 0) fail(std::string("cannot read the input: ") + std::strerror(s.error));
            else fail(s.bytes == 0 ? "the input is empty" : "the input is not CUPS raster");
            return Next::Failed;
        }
    }
    const std::string page = "page " + std::to_string(pages_ + 1) + ": ";
    if (linesRead_ < height_) {
        fail("page " + std::to_string(pages_) + ": the next page was asked for before this one was read");
        return Next::Failed;
    }
    // libcups asks for a whole header at once when it holds no byte of it
    // (a compressed stream's read-ahead is asked for in a larger piece, or
    // the rest of a header in a smaller one).  Only such a request answered
    // by the end of the input is the clean end of the stream.
    const std::uint64_t before = s.bytes;
    s.watching = true;
    s.asked = false;
    s.ended = false;
    const bool read = cupsRasterReadHeader2(raster_, &header) != 0;
    s.watching = false;
    if (read) {
        ++pages_;
        linesRead_ = 0;
        height_ = header.cupsHeight;
        return Next::Page;
    }
    if (s.error != 0) {
        fail(page + "cannot read the input: " + std::strerror(s.error));
        return Next::Failed;
    }
    if (pages_ == 0) {
        fail("the input is not CUPS raster (no page header could be read)");
        return Next::Failed;
    }
    if (s.ended && s.bytes == before && s.asked && s.firstAsk == header_bytes(s.sync)) return Next::End;
    fail(page + (s.ended ? "the input ends inside the page header"
                         : "the page header is not valid CUPS raster (libcups refuses its sizes)"));
    return Next::Failed;
}

bool RasterReader::read_line(std::span<std::uint8_t> line) {
    if (!error_.empty()) return false;
    const std::string page = "page " + std::to_string(pages_) + ": ";
    if (raster_ == nullptr || linesRead_ >= height_) return fail(page + "no line is left to read");
    source_->ended = false;
    const auto length = static_cast<unsigned>(line.size());
    if (cupsRasterReadPixels(raster_, line.data(), length) == length && length != 0) {
        ++linesRead_;
        return true;
    }
    if (source_->error != 0) return fail(page + "cannot read the input: " + std::strerror(source_->error));
    return fail(page + "the input ends after " + std::to_string(linesRead_) + " of " +
                std::to_string(height_) + " lines");
}

}  // namespace kavrin::driver
