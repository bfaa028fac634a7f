/*
 * Turns one line of RGB samples into packed one-bit ink rows through the library's colour and
 * halftone objects. The constructor builds the colour object, feeds it resources until it asks for
 * no more, then builds the halftone object on the loaded table and feeds that likewise. line()
 * cuts the line into bands, repacks the samples into src_, has the library set dots in lineBuf_
 * and copies the rows out. Both buffers are reused from call to call, so one object works on one
 * line at a time, and finish() ends its use.
 */
#include "halftone_lines.h"

#include <algorithm>
#include <string>

#include "library_error.h"

namespace kavrin::tool {

// Band widths are rounded to a multiple of this, so a cut between bands does not fall inside the
// dots of one input pixel. With kind 2 and inputRatio 2 a pixel covers 3 dots; a negative ratio
// gives 2, because the engine's count then stands for pairs of dots.
int dot_unit(const PrintSettings& s) {
    if (s.kind != 2) return 1;
    if (s.inputRatio > 0) return s.inputRatio + 1;
    if (s.inputRatio < 0) return 2;
    return 1;
}

namespace {

// Input samples per dot: 2 where the engine reads two pixels for one dot.
int samples_per_dot(const PrintSettings& s) {
    if (s.inputRatio >= 0) return 1;
    if (s.kind == 2) return s.mono ? 1 : 2;
    return s.mono ? 2 : 1;
}

// How a band of d dots starting at dot `start` is fed: `pixels` input
// pixels taken from the line at first + j * step + offset (in samples),
// and the count the band call is given.
struct BandInput {
    int pixels, first, step, offset;
    std::uint32_t count;
};

BandInput band_input(const PrintSettings& s, int start, int d) {
    const auto dots = static_cast<std::uint32_t>(d);
    if (s.kind != 2) {  // engine B: count is dots
        if (s.inputRatio == 1) return {(d + 1) / 2, start, 2, 0, dots};  // a pixel for two dots
        if (samples_per_dot(s) == 2) return {2 * d, 2 * start, 1, 0, dots};  // two bytes a dot
        return {d, start, 1, 0, dots};
    }
    if (s.inputRatio > 0) {  // engine A: a pixel for reps dots, sampled at its middle
        const int reps = s.inputRatio + 1;
        // With inputRatio 2, reps is 3: a band of 9 dots at start 0 reads samples 1, 4 and 7, the
        // middle one of each three.
        return {d / reps, start, reps, reps / 2, dots};
    }
    if (s.inputRatio < 0) {  // engine A: count c makes 2c dots, from 4c pixels in colour
        if (samples_per_dot(s) == 2) return {2 * d, 2 * start, 1, 0, dots / 2};
        return {d, start, 1, 0, dots / 2};
    }
    return {d, start, 1, 0, dots};
}

int colour_class_key(const PrintSettings& s) {
    // Kind 0 counts as class 2 whatever the settings say, and an override of 1 or 4 beats both:
    // kind 0 with override 4 still ends at key 0.
    int cls = s.kind == 0 ? 2 : s.color.colorClass;
    int key = cls == 2 ? 4 : cls;
    if (s.color.classOverride == 1) key = 4;
    if (s.color.classOverride == 4) key = 0;
    return key;
}

std::string index_keys(const PrintSettings& s) {
    return "kind " + std::to_string(s.kind == 0 ? 3 : s.kind) + ", colour class key " +
           std::to_string(colour_class_key(s)) + ", table variant " +
           std::to_string(s.color.tableVariant) + ", table " + std::to_string(s.color.tableNumber) +
           ", " + std::to_string(s.xResolution) + " x " + std::to_string(s.yResolution) + " dpi";
}

constexpr int kProtocolGuard = 32;  // no chain asks for more resources than this

void load_colour(ColorMatch& cm, const ResourceSource& res, const PrintSettings& s) {
    std::int32_t next = cm.first_resource();
    // The first call is kept out of the loop because a not-found code here means that no index
    // entry matches, which gets a message listing the keys searched.
    auto r = cm.set_resource(res.get(next));
    if (!r && r.code() == RC_RESOURCE_NOT_FOUND)
        throw ToolError("no entry of the resource index (resource " + std::to_string(next) +
                            ", " + res.describe() + ") fits " + index_keys(s),
                        kExitLibrary);
    next = expect(std::move(r), "CmSetResourceThk with the resource index " + std::to_string(next));
    for (int guard = 0; next != -1; ++guard) {
        if (guard == kProtocolGuard) throw ToolError("the colour object keeps asking for resources");
        next = expect(cm.set_resource(res.get(next)),
                      "CmSetResourceThk with lookup-table resource " + std::to_string(next));
    }
}

void load_halftone(Halftone& ht, const ResourceSource& res) {
    std::int32_t next = ht.first_resource();
    for (int guard = 0; next != -1; ++guard) {
        if (guard == kProtocolGuard) throw ToolError("the halftone object keeps asking for resources");
        next = expect(ht.set_resource(res.get(next)),
                      "HalftoneSetResourceThk with resource " + std::to_string(next));
    }
}

}  // namespace

LineHalftoner::LineHalftoner(const PrintSettings& s, int width, const ResourceSource& res)
    : s_(s), width_(width), planeCount_(s.mono ? 1 : 4),
      stride_((static_cast<std::size_t>(width) + 7) / 8) {
    const HalftoneParams params = halftone_params(s, static_cast<std::uint32_t>(width));
    cm_ = std::make_unique<ColorMatch>(expect(ColorMatch::create(s.color, params), "CmNewThk"));
    load_colour(*cm_, res, s);
    // Reads the table the colour object has just loaded, so it cannot move ahead of load_colour.
    ht_ = std::make_unique<Halftone>(expect(Halftone::create(params, *cm_->lut()), "HalftoneNewThk"));
    load_halftone(*ht_, res);
    const int unit = dot_unit(s);
    band_ = s.bandWidth > 0 ? std::min(s.bandWidth, width) : width;
    // Rounds down to whole units but not below one: a bandWidth of 100 with a unit of 3 gives 99.
    // A width of zero would keep the loop in line() from advancing.
    band_ = std::max(unit, band_ / unit * unit);
    src_.resize(static_cast<std::size_t>(samples()) * 4 + 16);
    lineBuf_.resize(stride_ * static_cast<std::size_t>(planeCount_) + 8);
}

LineHalftoner::~LineHalftoner() {
    ht_.reset();  // before the colour object, whose table it reads
    cm_.reset();
}

int LineHalftoner::samples() const { return width_ * samples_per_dot(s_); }

void LineHalftoner::line(int y, const std::uint8_t* rgb, std::uint8_t* planes) {
    auto put = [&](std::size_t i, int sample) {
        const std::uint8_t* p = rgb + static_cast<std::size_t>(sample) * 3;
        if (s_.mono) {
            src_[i] = luma(p);
        } else {
            src_[i * 4] = 0;
            src_[i * 4 + 1] = p[0];
            src_[i * 4 + 2] = p[1];
            src_[i * 4 + 3] = p[2];
        }
    };
    std::fill(lineBuf_.begin(), lineBuf_.end(), 0);
    for (int start = 0; start < width_; start += band_) {
        const int d = std::min(band_, width_ - start);
        const BandInput in = band_input(s_, start, d);
        for (int j = 0; j < in.pixels; ++j)
            put(static_cast<std::size_t>(j), in.first + j * in.step + in.offset);
        Band b;
        b.src = src_.data();
        // A band may start inside a byte: start 20 gives byte 2 and bit offset 4.
        b.planes = lineBuf_.data() + start / 8;
        b.planeStride = static_cast<std::uint32_t>(stride_);
        b.bitOffset = start % 8;
        b.count = in.count;
        b.start = static_cast<std::uint32_t>(start);
        b.line = static_cast<std::uint32_t>(y);
        auto r = ht_->band(b);
        if (!r)
            library_failed("HalftoneThk on line " + std::to_string(y) + ", dots " +
                               std::to_string(start) + ".." + std::to_string(start + d - 1),
                           r.error());
    }
    // The last byte keeps its leading width % 8 bits: a width of 13 has a stride of 2 and a mask
    // of 0xF8, five dots.
    for (int k = 0; k < planeCount_; ++k) {
        std::uint8_t* row = planes + stride_ * static_cast<std::size_t>(k);
        std::copy_n(lineBuf_.data() + stride_ * static_cast<std::size_t>(k), stride_, row);
        // bits past the last dot of the line are not dots
        if (width_ % 8 != 0) row[stride_ - 1] &= static_cast<std::uint8_t>(0xFF00 >> (width_ % 8));
    }
}

// A second call finds both pointers empty and does nothing, whereas line() needs the halftone
// object and cannot follow this.
void LineHalftoner::finish() {
    if (ht_) expect(ht_->close(), "HalftoneDeleteThk");
    ht_.reset();
    if (cm_) expect(cm_->close(), "CmDeleteThk");
    cm_.reset();
}

}  // namespace kavrin::tool
