// Bounded reading of resource bytes.
//
// Every resource parser reads through a ByteSpan: a pointer and the number of
// bytes that may be read.  The sized entry points pass the caller's length;
// the original entry points, whose resources come without one, pass
// kUnbounded and so run the same parser with the same content checks.
#pragma once

#include <cstddef>
#include <cstdint>
#include <limits>

namespace kavrin {

inline constexpr std::size_t kUnbounded = std::numeric_limits<std::size_t>::max();

struct ByteSpan {
    const std::uint8_t* data = nullptr;
    std::size_t size = 0;

    // True when n bytes starting at offset lie inside the span (no overflow).
    bool has(std::size_t offset, std::size_t n) const {
        return data != nullptr && offset <= size && n <= size - offset;
    }

    // Readers below require has(offset, width) to hold.
    std::uint8_t u8(std::size_t offset) const { return data[offset]; }
    std::int8_t s8(std::size_t offset) const { return static_cast<std::int8_t>(data[offset]); }
    std::uint16_t be_u16(std::size_t offset) const {
        return static_cast<std::uint16_t>((data[offset] << 8) | data[offset + 1]);
    }
    std::int16_t be_s16(std::size_t offset) const {
        return static_cast<std::int16_t>(be_u16(offset));
    }
    std::uint16_t le_u16(std::size_t offset) const {
        return static_cast<std::uint16_t>(data[offset] | (data[offset + 1] << 8));
    }
    std::int16_t le_s16(std::size_t offset) const {
        return static_cast<std::int16_t>(le_u16(offset));
    }
    std::uint32_t le_u32(std::size_t offset) const {
        return static_cast<std::uint32_t>(data[offset]) |
               (static_cast<std::uint32_t>(data[offset + 1]) << 8) |
               (static_cast<std::uint32_t>(data[offset + 2]) << 16) |
               (static_cast<std::uint32_t>(data[offset + 3]) << 24);
    }
    std::int32_t le_s32(std::size_t offset) const {
        return static_cast<std::int32_t>(le_u32(offset));
    }

    // The bytes from offset on (empty when offset is past the end).
    ByteSpan from(std::size_t offset) const {
        if (data == nullptr || offset > size) return ByteSpan{data, 0};
        return ByteSpan{data + offset, size == kUnbounded ? kUnbounded : size - offset};
    }
};

// A read position in a text resource.  The end of a bounded span reads as a
// NUL, which every text format of the module treats as the end of the text.
struct TextCursor {
    ByteSpan text;
    std::size_t pos = 0;

    std::uint8_t peek() const { return text.has(pos, 1) ? text.u8(pos) : 0; }
    bool at_limit() const { return !text.has(pos, 1); }
    void next() { ++pos; }
};

}  // namespace kavrin
