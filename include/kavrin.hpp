// kavrin.hpp - a thin C++20 layer over the kavrin32 C interface.
//
// Objects delete themselves, resources go through the sized entry points as
// spans, and every result code becomes a Result<T>: either a value or an
// Error carrying the code, its name and a short meaning.
//
//   auto cm = kavrin::ColorMatch::create(settings, params);
//   if (!cm) { std::cerr << cm.error().name() << "\n"; ... }
//   int32_t next = cm->first_resource();
//   while (next != -1) { auto r = cm->set_resource(bytes_of(next)); ...; next = *r; }
//
// A Halftone object made from a ColorMatch uses its table's grid data; it
// holds a share of the ColorMatch's library object, which is deleted after
// the last of them.
#ifndef KAVRIN_HPP
#define KAVRIN_HPP

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <variant>

#include "kavrin32.h"

namespace kavrin {

// Symbolic name of a result code ("RC_BAD_PARAMETER"); "RC_UNKNOWN" otherwise.
inline const char* result_name(ResultCode code) noexcept {
    switch (code) {
        case RC_OK: return "RC_OK";
        case RC_FAILED: return "RC_FAILED";
        case RC_NO_MEMORY: return "RC_NO_MEMORY";
        case RC_LOCK_FAILED: return "RC_LOCK_FAILED";
        case RC_UNLOCK_FAILED: return "RC_UNLOCK_FAILED";
        case RC_FREE_FAILED: return "RC_FREE_FAILED";
        case RC_NOT_EXPECTED: return "RC_NOT_EXPECTED";
        case RC_BAD_PARAMETER: return "RC_BAD_PARAMETER";
        case RC_BAD_OPTION: return "RC_BAD_OPTION";
        case RC_BAD_FORMAT: return "RC_BAD_FORMAT";
        case RC_BAND_OUT_OF_RANGE: return "RC_BAND_OUT_OF_RANGE";
        case RC_BAD_FLAGS: return "RC_BAD_FLAGS";
        case RC_UNEXPECTED_BUFFER: return "RC_UNEXPECTED_BUFFER";
        case RC_RESOURCE_NOT_FOUND: return "RC_RESOURCE_NOT_FOUND";
        default: return "RC_UNKNOWN";
    }
}

// What a result code means, in a few words.
inline const char* result_meaning(ResultCode code) noexcept {
    switch (code) {
        case RC_OK: return "success";
        case RC_FAILED: return "failed (missing argument, engine A memory or matrix number)";
        case RC_NO_MEMORY: return "out of memory";
        case RC_LOCK_FAILED: return "memory block could not be locked";
        case RC_UNLOCK_FAILED: return "memory block could not be unlocked";
        case RC_FREE_FAILED: return "memory block could not be freed";
        case RC_NOT_EXPECTED: return "not expected (no resource awaited, or unknown halftone type)";
        case RC_BAD_PARAMETER: return "bad parameter (settings, colour mode or resolution)";
        case RC_BAD_OPTION: return "bad option (sharpening mode, missing table or bad grid)";
        case RC_BAD_FORMAT: return "bad format (pixel type, or reserved argument not null)";
        case RC_BAND_OUT_OF_RANGE: return "band lies outside the line width";
        case RC_BAD_FLAGS: return "bad band flags";
        case RC_UNEXPECTED_BUFFER: return "unexpected buffer argument";
        case RC_RESOURCE_NOT_FOUND: return "resource not found or not acceptable";
        default: return "unknown result code";
    }
}

// A failed call: the library's code.
struct Error {
    ResultCode code = RC_FAILED;
    const char* name() const noexcept { return result_name(code); }
    const char* meaning() const noexcept { return result_meaning(code); }
};

// A value or an error (an Error unless told otherwise), in the manner of
// std::expected.
template <class T, class E = Error>
class Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(E error) : state_(std::in_place_index<1>, std::move(error)) {}

    bool has_value() const noexcept { return state_.index() == 0; }
    explicit operator bool() const noexcept { return has_value(); }

    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }

    const E& error() const { return std::get<1>(state_); }
    ResultCode code() const noexcept { return has_value() ? ResultCode{RC_OK} : error().code; }

private:
    std::variant<T, E> state_;
};

template <class E>
class Result<void, E> {
public:
    Result() = default;
    Result(E error) : error_(std::move(error)), failed_(true) {}

