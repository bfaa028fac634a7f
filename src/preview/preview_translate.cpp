// Preview translation: saturation, channel tables, then optional sharpening.
#include <cstdint>

#include "base/memory_block.h"
#include "preview/preview.h"
#include "preview/preview_object.h"
#include "preview/preview_run.h"
#include "preview/sharpen.h"

namespace kavrin {

namespace {

// Moves the two larger channels away from the smallest, which stays put.
// Blue-minimum colours (blue strictly smallest) get 80% of the change.
void saturate(std::int32_t saturation, std::int32_t& r, std::int32_t& g, std::int32_t& b) {
    const std::int32_t s1 = 100 + saturation;
    const std::int32_t s2 = 100 + (saturation * 80) / 100;
    auto spread = [](std::int32_t base, std::int32_t v, std::int32_t s) {
        const std::int32_t out = base + (v - base) * s / 100;
        return out > 255 ? 255 : out;
    };
    if (r <= g && r <= b) {
        g = spread(r, g, s1);
        b = spread(r, b, s1);
    } else if (b < r && b < g) {
        r = spread(b, r, s2);
        g = spread(b, g, s2);
    } else {
        r = spread(g, r, s1);
        b = spread(g, b, s1);
    }
}

}  // namespace

void preview_run_plain(const PreviewObject& o, std::uint32_t count, const std::uint8_t* src, std::uint8_t* dst) {
    const std::size_t step = static_cast<std::size_t>(o.pixelBytes);
    for (std::uint32_t p = 0; p < count; ++p) {
        const std::uint8_t* in = src + p * step;
        std::int32_t r = in[o.redOffset], g = in[o.greenOffset], b = in[o.blueOffset];
        if (o.saturation != 0 && !(r == g && g == b)) saturate(o.saturation, r, g, b);
        std::uint8_t* out = dst + p * step;
        out[o.redOffset] = o.redTable[r];
        out[o.greenOffset] = o.greenTable[g];
        out[o.blueOffset] = o.blueTable[b];
    }
}

ResultCode preview_translate(const PreviewObject* object, std::uint32_t count,
                             const std::uint8_t* src, std::uint8_t* dst) {
    if (object == nullptr) return RC_LOCK_FAILED;
    if (count > 0 && (src == nullptr || dst == nullptr)) return RC_FAILED;
    const PreviewObject& o = *object;
    // A run and its copy a few pixels on would read what it just wrote: only
    // the plain routine keeps that order.
    const std::uintptr_t bytes = static_cast<std::uintptr_t>(count) * static_cast<std::uintptr_t>(o.pixelBytes);
    const auto in = reinterpret_cast<std::uintptr_t>(src), out = reinterpret_cast<std::uintptr_t>(dst);
    const bool apart = in == out || in + bytes <= out || out + bytes <= in;
    (apart ? o.run : &preview_run_plain)(o, count, src, dst);
    if (o.sharpenMode == 0) return RC_OK;

    void* buffer = nullptr;
    const ResultCode rc = mem_acquire(count, false, &buffer);
    if (rc != RC_OK) return rc;
    sharpen_run(o, count, dst, static_cast<std::uint8_t*>(buffer));
    // The buffer is ours alone: release it even when the unlock step fails,
    // so a reported 259 does not also leak it.
    const bool unlocked = mem_unlock(buffer) == 0;
    const bool released = mem_release(buffer) == 0;
    if (!unlocked) return RC_UNLOCK_FAILED;
    if (!released) return RC_FREE_FAILED;
    return RC_OK;
}

}  // namespace kavrin
