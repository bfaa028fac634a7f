#include "parallel_deflate.h"

#include <zlib.h>

#include <algorithm>
#include <stdexcept>

namespace kavrin::driver {

struct ParallelDeflate::Slice {
    std::vector<std::uint8_t> input, output;
    bool first = false, last = false, done = false;
    std::uint32_t adler = 1;  // of the bytes compressed
    std::size_t length = 0;
    std::exception_ptr error;
};

ParallelDeflate::ParallelDeflate(int level, int strategy, int threads, Prepare prepare)
    : level_(level), strategy_(strategy), threads_(static_cast<std::size_t>(std::max(1, threads))),
      prepare_(std::move(prepare)) {}

ParallelDeflate::~ParallelDeflate() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    for (auto& t : workers_) t.join();
}

void ParallelDeflate::submit(std::vector<std::uint8_t> slice, bool last) {
    auto s = std::make_unique<Slice>();
    s->input = std::move(slice);
    s->last = last;
    std::unique_lock<std::mutex> lock(mutex_);
    s->first = submitted_++ == 0;
    // A slice for each thread and one more; a finished front is the
    // caller's to take.
    changed_.wait(lock, [&] { return order_.size() <= threads_ || order_.front()->done; });
    todo_.push_back(s.get());
    order_.push_back(std::move(s));
    if (workers_.size() < std::min(threads_, submitted_))
        workers_.emplace_back([this] { run(); });
    changed_.notify_all();
}

bool ParallelDeflate::next(std::vector<std::uint8_t>& piece, bool wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (order_.empty()) return false;
    if (wait)
        changed_.wait(lock, [&] { return order_.front()->done; });
    else if (!order_.front()->done)
        return false;
    std::unique_ptr<Slice> s = std::move(order_.front());
    order_.pop_front();
    changed_.notify_all();
    lock.unlock();
    if (s->error) std::rethrow_exception(s->error);
    adler_ = s->first ? s->adler
                      : static_cast<std::uint32_t>(
                            adler32_combine(adler_, s->adler, static_cast<z_off_t>(s->length)));
    piece = std::move(s->output);
    if (s->last && !s->first)  // the zlib trailer; a lone slice's deflate wrote its own
        for (int shift = 24; shift >= 0; shift -= 8) piece.push_back(static_cast<std::uint8_t>(adler_ >> shift));
    return true;
}

void ParallelDeflate::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        changed_.wait(lock, [&] { return stopping_ || !todo_.empty(); });
        if (stopping_) return;
        Slice* s = todo_.front();
        todo_.pop_front();
        lock.unlock();
        try {
            compress(*s);
        } catch (...) {
            s->error = std::current_exception();
        }
        lock.lock();
        s->done = true;
        changed_.notify_all();
    }
}

void ParallelDeflate::compress(Slice& s) const {
    std::vector<std::uint8_t> prepared;
    const std::vector<std::uint8_t>* data = &s.input;
    if (prepare_) {
        prepare_(s.input, prepared);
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
    s.output.resize(deflateBound(&z, static_cast<uLong>(std::min(s.length, kStep))) + 64);
    std::size_t out = 0, done = 0;
    const int flush = s.last ? Z_FINISH : Z_FULL_FLUSH;
    while (true) {
        const std::size_t step = std::min(s.length - done, kStep);
        const bool final = done + step == s.length;
        const int mode = final ? flush : Z_NO_FLUSH;
        z.next_in = const_cast<Bytef*>(data->data() + done);
        z.avail_in = static_cast<uInt>(step);
        while (true) {
            if (out == s.output.size()) s.output.resize(s.output.size() * 2);
            const std::size_t room = std::min(s.output.size() - out, kStep);
            z.next_out = s.output.data() + out;
            z.avail_out = static_cast<uInt>(room);
            const int r = deflate(&z, mode);
            if (r == Z_STREAM_ERROR) throw std::runtime_error("zlib failed compressing");
            out += room - z.avail_out;
            if (mode == Z_FINISH ? r == Z_STREAM_END : z.avail_in == 0 && z.avail_out != 0) break;
        }
        done += step;
        if (final) break;
    }
    s.output.resize(out);
    s.output.shrink_to_fit();
    std::vector<std::uint8_t>().swap(s.input);
}

}  // namespace kavrin::driver
