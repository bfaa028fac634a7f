// Until the shared page printer lands, the chain is driven here through
// kavrin.hpp: whole lines, one band each.
#include "page_chain.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "kavrin.hpp"

namespace kavrin::app {

namespace {

constexpr int kProtocolGuard = 32;  // no chain asks for more resources than this

std::string failed(const std::string& step, const Error& e) {
    return step + " failed: " + std::to_string(e.code) + " " + e.name() + " (" + e.meaning() + ")";
}

// Mono and colour jobs differ in both pixel format and colour mode, so the two must be switched
// together.
HalftoneParams params_of(const ChainSettings& s, std::uint32_t width) {
    HalftoneParams p{};
    p.kind = s.kind;
    p.pixelFormat = s.mono ? 0 : 3;
    p.colorMode = s.mono ? 0 : 2;
    p.xResolution = s.xResolution;
    p.yResolution = s.yResolution;
    p.lineWidth = width;
    return p;
}

// Prints the pages of one job. The colour match lives as long as the chain, while a new halftone
// object is made for each page. Calls go begin_page, write_line once per line from the top, then
// finish_page.
class KavrinChain final : public JobChain {
public:
    KavrinChain(const ChainSettings& s, ResourceFetch fetch, ColorMatch cm)
        : JobChain(s), fetch_(std::move(fetch)), cm_(std::move(cm)) {}

    bool begin_page(std::uint32_t width, std::uint32_t height, PlaneSink sink,
                    std::string& error) override {
        auto ht = Halftone::create(params_of(settings_, width), *cm_.lut());
        // The comma expression stores the message and then yields false; the same form is used for
        // the failures below.
        if (!ht) return error = failed("HalftoneNewThk", ht.error()), false;
        // The halftone object names the resource it wants, and each set_resource answers with the
        // next number, or -1 when it has enough. The guard lets 32 be served and fails on a 33rd
        // request.
        std::int32_t next = ht->first_resource();
        for (int guard = 0; next != -1; ++guard) {
            if (guard == kProtocolGuard)
                return error = "the halftone object keeps asking for resources", false;
            auto r = ht->set_resource(fetch_(next));
            if (!r)
                return error = failed("HalftoneSetResourceThk with resource " +
                                          std::to_string(next), r.error()),
                       false;
            next = *r;
        }
        // The page state changes only from here on, after the resources are loaded, so a failure
        // above leaves the members as they were.
        ht_.emplace(std::move(*ht));
        width_ = width;
        height_ = height;
        line_ = 0;
        sink_ = std::move(sink);
        // One bit a dot, rounded up to whole bytes: 1001 dots take 126 bytes.
        stride_ = (width + 7) / 8;
        planes_.assign(stride_ * (settings_.mono ? 1 : 4) + 8, 0);
        // Colour source dots take 4 bytes although write_line receives 3, so the line is widened
        // there.
        src_.assign(std::size_t{width} * (settings_.mono ? 1 : 4), 0);
        return true;
    }

    bool write_line(std::span<const std::uint8_t> line, std::string& error) override {
        const std::size_t need = std::size_t{width_} * (settings_.mono ? 1 : 3);
        // Refuses a line when no page is open, when it is too short, or when the page already has
        // its full height. Extra bytes at the end of a line are ignored.
        if (!ht_ || line.size() < need || line_ >= height_)
            return error = "line " + std::to_string(line_) + " does not fit the page", false;
        if (settings_.mono) {
            std::copy_n(line.data(), width_, src_.data());
        } else {
            // Each dot becomes a zero byte followed by red, green and blue: for dot 2, input bytes
            // 6 to 8 go to 9 to 11, and byte 8 is 0.
            for (std::size_t i = 0; i < width_; ++i) {
                src_[4 * i] = 0;
                std::copy_n(line.data() + 3 * i, 3, src_.data() + 4 * i + 1);
            }
        }
        // The buffer is reused, so clearing it keeps dots of the previous line out of places the
        // band leaves unwritten.
        std::fill(planes_.begin(), planes_.end(), 0);
        Band b;
        b.src = src_.data();
        b.planes = planes_.data();
        b.planeStride = static_cast<std::uint32_t>(stride_);
        b.count = width_;
        b.line = line_;
        if (auto r = ht_->band(b); !r)
            return error = failed("HalftoneThk on line " + std::to_string(line_), r.error()), false;
        const std::size_t planes = settings_.mono ? 1 : 4;
        // Masks the last byte of each plane. With 13 dots, 13 % 8 is 5 and 0xFF00 >> 5 has the low
        // byte 0xF8, which keeps the five leading bits.
        if (width_ % 8 != 0)  // bits past the last dot are no dots
            for (std::size_t k = 0; k < planes; ++k)
                planes_[k * stride_ + stride_ - 1] &= static_cast<std::uint8_t>(0xFF00 >> (width_ % 8));
        // The sink gets the planes back to back, without the 8 spare bytes at the end of the
        // buffer.
        if (!sink_(line_, std::span(planes_.data(), stride_ * planes)))
            return error = "writing line " + std::to_string(line_) + " failed", false;
        // Counted only after the sink has accepted the line, so the error messages above name the
        // line that failed.
        ++line_;
        return true;
    }

    // Succeeds when no page is open. The halftone object is dropped even if closing it fails, so
    // write_line refuses lines until the next begin_page.
    bool finish_page(std::string& error) override {
        if (!ht_) return true;
        auto r = ht_->close();
        ht_.reset();
        if (!r) return error = failed("HalftoneDeleteThk", r.error()), false;
        return true;
    }

private:
    ResourceFetch fetch_;
    ColorMatch cm_;
    // Declared after cm_ and therefore destroyed before it; the halftone object is created from
    // cm_'s lookup table.
    std::optional<Halftone> ht_;
    PlaneSink sink_;
    std::uint32_t width_ = 0, height_ = 0, line_ = 0;
    std::size_t stride_ = 0;
    std::vector<std::uint8_t> planes_, src_;
};

}  // namespace

std::unique_ptr<JobChain> JobChain::open(const ChainSettings& s, ResourceFetch fetch,
                                         std::string& error) {
    // No page is known yet, so the width is given as 1; begin_page passes the real one to the
    // halftone object.
    auto cm = ColorMatch::create(s.color, params_of(s, 1));
    if (!cm) return error = failed("CmNewThk", cm.error()), nullptr;
    std::int32_t next = cm->first_resource();
    for (int guard = 0; next != -1; ++guard) {
        if (guard == kProtocolGuard) return error = "the colour object keeps asking for resources", nullptr;
        auto r = cm->set_resource(fetch(next));
        if (!r)
            return error = failed("CmSetResourceThk with resource " + std::to_string(next), r.error()),
                   nullptr;
        next = *r;
    }
    // The fetch is moved only now, after the loop has used it, and the chain keeps it for the
    // resources each page asks for.
    return std::make_unique<KavrinChain>(s, std::move(fetch), std::move(*cm));
}

}  // namespace kavrin::app
