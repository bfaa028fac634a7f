// Fuzzes the CUPS filter's page loop: header checks, the page printer on
// every page it accepts, the 1-bit output.  The input is the raster stream;
// its last bytes choose the halftone kind, the output order and the threads.
#include <map>
#include <mutex>

#include "page_loop.h"
#include "support/sample_chain.h"

namespace {

// Called from the page workers at once, as the filter's own resource source is.
std::span<const std::uint8_t> sample_resource(std::int32_t n) {
    static auto* held = new std::map<std::int32_t, sample::Bytes>;  // never destroyed
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto it = held->find(n);
    if (it == held->end()) it = held->emplace(n, sample::resource(n)).first;
    return it->second;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using namespace kavrin::filter;
    sample::Tail tail{data, size};
    const std::uint8_t opt = tail.take();
    LoopConfig config;
    config.options.kind = opt & 3;
    config.options.color = sample::settings();
    config.options.order = (opt & 4) ? kavrin::raster::PlaneOrder::banded : kavrin::raster::PlaneOrder::chunked;
    config.options.threads = (opt & 8) ? 2 : 1;
    config.fetch = sample_resource;
    config.limits.maxPageDots = 1 << 14;  // small pages keep each run quick
    config.limits.maxLineDots = 512;
    config.limits.builtinResolutions = false;
    std::size_t at = 0;
    const ReadInput read = [&](unsigned char* buffer, std::size_t length) -> ssize_t {
        const std::size_t n = std::min(length, size - at);
        std::copy_n(data + at, n, buffer);
        at += n;
        return static_cast<ssize_t>(n);
    };
    std::size_t bytes = 0;
    const auto put = [&](kavrin::raster::EncodedPage page, int) {
        bytes += page.bytes.size();
        return true;
    };
    run_pages(read, put, config, [](const std::string&) {}, nullptr);
    return bytes == static_cast<std::size_t>(-1);
}
