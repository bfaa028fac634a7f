#include "halftone_a/header_reader.h"

namespace kavrin {

namespace {

constexpr std::size_t kMaxFieldLength = 255;
constexpr std::int32_t kMonochromeType = 9;

bool is_blank(std::uint8_t c) { return c == ' ' || c == '\t'; }

struct Field {
    std::int32_t number;
    bool startsWithEnd;
};

// Reads one field.  Each character other than '-' adds a decimal digit
// without a check that it is one; a '-' anywhere makes the number negative.
// The arithmetic wraps at 32 bits.
bool read_field(TextCursor& cursor, Field& field) {
    while (is_blank(cursor.peek())) cursor.next();
    std::uint32_t value = 0;
    bool negative = false;
    std::uint8_t head[3] = {0, 0, 0};
    std::size_t length = 0;
    for (;;) {
        const std::uint8_t c = cursor.peek();
        if (c == 0) return false;  // end of text before the field's blank
        if (is_blank(c)) break;
        if (length == kMaxFieldLength) return false;
        if (length < 3) head[length] = c;
        ++length;
        if (c == '-') {
            negative = true;
        } else {
            value = value * 10u + static_cast<std::uint32_t>(c - '0');
        }
        cursor.next();
    }
    field.number = static_cast<std::int32_t>(negative ? 0u - value : value);
    field.startsWithEnd = length >= 3 && head[0] == 'E' && head[1] == 'N' && head[2] == 'D';
    return true;
}

// Moves past the next CR and the byte after it (the LF of CR LF).
bool skip_line(TextCursor& cursor) {
    for (;;) {
        const std::uint8_t c = cursor.peek();
        if (c == 0) return false;
        cursor.next();
        if (c == '\r') break;
    }
    if (cursor.peek() != 0) cursor.next();  // never step over the end of the text
    return true;
}

}  // namespace

HeaderScan read_header_entry(ByteSpan text, std::int32_t key, std::int32_t colorMode,
                             HalftoneEntry* entry) {
    TextCursor cursor{text, 0};
    if (!skip_line(cursor)) return HeaderScan::Unreadable;

    Field field{};
    for (;;) {
        if (!read_field(cursor, field)) return HeaderScan::Unreadable;
        if (field.startsWithEnd) return HeaderScan::EndOfTable;
        if (field.number == key) break;
        if (!skip_line(cursor)) return HeaderScan::Unreadable;
    }

    std::int32_t fields[5];
    for (std::int32_t& value : fields) {
        if (!read_field(cursor, field)) return HeaderScan::Unreadable;
        value = field.number;
    }
    entry->halftoneType = colorMode != 0 ? fields[0] : kMonochromeType;
    entry->thinningMatrixResource = static_cast<std::int16_t>(fields[1]);
    entry->conversionMatrixResource = static_cast<std::int16_t>(fields[2]);
    entry->screenMatrixResource = static_cast<std::int16_t>(fields[3]);
    entry->conversionColumnOffset = static_cast<std::int16_t>(fields[4]);
    return HeaderScan::Found;
}

}  // namespace kavrin
