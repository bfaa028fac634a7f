/*
 * Builds the resources that the two engines print with, as a map from resource number to bytes.
 * build_resource_set puts the text index at 0, has builtin_lut make a lookup table for each key of
 * builtin_table_keys on a few threads, then adds the halftone data of engine A (300 to 313) and
 * engine B (500 to 511). Only numbers link these parts: lut_number, the index rows, the engine A
 * header and the map entries have to agree, so a number changed in one place has to change in the
 * others.
 */
#include "resource_set.h"

#include <algorithm>
#include <atomic>
#include <exception>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "blue_noise.h"
#include "builtin_resources.h"
#include "icc_lut.h"

namespace kavrin::tool {

std::int32_t lut_number(int kind, const Resolution& r, bool mono, int tableVariant) {
    if (kind == 0) kind = 3;
    // 720x720 first: 100 and 101 stay kind 1's colour and black-only tables there.
    const Resolution order[] = {{720, 720}, {360, 360}, {720, 360}, {1440, 720}};
    // The search stops at 3 without comparing the last entry, so res stays within the four
    // positions and whatever misses the first three counts as 1440x720.
    int res = 0;
    while (res < 3 && (order[res].x != r.x || order[res].y != r.y)) ++res;
    // Kind 3's dithered colour tables follow the others as a fourth kind
    // would; its monochrome jobs run one kernel whatever the variant.
    if (kind == 3 && !mono && tableVariant == kDitheredTables) kind = 4;
    // Each kind has a block of 20 numbers, two per resolution with colour on the even one. Kind 2
    // at 1440x720 in monochrome gives 100 + 20 + 6 + 1 = 127; dithered kind 3 colour at 720x360
    // becomes kind 4 and gives 100 + 60 + 4 = 164.
    return 100 + 20 * (kind - 1) + 2 * res + (mono ? 1 : 0);
}

std::int32_t lut_number(const CurveKey& key) {
    return lut_number(key.kind, {key.xResolution, key.yResolution}, key.mono, key.tableVariant);
}

std::string builtin_index_text() {
    // Kind names by position: kind 0 never reaches the index (the colour
    // object asks for kind 3, class 4 instead), so its name has no entries.
    std::ostringstream s;
    s << "kavrin built-in resource index\r\n"
      << "/ one entry a line; the list lines after the end mark name the positions\r\n"
      << "lut halftone kind variant xres yres class table\r\n";
    struct Entry {
        int kind;
        const char* name;
        int variant;
    };
    const Entry entries[] = {{1, "diffusion", kStandardTables},
                             {2, "screen", kStandardTables},
                             {2, "screen", kInkLimitTables},
                             {3, "dither", kStandardTables},
                             {3, "dither", kDitheredTables}};
    const char* classes[] = {"plain", "vivid"};
    for (const Entry& k : entries)
        for (const Resolution& r : kBuiltinResolutions)
            for (const char* cls : classes)
                for (int table = 0; table < 2; ++table) {
                    // The class plays no part in the number, nor does the variant for kind 2, so
                    // plain and vivid rows share a table and the ink-limit rows differ from the
                    // standard ones by their halftone.
                    const int lut = lut_number(k.kind, r, table == 1, k.variant);
                    int halftone = 500;
                    // Kind 2 points at a row of engine A's header instead of engine B's list 500.
                    // A two-to-one resolution takes the second number of a pair, and each variant
                    // step moves on by a pair.
                    if (k.kind == 2) halftone = 301 + (r.x == 2 * r.y ? 1 : 0) + 2 * k.variant;
                    s << lut << '\t' << halftone << '\t' << k.name << '\t' << kTableVariantNames[k.variant]
                      << '\t' << r.x << '\t' << r.y << '\t' << cls << '\t' << table << "\t; "
                      << (table == 0 ? "colour" : "monochrome") << "\r\n";
                }
    // A name's place in its list, counted from 0, is its number: screen is kind 2 and vivid is
    // class 4. The rows above have to use the same spellings.
    s << "/end\r\n"
      << "dither8 diffusion screen dither\r\n";
    for (std::size_t v = 0; v < std::size(kTableVariantNames); ++v) s << (v ? " " : "") << kTableVariantNames[v];
    s << "\r\n";
    s << "plain class1 class2 class3 vivid\r\n";
    return s.str();
}

// The keys are the halftone numbers of the kind 2 index rows, and 310 to 313 are matrices that
// build_resource_set has to supply.
std::string engine_a_header_text() {
    // key, type, thinning, conversion, screen, conversion column offset;
    // every field is followed by a blank.
    return "kavrin engine A halftone header\r\n"
           "301 2 0 310 311 0 \r\n"
           "302 2 0 310 312 0 \r\n"
           "303 3 313 310 311 0 \r\n"
           "304 3 313 310 312 0 \r\n"
           "END \r\n";
}

namespace {
void put_le16(std::vector<std::uint8_t>& out, std::int32_t v) {
    // The cast keeps the low 16 bits, so -1 is written as FF FF.
    const auto u = static_cast<std::uint16_t>(v);
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
}
std::vector<std::uint8_t> bytes_of(const std::string& text) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}
}  // namespace

