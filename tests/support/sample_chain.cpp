/*
 * Builds small resources byte by byte and uses them to drive the colour-matching and halftone
 * calls. An object is created first and names, through next, the resource it wants; a Source turns
 * that number into bytes, and the reply names the next one until it is -1. resource() is the
 * built-in Source, so resource numbers listed inside other resources must be ones it knows, or the
 * chain receives empty bytes. The builders give the same bytes for the same arguments; only
 * cached_cm() keeps anything between calls.
 */
#include "sample_chain.h"

#include <algorithm>
#include <cstring>
#include <map>
#include <tuple>
#include <string>

namespace sample {
namespace {

// Overwrites two bytes that must already exist; push_le16() appends instead. Both keep the low 16
// bits, so -1 is stored as FF FF.
void put_be16(Bytes& b, std::size_t at, int v) {
    b[at] = static_cast<std::uint8_t>((v >> 8) & 0xFF);
    b[at + 1] = static_cast<std::uint8_t>(v & 0xFF);
}

void push_le16(Bytes& b, int v) {
    b.push_back(static_cast<std::uint8_t>(v & 0xFF));
    b.push_back(static_cast<std::uint8_t>((v >> 8) & 0xFF));
}

Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

Bytes index_text() {
    std::string s = "fuzz fixture index /*\r\nlut halftone kind variant x y class table\r\n";
    const char* kinds[] = {"K1", "K2", "K3"};
    const int resolutions[][2] = {{360, 360}, {720, 720}, {720, 360}, {1440, 720}};
    for (const char* kind : kinds) {
        // K2 lines carry the engine A key, the others the number of the engine B list. A finished
        // line reads "10 500 K1 V0 360 360 C4 0".
        const int halftone = std::strcmp(kind, "K2") == 0 ? kEngineAKey : kEngineBList;
        for (const auto& r : resolutions) {
            s += std::to_string(kLutResource) + " " + std::to_string(halftone) + " " + kind +
                 " V0 " + std::to_string(r[0]) + " " + std::to_string(r[1]) + " C4 0\r\n";
        }
    }
    s += "/end\r\nK0 K1 K2 K3\r\nV0 V1 V2\r\nC0 C1 C2 C3 C4\r\n";
    Bytes b = text(s);
    // The text ends in a zero byte, which text() does not add by itself.
    b.push_back(0);
    return b;
}

// Lays out a 76-byte header, three axes of n levels, n * n * n grid entries of four inks, n
// black-only levels and n composite grey entries. For n = 9 that is 76 + 27 + 2916 + 9 + 36 = 3064
// bytes. n must be at least 2, since the levels divide by n - 1, and must fit in a byte.
Bytes lut_resource(int n) {
    const int ch = 4;
    const std::size_t grid = static_cast<std::size_t>(n) * n * n * ch;
    Bytes b(76 + 3 * n + grid + n + static_cast<std::size_t>(n) * ch, 0);
    b[15] = 50;  // composite grey axis in use
    b[24] = 1;   // ink table
    put_be16(b, 48, 500);
    put_be16(b, 50, 100);
    put_be16(b, 64, 200);
    put_be16(b, 68, 300);
    b[72] = b[73] = b[74] = static_cast<std::uint8_t>(n);
    b[75] = ch;
    std::vector<int> level(n);
    // Division drops the remainder: for n = 9 the second level is 255 / 8 = 31, and the last is
    // exactly 255.
    for (int i = 0; i < n; ++i) level[i] = i * 255 / (n - 1);
    for (int a = 0; a < 3; ++a)
        for (int i = 0; i < n; ++i) b[76 + a * n + i] = static_cast<std::uint8_t>(level[i]);
    std::size_t at = 76 + 3 * n;
    // Moves the part common to cyan, magenta and yellow into black. Grey 127 gives 128 for all
    // three, so it is stored as 0, 0, 0, 128, while pure red stays 0, 255, 255, 0.
    auto ink = [&](int r, int g, int bl, std::uint8_t* out) {
        const int c = 255 - r, m = 255 - g, y = 255 - bl;
        const int k = std::min({c, m, y});
        out[0] = static_cast<std::uint8_t>(c - k);
        out[1] = static_cast<std::uint8_t>(m - k);
        out[2] = static_cast<std::uint8_t>(y - k);
        out[3] = static_cast<std::uint8_t>(k);
    };
    // Blue varies fastest and red slowest. The cursor at runs on through the two tables that
    // follow, so the order of these loops is the order of the bytes.
    for (int r = 0; r < n; ++r)
        for (int g = 0; g < n; ++g)
            for (int bl = 0; bl < n; ++bl, at += ch) ink(level[r], level[g], level[bl], &b[at]);
    for (int j = 0; j < n; ++j, ++at) b[at] = static_cast<std::uint8_t>(255 - level[j]);
    for (int j = 0; j < n; ++j, at += ch) ink(level[j], level[j], level[j], &b[at]);
    return b;
}

Bytes engine_b_list() {
    Bytes b;
    // The closing -1 marks the end of the list.
    for (int v : {kEngineBGrid, kEngineBMatrixSquare, kEngineBMatrixWide, -1}) push_le16(b, v);
    return b;
}

Bytes engine_b_grid() {
    Bytes b;
    push_le16(b, 32);
    for (int i = 0; i < 32; ++i) b.push_back(static_cast<std::uint8_t>(i * 255 / 31));
    return b;
}

Bytes engine_b_matrix(int width, int height) {
    Bytes b = {static_cast<std::uint8_t>(width), static_cast<std::uint8_t>(height), 2, 0};
    const int cells = width * height;
    // A scrambled permutation of 0 .. cells-1.
    for (int i = 0; i < cells; ++i) push_le16(b, (i * 37 + 11) % cells);
    return b;
}

Bytes engine_a_header() {
    return text("halftone header\r\n300 1 0 0 0 0 \r\n" + std::to_string(kEngineAKey) + " 1 " +
                std::to_string(kEngineAThinning) + " " + std::to_string(kEngineAConversion) + " " +
                std::to_string(kEngineAScreen) + " 0 \r\nEND \r\n");
}

Bytes engine_a_matrix(int width, int height, std::uint32_t seed) {
    // A side of 256 does not fit in a byte and is written as 255, while the loop below still
    // writes all width * height cells.
    Bytes b = {static_cast<std::uint8_t>(width == 256 ? 255 : width),
               static_cast<std::uint8_t>(height == 256 ? 255 : height)};
    std::uint32_t x = seed * 2654435761u + 1;
    for (int i = 0; i < width * height; ++i) {
        // A linear congruential generator that relies on unsigned wrap-around. Bits 16 to 23 are
        // used because the lowest bits of such a generator repeat after a few steps.
        x = x * 1103515245u + 12345u;
        b.push_back(static_cast<std::uint8_t>(x >> 16));
    }
    return b;
}

Bytes resource(std::int32_t number) {
    switch (number) {
        case 0: return index_text();
        case kLutResource: return lut_resource(9);
        case kEngineBList: return engine_b_list();
        case kEngineBGrid: return engine_b_grid();
        case kEngineBMatrixSquare: return engine_b_matrix(8, 8);
        case kEngineBMatrixWide: return engine_b_matrix(16, 4);
        case kEngineAHeader: return engine_a_header();
        case kEngineAThinning: return engine_a_matrix(8, 8, 1);
        case kEngineAConversion: return engine_a_matrix(4, 4, 2);
        case kEngineAScreen: return engine_a_matrix(16, 8, 3);
        default: return {};
    }
}

ColorSettings settings() {
    ColorSettings s{};
    s.colorClass = 2;
    s.brightness = 10;
    s.saturation = 5;
    return s;
}

HalftoneParams params(std::int32_t kind, std::int32_t colorMode, std::int32_t xResolution,
                      std::int32_t yResolution, std::uint32_t lineWidth) {
    HalftoneParams p{};
    p.kind = kind;
    p.colorMode = colorMode;
    p.pixelFormat = colorMode != 0 ? 1 : 0;
    p.xResolution = xResolution;
    p.yResolution = yResolution;
    p.lineWidth = lineWidth;
    return p;
}

bool make_cm(const HalftoneParams& p, const Source& source, CmObject** cm) {
    *cm = nullptr;
    const ColorSettings s = settings();
    std::int32_t next = -1;
    if (CmNewThk(&s, nullptr, nullptr, nullptr, &p, nullptr, nullptr, &next, cm) != RC_OK) {
        *cm = nullptr;
        return false;
    }
    // The protocol takes exactly two resources here, and next must then be -1. On a failure in
    // this loop *cm stays set, and the caller has to delete it.
    for (int step = 0; step < 2; ++step) {
        const Bytes b = source(next);
        if (CmSetResourceSizedThk(*cm, b.data(), b.size(), &next) != RC_OK) return false;
    }
    return next == -1;
}

CmObject* cached_cm(const HalftoneParams& p) {
    using Key = std::tuple<std::int32_t, std::int32_t, std::int32_t, std::int32_t, std::int32_t,
                           std::int32_t>;
    // Never destroyed: the objects stay reachable until the process ends.
    static auto* cache = new std::map<Key, CmObject*>;
    // lineWidth is not part of the key, so params that differ only there share one object.
    const Key key{p.kind, p.variant, p.pixelFormat, p.colorMode, p.xResolution, p.yResolution};
    auto it = cache->find(key);
    if (it != cache->end()) return it->second;
    CmObject* cm = nullptr;
    if (!make_cm(p, resource, &cm) && cm != nullptr) {
        CmDeleteThk(cm);
        cm = nullptr;
    }
    // A failure is stored as null too, so a broken chain is not run again for the same key.
    // Callers must not delete what they get, as later calls return the same pointer.
    cache->emplace(key, cm);
    return cm;
}

bool make_halftone(const HalftoneParams& p, CmLut* lut, const Source& source,
                   HalftoneObject** object) {
    *object = nullptr;
    std::int32_t next = -1;
    if (HalftoneNewThk(&p, nullptr, lut, nullptr, &next, object) != RC_OK) {
        *object = nullptr;
        return false;
    }
    for (int step = 0; next != -1; ++step) {
        // At most nine resources are supplied, which ends the loop when fuzzed bytes keep asking
        // for more. As in make_cm(), the object is left for the caller to delete.
        if (step > 8) return false;
        const Bytes b = source(next);
        if (HalftoneSetResourceSizedThk(*object, b.data(), b.size(), &next) != RC_OK) return false;
    }
    return true;
}

}  // namespace sample