    bool has_value() const noexcept { return !failed_; }
    explicit operator bool() const noexcept { return has_value(); }
    const E& error() const noexcept { return error_; }
    ResultCode code() const noexcept { return failed_ ? error_.code : ResultCode{RC_OK}; }

private:
    E error_{};
    bool failed_ = false;
};

inline Result<void> check(ResultCode code) {
    if (code == RC_OK) return {};
    return Error{code};
}

namespace detail {

// Owns one library object; Delete is the family's delete entry point.
template <class Object, ResultCode (*Delete)(Object*)>
class Owned {
public:
    Owned() = default;
    explicit Owned(Object* object) noexcept : object_(object) {}
    Owned(Owned&& other) noexcept : object_(std::exchange(other.object_, nullptr)) {}
    Owned& operator=(Owned&& other) noexcept {
        if (this != &other) {
            close();
            object_ = std::exchange(other.object_, nullptr);
        }
        return *this;
    }
    Owned(const Owned&) = delete;
    Owned& operator=(const Owned&) = delete;
    ~Owned() { close(); }

    // Deletes the object now and reports the delete call's result.
    Result<void> close() noexcept {
        if (object_ == nullptr) return {};
        Object* object = std::exchange(object_, nullptr);
        return check(Delete(object));
    }
    Object* get() const noexcept { return object_; }

private:
    Object* object_ = nullptr;
};

}  // namespace detail

// Adjusts runs of RGB pixels for an on-screen preview.
class Preview {
public:
    // pixelType: 1, 2 or 3 (see kavrin32.h).
    static Result<Preview> create(const ColorSettings& settings, const PreviewOptions& options,
                                  std::int32_t pixelType) {
        PreviewObject* object = nullptr;
        ResultCode rc = PreviewNewThk(&settings, settings.linkPointer1, settings.linkPointer2,
                                      settings.linkPointer3, &options, options.optionPointer,
                                      pixelType, &object);
        if (rc != RC_OK) return Error{rc};
        return Preview(object, pixelType == 3 ? 4u : 3u);
    }

    // Translates count pixels; dst may be src.  Refuses spans too short for count.
    Result<void> translate(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst,
                           std::uint32_t count) const {
        const std::size_t bytes = std::size_t{count} * pixelBytes_;
        if (src.size() < bytes || dst.size() < bytes) return Error{RC_FAILED};
        return check(PreviewTranslateColorsThk(owned_.get(), count, src.data(), dst.data(), 0,
                                               nullptr));
    }

    Result<void> close() noexcept { return owned_.close(); }
    PreviewObject* get() const noexcept { return owned_.get(); }

private:
    Preview(PreviewObject* object, unsigned pixelBytes) : owned_(object), pixelBytes_(pixelBytes) {}
    detail::Owned<PreviewObject, PreviewDeleteThk> owned_;
    unsigned pixelBytes_ = 3;
};

// The colour-matching object: resource protocol, lookup table, translation.
// Halftone objects made from it share its ownership, so its library object
// outlives every one of them whatever order the C++ objects go in.
class ColorMatch {
public:
    static Result<ColorMatch> create(const ColorSettings& settings, const HalftoneParams& params) {
        CmObject* object = nullptr;
        std::int32_t first = -1;
        ResultCode rc = CmNewThk(&settings, settings.linkPointer1, settings.linkPointer2,
                                 settings.linkPointer3, &params, params.extraPointer, nullptr,
                                 &first, &object);
        if (rc != RC_OK) return Error{rc};
        const int pf = params.pixelFormat;
        return ColorMatch(object, first, (pf == 1 || pf == 2) ? 3u : 4u);
    }

    ColorMatch(ColorMatch&&) noexcept = default;
    ColorMatch& operator=(ColorMatch&&) noexcept = default;
    ColorMatch(const ColorMatch&) = delete;
    ColorMatch& operator=(const ColorMatch&) = delete;

    // Number of the first resource the object wants (the index, 0).
    std::int32_t first_resource() const noexcept { return first_; }

    // Hands over the resource asked for last; yields the next number, -1 for none.
    Result<std::int32_t> set_resource(std::span<const std::uint8_t> bytes) {
        std::int32_t next = -1;
        ResultCode rc = CmSetResourceSizedThk(get(), bytes.data(), bytes.size(), &next);
        if (rc != RC_OK) return Error{rc};
        return next;
    }

