/*
 * Builds the whole set of numbered resources: the text index, the lookup tables, and the halftone
 * headers, lists and matrices of both engines. builtin_table_keys says which tables exist, and
 * small predicates on a key choose how each is rendered. builtin_lut turns those choices into
 * options and encodes the result, and build_resource_set runs it on several threads before adding
 * the halftone resources. The resources refer to each other by number, so a number changed in one
 * place must change in the index, header and list texts as well.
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

namespace kavrin::driver {

// A table set without tables of its own falls back to the standard ones, so several variants may
// give the same number. It throws only when the standard set has none either.
std::int32_t lut_number(int kind, const Resolution& r, bool mono, int tableVariant) {
    auto n = builtin_table(kind, r, mono, tableVariant);
    if (!n) n = builtin_table(kind, r, mono, kStandardTables);
    if (!n)
        throw std::invalid_argument("no built-in table for kind " + std::to_string(kind) + " at " +
                                    resolution_name(r));
    return *n;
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
    const char* classes[] = {"plain", "vivid"};
    for (const HalftoneKind& k : halftone_kinds())
        for (const TableSet& t : k.tables)
            for (const SetupResolution& sr : k.resolutions)
                for (const char* cls : classes)
                    for (int table : {kColourTable, kBlackTable}) {
                        const Resolution& r = sr.dpi;
                        const int lut = lut_number(k.kind, r, table == kBlackTable, t.tableVariant);
                        int halftone = 500;
                        // Engine A's halftones run from 301 to 304, matching the rows of
                        // engine_a_header_text: 1440 x 720 with variant 1 gives 301 + 1 + 2 = 304.
                        // Other kinds share 500, the list built for engine B.
                        if (k.engine->engine == Engine::A)
                            halftone = 301 + (r.x == 2 * r.y ? 1 : 0) + 2 * t.tableVariant;
                        s << lut << '\t' << halftone << '\t' << k.indexName << '\t'
                          << kTableVariantNames[t.tableVariant] << '\t' << r.x << '\t' << r.y << '\t'
                          << cls << '\t' << table << "\t; " << (table == kColourTable ? "colour" : "monochrome")
                          << "\r\n";
                    }
    s << "/end\r\n";
    // The blank goes before each name except kind 0's, so that kind has to come first in the list
    // for the names to stay apart.
    for (const HalftoneKind& k : halftone_kinds()) s << (k.kind ? " " : "") << k.indexName;
    s << "\r\n";
    for (std::size_t v = 0; v < std::size(kTableVariantNames); ++v) s << (v ? " " : "") << kTableVariantNames[v];
    s << "\r\n";
    s << "plain class1 class2 class3 vivid\r\n";
    return s.str();
}

// The numbers 310 to 313 are the matrices stored by build_resource_set. Rows 302 and 304 name 312,
// the wide matrix, for resolutions twice as fine across as down.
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
// Keeps the low 16 bits, low byte first, so -1 becomes FF FF.
void put_le16(std::vector<std::uint8_t>& out, std::int32_t v) {
    const auto u = static_cast<std::uint16_t>(v);
    out.push_back(static_cast<std::uint8_t>(u & 0xFF));
    out.push_back(static_cast<std::uint8_t>(u >> 8));
}
// Text resources end in a zero byte, which a std::string copied by its iterators would leave out.
std::vector<std::uint8_t> bytes_of(const std::string& text) {
    std::vector<std::uint8_t> out(text.begin(), text.end());
    out.push_back(0);
    return out;
}
}  // namespace

// The list has no count and ends at -1: 501, 510, 511 become F5 01, FE 01, FF 01, FF FF.
std::vector<std::uint8_t> engine_b_list(const std::vector<std::int16_t>& numbers) {
    std::vector<std::uint8_t> out;
    for (std::int16_t n : numbers) put_le16(out, n);
    put_le16(out, -1);
    return out;
}

// The level count goes first in two bytes, low byte first: 32 levels start with 20 00.
std::vector<std::uint8_t> engine_b_grid(const std::vector<std::uint8_t>& levels) {
    std::vector<std::uint8_t> out(2 + levels.size());
    out[0] = static_cast<std::uint8_t>(levels.size() & 0xFF);
    out[1] = static_cast<std::uint8_t>(levels.size() >> 8);
    std::copy(levels.begin(), levels.end(), out.begin() + 2);
    return out;
}

std::vector<std::uint8_t> engine_b_matrix(int width, int height,
                                          const std::vector<std::uint32_t>& ranks) {
    // A power of two shares no bit with the number below it: 64 & 63 is 0, while 96 & 95 is 64.
    // Each side is stored in one byte, which rules out 256.
    if (width < 1 || width > 255 || height < 1 || height > 255 || (width & (width - 1)) != 0)
        throw std::invalid_argument("engine B matrix: power-of-two width below 256, height 1..255");
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(width),
                                  static_cast<std::uint8_t>(height), 2, 0};
    for (std::uint32_t r : ranks) put_le16(out, static_cast<std::int32_t>(r));
    return out;
}

std::vector<std::uint8_t> engine_a_matrix(int width, int height,
                                          const std::vector<std::uint32_t>& ranks, int lowest) {
    // A side of 256 does not fit a byte and is stored as 255, so a true 255 would be mistaken for
    // it and is refused.
    if (width < 1 || width > 256 || width == 255 || height < 1 || height > 256 || height == 255)
        throw std::invalid_argument("engine A matrix: 1..256 cells a side, not 255");
    std::vector<std::uint8_t> out{static_cast<std::uint8_t>(width == 256 ? 255 : width),
                                  static_cast<std::uint8_t>(height == 256 ? 255 : height)};
    // Spreads ranks 0 .. cells - 1 evenly over lowest .. 255. With 4096 cells and lowest 1, rank 0
    // gives 1 and rank 4095 gives 1 + 4095 * 255 / 4096 = 255; the division rounds down, so the
    // byte does not overflow.
    const auto cells = static_cast<std::uint64_t>(ranks.size());
    const auto span = static_cast<std::uint64_t>(256 - lowest);
    for (std::uint32_t r : ranks) out.push_back(static_cast<std::uint8_t>(lowest + r * span / cells));
    return out;
}

// Maps a key's table variant to the halftone variant paired with it in the kind's table sets; an
// unknown kind or variant gives 0.
int measured_variant(const CurveKey& key) {
    const HalftoneKind* k = find_kind(key.kind);
    if (k)
        for (const TableSet& t : k->tables)
            if (t.tableVariant == key.tableVariant) return t.halftoneVariant;
    return 0;
}

std::vector<CurveKey> builtin_table_keys() {
    // each kind's standard tables, then the other table sets' own (those
    // that share the standard numbers have no tables of their own)
    std::vector<CurveKey> keys;
    for (const HalftoneKind& k : halftone_kinds())
        if (!k.tables.empty())
            for (const SetupResolution& r : k.resolutions)
                for (bool mono : {false, true}) keys.push_back({k.kind, mono, r.dpi.x, r.dpi.y});
    for (const HalftoneKind& k : halftone_kinds())
        for (const TableSet& t : k.tables) {
            // The first loop has already listed the standard sets, so taking them again would
            // render them twice.
            if (t.tableVariant == kStandardTables) continue;
            for (bool mono : {false, true}) {
                if (!has_own_tables(k.kind, t.tableVariant, mono)) continue;
                for (const SetupResolution& r : k.resolutions)
                    keys.push_back({k.kind, mono, r.dpi.x, r.dpi.y, t.tableVariant});
            }
        }
    return keys;
}

bool fades_dropped_inks(const CurveKey& key) { return key.kind == 1 && !key.mono; }

bool renders_for_engine(const CurveKey& key) { return !key.mono && key.kind != 2; }

bool rendering_solves_missed(const CurveKey& key) { return key.kind != 2; }

bool rendering_black_may_rise(const CurveKey& key) { return key.kind == 1; }

bool renders_through_model(const CurveKey& key) {
    return !key.mono && (key.kind == 2 || key.kind == 3 ||
                         (key.kind == 1 && key.xResolution == 1440 && key.yResolution == 720));
}

double model_grey_toe(const CurveKey& key) { return key.kind == 1 ? 0.5 : 0.4; }

double model_colour_toe(const CurveKey& key) { return key.kind == 1 ? 0.25 : 0.3; }

// Overrides for kind 2 only. It has to run after the general toes are set, because it replaces the
// shadow toe with 0.
void model_rendering_options(const CurveKey& key, IccLutOptions& o) {
    if (key.kind != 2) return;
    o.modelColoursFrom = 36;
    o.modelBlendWidth = 8;
    o.shadowToe = 0;
    o.modelGreys = false;
    o.guardInterpolation = true;
}

bool has_engine_grid(const CurveKey& key) { return renders_through_model(key) || !key.mono; }

bool balance_skips_fallen_greys(const CurveKey& key) { return key.kind != 3; }

bool field_passes_curve_top(const CurveKey& key) { return key.kind == 1; }


// 32 is the largest grid encode_lut accepts; at four channels a row takes 128 bytes, within its
// 192.
int builtin_grid(const CurveKey& key) {
    return key.mono || engine_of(key.kind) == Engine::A ? 17 : 32;
}

// curves and model may be null. Without curves the model is ignored even if one is given, and a
// gridSize of 0 or less takes the key's usual size.
std::vector<std::uint8_t> builtin_lut(const std::string& cmykProfile, const CurveKey& key,
                                      const InkCurves* curves, int gridSize, const EngineModel* model) {
    IccLutOptions o;
    o.outputProfile = cmykProfile;
    o.gridSize = gridSize > 0 ? gridSize : builtin_grid(key);
    o.monochrome = key.mono;
    // Engine A prints ink levels linearly; engine B's model compensation
    // stands in where nothing was measured.
    o.compensate = engine_of(key.kind) != Engine::A;
    o.fadeDroppedInks = fades_dropped_inks(key);
    if (curves) {
        o.curves = *curves;
        // Only colour tables take the engine's measured black; monochrome ones take just the
        // curves.
        if (!key.mono) o.engineBlack = curves->black;
    }
    o.solveMissed = rendering_solves_missed(key);
    o.blackMayRise = rendering_black_may_rise(key);
    if (curves && renders_through_model(key) && model) {
        o.model = model;
        o.greyToe = model_grey_toe(key);
        o.shadowToe = model_colour_toe(key);
        // Comes last so that its values win: kind 2 is first given a shadow toe of 0.3 and ends
        // with 0.
        model_rendering_options(key, o);
    }
    LutResource lut = make_icc_lut(o);
    if (!key.mono) {
        // A little more saturation and less overprint of a dominant ink for
        // the "vivid" class, where the corrections are on.
        lut.saturationBoost = 10;
        lut.dominantReduction = {10, 10, 10};
    }
    return encode_lut(lut);
}

ResourceMap build_resource_set(const std::string& cmykProfile, const CurveSet& curves, const EngineModelSet& models) {
    ResourceMap set;
    set[0] = bytes_of(builtin_index_text());
    // The tables on a few threads: rendering for the engines' blacks solves
    // thousands of dark colours a table, most of the build's wait for them.
    const std::vector<CurveKey> keys = builtin_table_keys();
    // One slot a key, sized before the threads start. The atomic counter hands each index to one
    // thread, so the slots need no lock.
    std::vector<std::vector<std::uint8_t>> luts(keys.size());
    std::vector<std::exception_ptr> failed(keys.size());
    std::atomic<std::size_t> next{0};
    auto work = [&] {
        for (std::size_t i; (i = next++) < keys.size();) {
            try {
                const auto found = curves.find(keys[i]);
                const auto model = models.find(keys[i]);
                luts[i] = builtin_lut(cmykProfile, keys[i], found == curves.end() ? nullptr : &found->second, 0,
                                      model == models.end() ? nullptr : &model->second);
            } catch (...) {
                // An exception leaving a thread's function would end the program, so it is kept
                // here and thrown again after the join.
                failed[i] = std::current_exception();
            }
        }
    };
    // hardware_concurrency may return 0 when the count is unknown; the clamp then leaves one
    // thread.
    const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread does its share too: four threads mean three in the
    // pool.
    for (unsigned t = 1; t < threads; ++t) pool.emplace_back(work);
    work();
    for (auto& t : pool) t.join();
    for (std::size_t i = 0; i < keys.size(); ++i) {
        // Looked at in key order after all threads have joined, so of several failures the one
        // reported does not depend on timing.
        if (failed[i]) std::rethrow_exception(failed[i]);
        set[lut_number(keys[i])] = std::move(luts[i]);
    }

    set[300] = bytes_of(engine_a_header_text());
    set[310] = engine_a_matrix(64, 64, void_and_cluster(64, 64, 1.0, 310), 1);
    set[311] = engine_a_matrix(64, 64, void_and_cluster(64, 64, 1.0, 311), 1);
    set[312] = engine_a_matrix(128, 64, void_and_cluster(128, 64, 0.5, 312), 1);
    // The only matrix with lowest 0, so its smallest threshold is 0 where the others start at 1.
    // Header rows 303 and 304 name it as their thinning.
    set[313] = engine_a_matrix(64, 64, void_and_cluster(64, 64, 1.0, 313), 0);

    // Names the three engine B resources stored just below; the index sends the kinds that are not
    // engine A's here.
    set[500] = engine_b_list({501, 510, 511});
    set[501] = engine_b_grid(grid_levels(32));
    set[510] = engine_b_matrix(64, 64, void_and_cluster(64, 64, 1.0, 510));
    set[511] = engine_b_matrix(128, 64, void_and_cluster(128, 64, 0.5, 511));
    return set;
}

}  // namespace kavrin::driver
