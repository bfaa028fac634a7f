// Tokenizer and selection for the resource index.
//
// The format is read as the driver's tools write it: a preamble up to the
// first "/", entry lines of eight blank-separated fields, a terminator line
// beginning with "/", then the kind, variant and class name lists.  Numbers
// are read leniently (see index_token_number).  Every buffer has the fixed
// size the format allows; a text that would overrun one is refused.
#include "colormatch/index_reader.h"

#include <cstring>

namespace kavrin {
namespace {

bool is_blank(std::uint8_t c) { return c == ' ' || c == '\t'; }
bool is_line_end(std::uint8_t c) { return c == '\r' || c == '\n'; }
bool is_text_end(std::uint8_t c) { return c == 0 || c == 26; }

struct Token {
    std::uint8_t bytes[kIndexLineMax + 1];
    std::int32_t length;
};

struct NameList {
    IndexName names[kIndexMaxNames];
    std::int32_t count;
};

class Reader {
public:
    explicit Reader(ByteSpan text) : cur_{text, 0} {}

    bool bad() const { return bad_; }

    // Preamble: everything up to the first marker.  False when there is none.
    bool find_marker() {
        while (!is_text_end(cur_.peek())) {
            if (cur_.peek() == '/') {
                counting_ = true;
                consume();                                // the marker
                if (!is_text_end(cur_.peek())) consume();  // and the character after it
                return true;
            }
            consume();
        }
        return false;
    }

    // Rest of the line, then the whole run of line ends after it.
    void skip_line() {
        while (!bad_ && !is_line_end(cur_.peek()) && !is_text_end(cur_.peek())) consume();
        while (!bad_ && is_line_end(cur_.peek())) consume();
    }

    // Leading blanks, then up to the next blank, line end or text end.  An
    // empty token consumes nothing but the blanks.
    void read_token(Token& token) {
        token.length = 0;
        while (!bad_ && is_blank(cur_.peek())) consume();
        while (!bad_) {
            const std::uint8_t c = cur_.peek();
            if (is_blank(c) || is_line_end(c) || is_text_end(c)) break;
            if (token.length == kIndexLineMax) {  // cannot fit a line of the format
                bad_ = true;
                break;
            }
            token.bytes[token.length++] = c;
            consume();
        }
        token.bytes[token.length] = 0;
    }

    void fail() { bad_ = true; }

private:
    // Every consumed character counts towards the length of its line, from
    // the marker line on.
    void consume() {
        const std::uint8_t c = cur_.peek();
        cur_.next();
        if (is_line_end(c)) {
            lineLength_ = 0;
            return;
        }
        if (lineLength_ <= kIndexLineMax) ++lineLength_;
        if (counting_ && lineLength_ > kIndexLineMax) bad_ = true;
    }

    TextCursor cur_;
    std::int32_t lineLength_ = 0;
    bool counting_ = false;
    bool bad_ = false;
};

bool to_name(const Token& token, IndexName& name) {
    if (token.length > kIndexNameMax) return false;
    std::memset(&name, 0, sizeof name);
    name.length = static_cast<std::uint8_t>(token.length);
    std::memcpy(name.bytes, token.bytes, static_cast<std::size_t>(token.length));
    return true;
}

bool same_name(const IndexName& a, const IndexName& b) {
    return a.length == b.length && std::memcmp(a.bytes, b.bytes, a.length) == 0;
}

// Position of the last equal name, 0 when there is none.
std::int32_t position_of(const NameList& list, const IndexName& name) {
    std::int32_t value = 0;
    for (std::int32_t i = 0; i < list.count; ++i)
        if (same_name(list.names[i], name)) value = i;
    return value;
}

bool read_list(Reader& reader, Token& token, NameList& list) {
    list.count = 0;
    for (;;) {
        reader.read_token(token);
        if (reader.bad()) return false;
        if (token.length == 0) break;
        if (list.count == kIndexMaxNames) return false;
        if (!to_name(token, list.names[list.count])) return false;
        ++list.count;
    }
    reader.skip_line();
    return !reader.bad();
}

}  // namespace

std::int32_t index_token_number(const std::uint8_t* token, std::int32_t length) {
    std::uint32_t value = 0;
    bool negative = false;
    for (std::int32_t i = 0; i < length; ++i) {
        const std::uint8_t c = token[i];
        if (c == '-') {
            negative = true;
        } else {
            value = value * 10u + static_cast<std::uint32_t>(static_cast<std::int32_t>(c) - 48);
        }
    }
    return static_cast<std::int32_t>(negative ? 0u - value : value);
}

ResultCode index_read(ByteSpan text, IndexEntry* entries, std::int32_t* entryCount) {
    *entryCount = 0;
    Reader reader(text);
    if (!reader.find_marker()) return RC_RESOURCE_NOT_FOUND;
    reader.skip_line();
    reader.skip_line();

    Token token;
    std::int32_t count = 0;
    for (;;) {
        reader.read_token(token);
        if (reader.bad()) return RC_RESOURCE_NOT_FOUND;
        if (token.length > 0 && token.bytes[0] == '/') break;
        if (count == kIndexMaxEntries) return RC_RESOURCE_NOT_FOUND;
        IndexEntry& e = entries[count];
        e.lutNumber = index_token_number(token.bytes, token.length);
        reader.read_token(token);
        e.halftoneNumber = index_token_number(token.bytes, token.length);
        if (e.halftoneNumber == 0) e.halftoneNumber = -1;
        reader.read_token(token);
        if (!to_name(token, e.kindName)) return RC_RESOURCE_NOT_FOUND;
        reader.read_token(token);
        if (!to_name(token, e.variantName)) return RC_RESOURCE_NOT_FOUND;
        reader.read_token(token);
        e.xResolution = index_token_number(token.bytes, token.length);
        reader.read_token(token);
        e.yResolution = index_token_number(token.bytes, token.length);
        reader.read_token(token);
        if (!to_name(token, e.className)) return RC_RESOURCE_NOT_FOUND;
        reader.read_token(token);
        e.tableNumber = index_token_number(token.bytes, token.length);
        reader.skip_line();
        if (reader.bad()) return RC_RESOURCE_NOT_FOUND;
        ++count;
    }
    reader.skip_line();

    NameList kinds, variants, classes;
    if (!read_list(reader, token, kinds) || !read_list(reader, token, variants) ||
        !read_list(reader, token, classes))
        return RC_RESOURCE_NOT_FOUND;

    for (std::int32_t i = 0; i < count; ++i) {
        entries[i].kindValue = position_of(kinds, entries[i].kindName);
        entries[i].variantValue = position_of(variants, entries[i].variantName);
        entries[i].classValue = position_of(classes, entries[i].className);
    }
    *entryCount = count;
    return RC_OK;
}

IndexChoice index_select(const IndexEntry* entries, std::int32_t entryCount,
                         const IndexKeys& keys) {
    IndexChoice choice{false, 0, 0};
    for (std::int32_t i = 0; i < entryCount; ++i) {
        const IndexEntry& e = entries[i];
        if (e.kindValue == keys.kind && e.classValue == keys.colorClass &&
            e.variantValue == keys.variant && e.tableNumber == keys.tableNumber &&
            e.xResolution == keys.xResolution && e.yResolution == keys.yResolution)
            choice = IndexChoice{true, e.lutNumber, e.halftoneNumber};
    }
    return choice;
}

}  // namespace kavrin