    // The lookup table; complete once the protocol has answered -1.
    CmLut* lut() const noexcept { return CmGetLutThk(get()); }

    // Translates count pixels in the layout of params.pixelFormat into
    // channelCount bytes each.  Refuses spans too short for count.  The
    // library counts a run's bytes in 16 bits, so long runs are passed on
    // in pieces that stay within 65,535 bytes of source and target.
    Result<void> translate(std::span<const std::uint8_t> src, std::span<std::uint8_t> dst,
                           std::int32_t count) const {
        const CmLut* table = lut();
        if (count < 0 || table == nullptr || table->channelCount <= 0) return Error{RC_FAILED};
        const auto n = static_cast<std::size_t>(count);
        const auto channels = static_cast<std::size_t>(table->channelCount);
        if (src.size() < n * pixelBytes_ || dst.size() < n * channels) return Error{RC_FAILED};
        const std::size_t piece = 65535 / (pixelBytes_ > channels ? pixelBytes_ : channels);
        for (std::size_t done = 0; done < n || (n == 0 && done == 0);) {
            const std::size_t m = n - done < piece ? n - done : piece;
            ResultCode rc = CmTranslateColorsThk(get(), static_cast<std::int32_t>(m),
                                                 src.data() + done * pixelBytes_,
                                                 dst.data() + done * channels, 0, nullptr);
            if (rc != RC_OK) return Error{rc};
            if (n == 0) break;
            done += m;
        }
        return {};
    }

    // Gives up this handle.  With no halftone object left that was made
    // from it, deletes the library object now and reports the delete call;
    // otherwise the last of those deletes it when it goes.
    Result<void> close() noexcept {
        if (!owned_) return {};
        auto owned = std::move(owned_);
        return owned.use_count() == 1 ? owned->close() : Result<void>{};
    }
    CmObject* get() const noexcept { return owned_ ? owned_->get() : nullptr; }

private:
    friend class Halftone;
    using Owner = detail::Owned<CmObject, CmDeleteThk>;
    ColorMatch(CmObject* object, std::int32_t first, unsigned pixelBytes)
        : owned_(std::make_shared<Owner>(object)), first_(first), pixelBytes_(pixelBytes) {}
    std::shared_ptr<Owner> owned_;
    std::int32_t first_ = 0;
    unsigned pixelBytes_ = 4;
};

// What one band of count dots reads and writes, for the params a halftone
// object was made with: the src bytes it may read, the dots it writes in
// each plane, the planes it writes (4, or 1 for monochrome) and the bytes of
// each plane it touches when its first dot sits at bit bitOffset (0..7).
// Engine A halftones scaledCount(count) pixels (count / (inputRatio + 1) for
// a positive ratio, 2 x count for a negative one), each making inputRatio + 1
// dots (one for a negative ratio), from one input pixel each (two each, in
// colour, for a negative ratio); engine B makes count dots from count pixels
// (half as many, rounded up, for ratio 1; two grey bytes a dot for ratio -1).
struct BandExtent {
    std::size_t inputBytes = 0;
    std::size_t dots = 0;
    std::uint32_t planes = 4;
    std::size_t planeBytes = 0;
};

inline BandExtent band_extent(const HalftoneParams& params, std::uint32_t count,
                              std::int32_t bitOffset = 0) noexcept {
    BandExtent e;
    const bool mono = params.colorMode == 0;
    const std::int32_t r = params.inputRatio;
    const std::size_t n = count;
    e.planes = mono ? 1 : 4;
    if (params.kind == 2) {
        std::size_t pixels = n;  // scaledCount(count)
        if (r > 0) pixels = count / (static_cast<std::uint32_t>(r) + 1u);
        if (r < 0) pixels = 2 * n;
        // the dots a pixel makes are counted in 16 bits
        const std::uint16_t reps =
            r >= 0 ? static_cast<std::uint16_t>(static_cast<std::uint32_t>(r) + 1u) : 1;
        e.dots = pixels * reps;
        const int pf = params.pixelFormat;
        std::size_t stride = pf == 0 ? 1 : (pf == 1 || pf == 2) ? 3 : 4;
        if (pf == 0 || pf == 4) {
            // not converted: the halftone function reads the caller's pixels,
            // four bytes each for the colour types
            if (!mono) stride = 4;
            e.inputBytes = pixels * stride;
        } else {
            e.inputBytes = (r < 0 ? 2 * pixels : pixels) * stride;
        }
    } else {
        e.dots = n;
        const std::size_t pixels = r == 1 ? (n + 1) / 2 : (mono && r == -1) ? 2 * n : n;
        e.inputBytes = pixels * (mono ? 1 : 4);
    }
    e.planeBytes = (static_cast<std::size_t>(bitOffset < 0 ? 0 : bitOffset) + e.dots + 7) / 8;
    return e;
}

