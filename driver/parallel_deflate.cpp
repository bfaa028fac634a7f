/*
 * Compresses slices on worker threads and hands the results back in order. submit() marks the
 * first slice and queues it; a worker runs compress(), which writes only to the Piece it returns;
 * next() takes the pieces in stream order and updates adler_, the running checksum that closes a
 * stream of several slices.
 */
#include "parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace kavrin::driver {

ParallelDeflate::ParallelDeflate(int level, int strategy, int threads, Prepare prepare)
    : level_(level), strategy_(strategy), prepare_(std::move(prepare)), work_(threads) {}

void ParallelDeflate::submit(std::vector<std::uint8_t> slice, bool last) {
    const bool first = !started_;
    started_ = true;
    work_.submit([this, slice = std::move(slice), first, last] { return compress(slice, first, last); });
}

bool ParallelDeflate::next(std::vector<std::uint8_t>& piece, bool wait) {
    std::optional<Piece> p = work_.next(wait);
    if (!p) return false;
    // The combination needs the length of the bytes that were compressed, which prepare_ may have
    // changed, not that of the submitted slice.
    adler_ = p->first ? p->adler
                      : static_cast<std::uint32_t>(adler32_combine(adler_, p->adler, static_cast<z_off_t>(p->length)));
    piece = std::move(p->bytes);
    if (p->last && !p->first)  // the zlib trailer; a lone slice's deflate wrote its own
        for (int shift = 24; shift >= 0; shift -= 8) piece.push_back(static_cast<std::uint8_t>(adler_ >> shift));
    return true;
}

ParallelDeflate::Piece ParallelDeflate::compress(const std::vector<std::uint8_t>& input, bool first,
                                                  bool last) const {
    Piece s;
    s.first = first;
    s.last = last;
    std::vector<std::uint8_t> prepared;
    const std::vector<std::uint8_t>* data = &input;
    if (prepare_) {
        prepare_(input, prepared);
        data = &prepared;
    }
    s.length = data->size();
    s.adler = static_cast<std::uint32_t>(adler32_z(1, data->data(), data->size()));

    // The first slice carries the zlib header, the others are raw deflate.
    z_stream z{};
    if (deflateInit2(&z, level_, Z_DEFLATED, s.first ? 15 : -15, 8, strategy_) != Z_OK)
        throw std::runtime_error("zlib could not start compressing");
    struct End {
        z_stream* z;
        ~End() { deflateEnd(z); }
    } end{&z};
    constexpr std::size_t kStep = std::size_t{1} << 30;  // what one call's uInt counts take
    // A slice over 1 GiB may outgrow this estimate; the loop below then doubles the buffer.
    s.bytes.resize(deflateBound(&z, static_cast<uLong>(std::min(s.length, kStep))) + 64);
    std::size_t out = 0, done = 0;
    // A full flush ends on a byte boundary and resets the match history, so the next piece, made
    // without sight of this one, can follow it directly.
    const int flush = s.last ? Z_FINISH : Z_FULL_FLUSH;
    while (true) {
        const std::size_t step = std::min(s.length - done, kStep);
        const bool final = done + step == s.length;
        const int mode = final ? flush : Z_NO_FLUSH;
        z.next_in = const_cast<Bytef*>(data->data() + done);
        z.avail_in = static_cast<uInt>(step);
        while (true) {
            if (out == s.bytes.size()) s.bytes.resize(s.bytes.size() * 2);
            const std::size_t room = std::min(s.bytes.size() - out, kStep);
            z.next_out = s.bytes.data() + out;
            z.avail_out = static_cast<uInt>(room);
            const int r = deflate(&z, mode);
            if (r == Z_STREAM_ERROR) throw std::runtime_error("zlib failed compressing");
            out += room - z.avail_out;
            // Finishing is over only at Z_STREAM_END. Otherwise a full output buffer may hide
            // pending bytes, so the loop ends once the input is used up and room remains.
            if (mode == Z_FINISH ? r == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) break;
        }
        done += step;
        if (final) break;
    }
    s.bytes.resize(out);
    s.bytes.shrink_to_fit();
    return s;
}

}  // namespace kavrin::driver
