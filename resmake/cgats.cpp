/*
 * Reads and writes CGATS tables. Parsing goes line by line: words() splits a line, and a state
 * moves from head to data format to data rows until END_DATA. The counts a file declares are kept
 * aside and compared with what was read, so a truncated table is reported and not returned short.
 * Writing takes both counts from the table's own vectors and quotes whatever numeric() does not
 * accept. Reading from a file adds a size limit, then hands the text to the same parser.
 */
#include "cgats.h"

#include <cctype>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "driver_error.h"

namespace kavrin::driver {

int CgatsTable::field(const std::string& name) const {
    for (std::size_t i = 0; i < fields.size(); ++i)
        if (fields[i] == name) return static_cast<int>(i);
    return -1;
}

// The pointer leads into keywords and holds until that vector changes; nullptr means the name is
// absent. Where a name occurs twice, the earlier entry is found.
const std::string* CgatsTable::keyword(const std::string& name) const {
    for (const auto& [k, v] : keywords)
        if (k == name) return &v;
    return nullptr;
}

namespace {
// A number written bare; anything else is quoted (a patch location such as
// E1 is a word, not an exponent).
bool numeric(const std::string& v) {
    if (v.empty() || !(std::isdigit(static_cast<unsigned char>(v[0])) || v[0] == '.' || v[0] == '-' || v[0] == '+'))
        return false;
    // strtod alone would also take words such as -inf or 0x1F, so the characters are limited
    // first. It must then use up the whole text: 1e5 passes, while 1E and a lone - do not and get
    // quoted.
    for (char c : v)
        if (!(std::isdigit(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
            return false;
    char* end = nullptr;
    std::strtod(v.c_str(), &end);
    return *end == '\0';
}
std::string quoted(const std::string& v) { return numeric(v) ? v : "\"" + v + "\""; }

// Splits a line into words; a quoted word keeps its blanks.
std::vector<std::string> words(const std::string& line, bool& unterminated) {
    std::vector<std::string> out;
    unterminated = false;
    // The loop has no increment of its own: each branch moves i past what it has read.
    for (std::size_t i = 0; i < line.size();) {
        if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
            ++i;
            continue;
        }
        if (line[i] == '"') {
            const std::size_t end = line.find('"', i + 1);
            if (end == std::string::npos) {
                unterminated = true;
                return out;
            }
            // An empty pair of quotes gives an empty word, which a data row needs to keep its
            // number of values. There is no escape: the next quote ends the value.
            out.push_back(line.substr(i + 1, end - i - 1));
            i = end + 1;
            continue;
        }
        std::size_t end = i;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        out.push_back(line.substr(i, end - i));
        i = end;
    }
    return out;
}
}  // namespace

std::string format_cgats(const CgatsTable& t) {
    std::ostringstream s;
    s << t.kind << "   \n\n";
    for (const auto& [k, v] : t.keywords) s << k << " \"" << v << "\"\n";
    s << "\nNUMBER_OF_FIELDS " << t.fields.size() << "\nBEGIN_DATA_FORMAT\n";
    for (const auto& f : t.fields) s << f << ' ';
    s << "\nEND_DATA_FORMAT\n\nNUMBER_OF_SETS " << t.rows.size() << "\nBEGIN_DATA\n";
    // Rows are written as they stand; parse_cgats takes them back if each has one value per field.
    for (const auto& row : t.rows) {
        for (const auto& v : row) s << quoted(v) << ' ';
        s << '\n';
    }
    s << "END_DATA\n";
    return s.str();
}

CgatsTable parse_cgats(const std::string& text, const std::string& name) {
    CgatsTable t;
    std::istringstream in(text);
    std::string line;
    int number = 0;
    auto fail = [&](const std::string& why) {
        throw ToolError(name + ", line " + std::to_string(number) + ": " + why);
    };
    enum { kHead, kFormat, kData, kDone } state = kHead;
    // -1 marks a count the file did not declare; nothing is compared then.
    long declaredFields = -1, declaredSets = -1;
    while (std::getline(in, line)) {
        ++number;
        bool open = false;
        const std::vector<std::string> w = words(line, open);
        if (open) fail("a quoted value does not end");
        // The # test holds for data rows too. An empty quoted word is no trouble here, as index 0
        // of an empty std::string gives the null character.
        if (w.empty() || w[0][0] == '#') continue;
        if (t.kind.empty()) {
            t.kind = w[0];
            continue;
        }
        switch (state) {
            case kHead:
                if (w[0] == "BEGIN_DATA_FORMAT") {
                    state = kFormat;
                } else if (w[0] == "BEGIN_DATA") {
                    fail("BEGIN_DATA before the data format");
                } else if (w[0] == "NUMBER_OF_FIELDS" || w[0] == "NUMBER_OF_SETS") {
                    if (w.size() != 2 || !numeric(w[1])) fail(w[0] + " needs a number");
                    (w[0] == "NUMBER_OF_FIELDS" ? declaredFields : declaredSets) = std::stol(w[1]);
                } else if (w[0] != "KEYWORD") {
                    t.keywords.push_back({w[0], w.size() > 1 ? w[1] : std::string()});
                }
                break;
            case kFormat:
                if (w[0] == "END_DATA_FORMAT") {
                    if (declaredFields >= 0 && declaredFields != static_cast<long>(t.fields.size()))
                        fail("NUMBER_OF_FIELDS says " + std::to_string(declaredFields) + ", the format names " +
                             std::to_string(t.fields.size()));
                    // kHead only marks here that BEGIN_DATA has not come yet. The loop below reads
                    // on from the same stream and either reaches kData or ends in fail(), so the
                    // outer loop does not see the head a second time. It counts its lines in
                    // number as well, to keep the error messages right.
                    state = kHead;
                    // after the format: keywords, NUMBER_OF_SETS, then BEGIN_DATA
                    while (std::getline(in, line)) {
                        ++number;
                        const std::vector<std::string> v = words(line, open);
                        if (open) fail("a quoted value does not end");
                        if (v.empty() || v[0][0] == '#') continue;
                        if (v[0] == "BEGIN_DATA") {
                            state = kData;
                            break;
                        }
                        if (v[0] == "NUMBER_OF_SETS") {
                            if (v.size() != 2 || !numeric(v[1])) fail("NUMBER_OF_SETS needs a number");
                            declaredSets = std::stol(v[1]);
                        } else if (v[0] != "KEYWORD") {
                            t.keywords.push_back({v[0], v.size() > 1 ? v[1] : std::string()});
                        }
                    }
                    if (state != kData) fail("no BEGIN_DATA after the data format");
                } else {
                    // The field names may run over several lines, so they are appended until
                    // END_DATA_FORMAT.
                    t.fields.insert(t.fields.end(), w.begin(), w.end());
                }
                break;
            case kData:
                if (w[0] == "END_DATA") {
                    state = kDone;
                    break;
                }
                if (w.size() != t.fields.size())
                    fail("a data row has " + std::to_string(w.size()) + " values for " +
                         std::to_string(t.fields.size()) + " fields");
                t.rows.push_back(w);
                break;
            case kDone:
                break;  // a further table is not read
        }
        // The break at END_DATA leaves just the switch; this one leaves the loop, so later tables
        // add no rows.
        if (state == kDone) break;
    }
    if (t.kind.empty()) throw ToolError(name + ": empty, not a CGATS file");
    if (state != kDone) throw ToolError(name + ": no complete data section (BEGIN_DATA_FORMAT ... END_DATA)");
    // This can be checked only now, with all rows read: 20 sets declared and 19 rows found is an
    // error.
    if (declaredSets >= 0 && declaredSets != static_cast<long>(t.rows.size()))
        throw ToolError(name + ": NUMBER_OF_SETS says " + std::to_string(declaredSets) + ", the data has " +
                        std::to_string(t.rows.size()) + " rows");
    return t;
}

CgatsTable read_cgats(const std::filesystem::path& path) {
    constexpr std::uintmax_t kLargest = 64u << 20;
    std::error_code ec;
    const auto size = std::filesystem::file_size(path, ec);
    if (ec) throw ToolError("cannot read " + path.string() + ": " + ec.message());
    if (size > kLargest) throw ToolError(path.string() + " is larger than 64 MB: not a measurement file");
    std::ifstream f(path, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    // A failed open leaves the fail flag set and the text empty; without this test it would be
    // reported as an empty file. The iterators read the buffer directly, so reaching the end sets
    // no flag on f.
    if (!f && !f.eof()) throw ToolError("cannot read " + path.string());
    return parse_cgats(text, path.string());
}

}  // namespace kavrin::driver