// One band of a raster line, as HalftoneThk takes it.
struct Band {
    std::span<const std::uint8_t> src;  // input pixels of the band
    std::span<std::uint8_t> planes;     // from the first output byte of plane 0
    std::uint32_t planeStride = 0;      // bytes from one plane to the next
    std::int32_t bitOffset = 0;         // 0..7, bit of the first dot (0 = most significant)
    std::uint32_t count = 0;            // dots (engine A: scaled by inputRatio)
    std::uint32_t start = 0;            // column of the first dot
    std::uint32_t line = 0;             // raster line number
};

// A halftone object of either engine.  It keeps the ColorMatch whose table
// it was made from alive (it uses that table's grid data).
class Halftone {
public:
    static Result<Halftone> create(const HalftoneParams& params, const ColorMatch& cm) {
        CmLut* lut = cm.lut();
        if (lut == nullptr) return Error{RC_FAILED};
        HalftoneObject* object = nullptr;
        std::int32_t first = -1;
        ResultCode rc =
            HalftoneNewThk(&params, params.extraPointer, lut, nullptr, &first, &object);
        if (rc != RC_OK) return Error{rc};
        return Halftone(object, first, params, cm.owned_);
    }

    Halftone(Halftone&& other) noexcept = default;
    Halftone& operator=(Halftone&& other) noexcept {
        if (this != &other) {
            close();  // before the colour object it may hold
            owned_ = std::move(other.owned_);
            colour_ = std::move(other.colour_);
            params_ = other.params_;
            first_ = other.first_;
        }
        return *this;
    }
    Halftone(const Halftone&) = delete;
    Halftone& operator=(const Halftone&) = delete;
    ~Halftone() { close(); }

    std::int32_t first_resource() const noexcept { return first_; }

    Result<std::int32_t> set_resource(std::span<const std::uint8_t> bytes) {
        std::int32_t next = -1;
        ResultCode rc =
            HalftoneSetResourceSizedThk(owned_.get(), bytes.data(), bytes.size(), &next);
        if (rc != RC_OK) return Error{rc};
        return next;
    }

    // Halftones one band.  Refuses (RC_FAILED, nothing written) spans too
    // short for what band_extent says the band reads and writes; a bitOffset
    // outside 0..7 goes on to the library, which refuses it untouched.
    Result<void> band(const Band& b) {
        if (b.bitOffset >= 0 && b.bitOffset <= 7) {
            const BandExtent e = band_extent(params_, b.count, b.bitOffset);
            const std::size_t need =
                e.planeBytes == 0 ? 0 : std::size_t{e.planes - 1} * b.planeStride + e.planeBytes;
            if (b.src.size() < e.inputBytes || b.planes.size() < need) return Error{RC_FAILED};
        }
        return check(HalftoneThk(owned_.get(), b.src.data(), b.planes.data(), b.planeStride,
                                 b.bitOffset, b.count, b.start, 0, b.line, 0, nullptr));
    }

    // Deletes the object now and reports the delete call; lets the colour
    // object go afterwards.
    Result<void> close() noexcept {
        Result<void> r = owned_.close();
        colour_.reset();
        return r;
    }
    HalftoneObject* get() const noexcept { return owned_.get(); }
    const HalftoneParams& params() const noexcept { return params_; }

private:
    Halftone(HalftoneObject* object, std::int32_t first, const HalftoneParams& params,
             std::shared_ptr<ColorMatch::Owner> colour)
        : colour_(std::move(colour)), owned_(object), params_(params), first_(first) {}
    std::shared_ptr<ColorMatch::Owner> colour_;  // declared first: goes last
    detail::Owned<HalftoneObject, HalftoneDeleteThk> owned_;
    HalftoneParams params_{};
    std::int32_t first_ = -1;
};

}  // namespace kavrin

#endif  // KAVRIN_HPP
