// The resource index: a text table of lookup-table resources and the print
// conditions each was made for.
#pragma once

#include <cstdint>

#include "base/byte_span.h"
#include "kavrin32.h"

namespace kavrin {

inline constexpr std::int32_t kIndexMaxEntries = 100;
inline constexpr std::int32_t kIndexMaxNames = 12;
inline constexpr std::int32_t kIndexNameMax = 11;   // characters of a name
inline constexpr std::int32_t kIndexLineMax = 255;  // characters of a line

struct IndexName {
    std::uint8_t length;
    std::uint8_t bytes[12];  // zero-terminated
};

struct IndexEntry {
    std::int32_t lutNumber;
    std::int32_t halftoneNumber;  // 0 in the text is stored as -1
    IndexName kindName;
    IndexName variantName;
    std::int32_t xResolution;
    std::int32_t yResolution;
    IndexName className;
    std::int32_t tableNumber;
    std::int32_t kindValue;
    std::int32_t variantValue;
    std::int32_t classValue;
};

// The keys an entry must match, all six.
struct IndexKeys {
    std::int32_t kind;
    std::int32_t colorClass;
    std::int32_t variant;
    std::int32_t tableNumber;
    std::int32_t xResolution;
    std::int32_t yResolution;
};

struct IndexChoice {
    bool found;
    std::int32_t lutNumber;
    std::int32_t halftoneNumber;
};

// The numeric value of a token: every minus sign makes it negative, every
// other character counts as a digit (c - '0'), wrapping at 32 bits.
std::int32_t index_token_number(const std::uint8_t* token, std::int32_t length);

// Reads the whole index into entries (room for kIndexMaxEntries) and resolves
// the names.  Returns RC_OK and the number of entries, or
// RC_RESOURCE_NOT_FOUND for a text without the marker or one that breaks
// the format's limits.
ResultCode index_read(ByteSpan text, IndexEntry* entries, std::int32_t* entryCount);

// The last entry that matches all keys.
IndexChoice index_select(const IndexEntry* entries, std::int32_t entryCount,
                         const IndexKeys& keys);

}  // namespace kavrin