std::vector<std::uint8_t> engine_b_list(const std::vector<std::int16_t>& numbers) {
    std::vector<std::uint8_t> out;
    for (std::int16_t n : numbers) put_le16(out, n);
    // No count is stored; -1 ends the list and so cannot be an entry.
    put_le16(out, -1);
    return out;
}

std::vector<std::uint8_t> engine_b_grid(const std::vector<std::uint8_t>& levels) {
    // A two-byte count, low byte first, precedes the levels, so their number has to fit 16 bits.
    std::vector<std::uint8_t> out(2 + levels.size());
    out[0] = static_cast<std::uint8_t>(levels.size() & 0xFF);
    out[1] = static_cast<std::uint8_t>(levels.size() >> 8);
    std::copy(levels.begin(), levels.end(), out.begin() + 2);
    return out;
}

std::vector<std::uint8_t> engine_b_matrix(int width, int height,
                                          const std::vector<std::uint32_t>& ranks) {
    // A power of two shares no bit with the number below it: 64 & 63 is 0, but 96 & 95 is 64.
    // Below 256 that makes 128 the widest matrix.
    if (width < 1 || width > 255 || height < 1 || height > 255 || (width & (width - 1)) != 0)
        throw std::invalid_argument("engine B matrix: power-of-two width below 256, height 1..255");
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(width),
                                  static_cast<std::uint8_t>(height), 2, 0};
    for (std::uint32_t r : ranks) put_le16(out, static_cast<std::int32_t>(r));
    return out;
}

std::vector<std::uint8_t> engine_a_matrix(int width, int height,
                                          const std::vector<std::uint32_t>& ranks, int lowest) {
    if (width < 1 || width > 256 || width == 255 || height < 1 || height > 256 || height == 255)
        throw std::invalid_argument("engine A matrix: 1..256 cells a side, not 255");
    // A side of 256 does not fit a byte and is stored as 255, which is why a real 255 is refused
    // above.
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(width == 256 ? 255 : width),
                                  static_cast<std::uint8_t>(height == 256 ? 255 : height)};
    const auto cells = static_cast<std::uint64_t>(ranks.size());
    const auto span = static_cast<std::uint64_t>(256 - lowest);
    // Spreads ranks 0 to cells - 1 over lowest to 255. With 4096 cells and lowest 1, rank 4095
    // gives 1 + 4095 * 255 / 4096 = 255. The product is 64-bit, so it cannot overflow.
    for (std::uint32_t r : ranks) out.push_back(static_cast<std::uint8_t>(lowest + r * span / cells));
    return out;
}

int measured_variant(const CurveKey& key) { return key.tableVariant == kDitheredTables ? 1 : 0; }

std::vector<CurveKey> builtin_table_keys() {
    std::vector<CurveKey> keys;
    for (int kind = 1; kind <= 3; ++kind)
        for (const Resolution& r : kBuiltinResolutions)
            for (bool mono : {false, true}) keys.push_back({kind, mono, r.x, r.y});
    // Dithered keys are colour only: lut_number gives dithered monochrome the standard number, so
    // a further key would replace that table in the map.
    for (const Resolution& r : kBuiltinResolutions) keys.push_back({3, false, r.x, r.y, kDitheredTables});
    return keys;
}

