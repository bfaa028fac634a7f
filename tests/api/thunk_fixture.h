// A simulated 16-bit side for the boundary tests: a 64 KiB segment that far
// pointers address, a handle table for object references, and a frame
// builder.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "api/thunk/thunk_adapter.h"

namespace thunk_test {

// Since the selector part is not zero, a pointer made by put() can never equal the null far
// pointer.
constexpr std::uint32_t kSelector = 0x1F0F0000u;        // far pointers are kSelector | offset
constexpr std::uint32_t kFirstReference = 0x80000001u;  // wider than 16 bits on purpose

// Holds all state of the simulated side. The mappers it hands out carry its address as context, so
// it must outlive them and stay where it is.
class Side16 {
public:
    // The segment has its full size from the start and never grows, so addresses from flat() stay
    // valid and each 16-bit offset lies inside it.
    Side16() : segment_(0x10000, 0) {}

    // Places bytes in the segment and returns their far pointer.
    std::uint32_t put(const std::vector<std::uint8_t>& bytes) {
        const std::uint32_t offset = next_;
        std::memcpy(&segment_[offset], bytes.data(), bytes.size());
        // Rounds up to a multiple of 16, so blocks never overlap: 3 bytes take 16 and 36 take 48.
        // Space is not given back, so the data of one test has to fit into the segment.
        next_ += static_cast<std::uint32_t>((bytes.size() + 15) & ~std::size_t{15});
        return kSelector | offset;
    }
    std::uint32_t put_s16(std::int16_t v) {
        return put({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8)});
    }
    std::uint32_t put_u32(std::uint32_t v) {
        return put({static_cast<std::uint8_t>(v), static_cast<std::uint8_t>(v >> 8),
                    static_cast<std::uint8_t>(v >> 16), static_cast<std::uint8_t>(v >> 24)});
    }
    // Only the low 16 bits count; the selector is ignored.
    std::uint8_t* flat(std::uint32_t far) { return &segment_[far & 0xFFFFu]; }
    std::uint16_t u16_at(std::uint32_t far) {
        const std::uint8_t* p = flat(far);
        return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
    }
    std::uint32_t u32_at(std::uint32_t far) {
        const std::uint8_t* p = flat(far);
        return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
               (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
    }

    // Object references: index into a handle table, offset past 16 bits.
    std::uint32_t reference_for(void* native) {
        // A pointer already in the table gets its old reference again, so equal pointers give
        // equal references.
        for (std::size_t i = 0; i < handles_.size(); ++i)
            if (handles_[i] == native) return kFirstReference + static_cast<std::uint32_t>(i);
        handles_.push_back(native);
        return kFirstReference + static_cast<std::uint32_t>(handles_.size() - 1);
    }
    void* native_for(std::uint32_t ref) {
        // The subtraction is unsigned, so a reference below the first one wraps to a large index
        // and yields null: 0 becomes 0x7FFFFFFF.
        const std::uint32_t i = ref - kFirstReference;
        return i < handles_.size() ? handles_[i] : nullptr;
    }

    kavrin::ThunkPointerMapper mapper() {
        return kavrin::ThunkPointerMapper{this, &map, &unmap_all, &to_reference, &from_reference};
    }

    // Counts calls made through the mapper only. Tests that call reference_for() or native_for()
    // directly leave these numbers alone.
    int mapCalls = 0, unmapCalls = 0, toReferenceCalls = 0, fromReferenceCalls = 0;
    bool nullFarMapped = false;

private:
    static Side16& self(void* ctx) { return *static_cast<Side16*>(ctx); }
    static void* map(void* ctx, std::uint32_t far) {
        Side16& s = self(ctx);
        ++s.mapCalls;
        if (far == 0) s.nullFarMapped = true;
        return s.flat(far);
    }
    static void unmap_all(void* ctx) { ++self(ctx).unmapCalls; }
    static std::uint32_t to_reference(void* ctx, void* native) {
        ++self(ctx).toReferenceCalls;
        return self(ctx).reference_for(native);
    }
    static void* from_reference(void* ctx, std::uint32_t ref) {
        ++self(ctx).fromReferenceCalls;
        return self(ctx).native_for(ref);
    }

    std::vector<std::uint8_t> segment_;
    std::uint32_t next_ = 16;  // offset 0 stays unused
    std::vector<void*> handles_;
};

// Little-endian packed argument bytes.
struct Frame {
    std::vector<std::uint8_t> bytes;
    // Takes a wider type but keeps only the low 16 bits. Returning the frame lets a test write its
    // arguments as one chain in call order.
    Frame& u16(std::uint32_t v) {
        bytes.push_back(static_cast<std::uint8_t>(v));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
        return *this;
    }
    Frame& u32(std::uint32_t v) {
        for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
        return *this;
    }
    // A view and not a copy: the frame has to live until the call returns, and adding bytes may
    // invalidate the view.
    kavrin::ByteSpan span() const { return kavrin::ByteSpan{bytes.data(), bytes.size()}; }
};

}  // namespace thunk_test