bool fades_dropped_inks(const CurveKey& key) { return key.kind == 1 && !key.mono; }

bool renders_for_engine(const CurveKey& key) { return !key.mono && key.kind != 2; }

bool rendering_solves_missed(const CurveKey& key) { return key.kind != 2; }

bool rendering_black_may_rise(const CurveKey& key) { return key.kind == 1; }


int builtin_grid(const CurveKey& key) {
    return key.mono || key.kind == 2 ? 17 : 32;
}

std::vector<std::uint8_t> builtin_lut(const std::string& cmykProfile, const CurveKey& key,
                                      const InkCurves* curves, int gridSize) {
    IccLutOptions o;
    o.outputProfile = cmykProfile;
    // A size of zero or less selects the default for the key.
    o.gridSize = gridSize > 0 ? gridSize : builtin_grid(key);
    o.monochrome = key.mono;
    // Engine A prints ink levels linearly; engine B's model compensation
    // stands in where nothing was measured.
    o.compensate = key.kind != 2;
    o.fadeDroppedInks = fades_dropped_inks(key);
    if (curves) {
        o.curves = *curves;
        if (!key.mono) o.engineBlack = curves->black;
    }
    o.solveMissed = rendering_solves_missed(key);
    o.blackMayRise = rendering_black_may_rise(key);
    LutResource lut = make_icc_lut(o);
    if (!key.mono) {
        // A little more saturation and less overprint of a dominant ink for
        // the "vivid" class, where the corrections are on.
        lut.saturationBoost = 10;
        lut.dominantReduction = {10, 10, 10};
    }
    return encode_lut(lut);
}

ResourceMap build_resource_set(const std::string& cmykProfile, const CurveSet& curves) {
    ResourceMap set;
    set[0] = bytes_of(builtin_index_text());
    // The tables on a few threads: rendering for the engines' blacks solves
    // thousands of dark colours a table, most of the build's wait for them.
    const std::vector<CurveKey> keys = builtin_table_keys();
    // Both vectors get their full size up front, so each thread writes only the elements of the
    // indexes it drew and needs no lock.
    std::vector<std::vector<std::uint8_t>> luts(keys.size());
    std::vector<std::exception_ptr> failed(keys.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < keys.size();) {
            // An exception leaving a thread's function would end the program, so it is kept in the
            // slot of its key and the thread goes on to the next table.
            try {
                const auto found = curves.find(keys[i]);
                luts[i] = builtin_lut(cmykProfile, keys[i], found == curves.end() ? nullptr : &found->second);
            } catch (...) {
                failed[i] = std::current_exception();
            }
        }
    };
    // hardware_concurrency may return 0 when the count is unknown; the clamp turns that into 1.
    // The calling thread works too, so a limit of 4 starts three more.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Checked after all joins, because destroying a running thread object ends the program.
        // Going in key order reports the same failure however the threads were scheduled.
        if (failed[i]) std::rethrow_exception(failed[i]);
        set[lut_number(keys[i])] = std::move(luts[i]);
    }

    set[300] = bytes_of(engine_a_header_text());
    set[310] = engine_a_matrix(64, 64, void_and_cluster(64, 64, 1.0, 310), 1);
    set[311] = engine_a_matrix(64, 64, void_and_cluster(64, 64, 1.0, 311), 1);
    // At a two-to-one resolution 128 columns span the same length as 64 rows, so the tile stays
    // square on paper.
    set[312] = engine_a_matrix(128, 64, void_and_cluster(128, 64, 0.5, 312), 1);
    set[313] = engine_a_matrix(64, 64, void_and_cluster(64, 64, 1.0, 313), 0);

    // The list names the three engine B entries below, so they have to keep these numbers.
    set[500] = engine_b_list({501, 510, 511});
    set[501] = engine_b_grid(grid_levels(32));
    set[510] = engine_b_matrix(64, 64, void_and_cluster(64, 64, 1.0, 510));
    set[511] = engine_b_matrix(128, 64, void_and_cluster(128, 64, 0.5, 511));
    return set;
}

}  // namespace kavrin::tool
