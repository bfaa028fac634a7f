/*
 * Holds the constant tables of halftone kinds, resolutions, table sets and quality presets, and
 * answers questions about them by linear search. Most lookups go from a kind number through
 * find_kind to its row, then to that row's resolutions, table sets or engine traits. Unknown kinds
 * yield null, an empty optional or a neutral default rather than an exception. The pointers and
 * spans returned refer to static data, so callers may keep them.
 */
#include "setups.h"

#include <algorithm>
#include <vector>

namespace kavrin::driver {
namespace {

constexpr EngineTraits kEngineA{Engine::A, "engine A", true, true};
constexpr EngineTraits kEngineB{Engine::B, "engine B", false, false};

// 720x720 holds the first slot: tables 100 and 101 stay kind 1's colour and
// black-only tables there.
constexpr SetupResolution kResolutions[] = {
    {{360, 360}, 1}, {{720, 720}, 0}, {{720, 360}, 2}, {{1440, 720}, 3}};

constexpr TableSet kDiffusionTables[] = {{kStandardTables, 100, 100, 0}};
// Both variants carry the same numbers, so builtin_table resolves the ink-limited one to the
// standard tables, and has_own_tables reports it as not its own.
constexpr TableSet kScreenTables[] = {{kStandardTables, 120, 120, 0}, {kInkLimitTables, 120, 120, 0}};
// The dithered colour tables are measured through the all-dither kernel
// (variant 1); its monochrome jobs run one kernel whatever the variant, so
// they keep the standard black tables.
constexpr TableSet kDitherTables[] = {{kStandardTables, 140, 140, 0}, {kDitheredTables, 160, 140, 1}};

// Rows are found by their kind field, not by position, but their order sets the order of the lists
// built for messages and of all_resolutions. Kind 0 leaves its tables empty and reaches kind 3's
// through indexKind.
constexpr HalftoneKind kKinds[] = {
    {0, &kEngineB, "dither8", 3, "0 draft (eight colours: posterizes photographs)", "Draft", "Draft (eight colours)", "draft",
     "Draft (eight-colour)", kResolutions, {}, true},
    {1, &kEngineB, "diffusion", 1, "1 error diffusion (photographs)", "ErrorDiffusion", "Error diffusion",
     "error-diffusion", "Error diffusion", kResolutions, kDiffusionTables, true},
    {2, &kEngineA, "screen", 2, "2 screening (fast, even tints)", "Screening", "Screening", "screening",
     "Screening", kResolutions, kScreenTables, true},
    {3, &kEngineB, "dither", 3, "3 dither", "Dither", "Dither", "dither", "Dither",
     kResolutions, kDitherTables, true},
};

// The normal preset has to stay second, as quality_preset falls back to index 1.
constexpr QualityPreset kQualities[] = {
    {3, "draft", 0, {360, 360}},
    {4, "normal", kDefaultKind, kDefaultResolution},
    {5, "high", 1, {1440, 720}},
};

// Finds the set of a table variant, following indexKind once when the kind has no tables. Kind 0
// asked for the dithered variant therefore gets kind 3's set that starts at 160. Null means that
// the owner lacks the variant.
const TableSet* table_set(const HalftoneKind& k, std::int32_t tableVariant) {
    const HalftoneKind* owner = k.tables.empty() ? find_kind(k.indexKind) : &k;
    if (!owner) return nullptr;
    for (const TableSet& t : owner->tables)
        if (t.tableVariant == tableVariant) return &t;
    return nullptr;
}

}  // namespace

std::span<const HalftoneKind> halftone_kinds() { return kKinds; }
std::span<const QualityPreset> quality_presets() { return kQualities; }

const HalftoneKind* find_kind(int kind) {
    for (const HalftoneKind& k : kKinds)
        if (k.kind == kind) return &k;
    return nullptr;
}

// The match is exact and case-sensitive: "draft" does not find the choice "Draft".
const HalftoneKind* kind_by_ppd_choice(std::string_view choice) {
    for (const HalftoneKind& k : kKinds)
        if (choice == k.ppdChoice) return &k;
    return nullptr;
}

const HalftoneKind* kind_by_ipp_keyword(std::string_view keyword) {
    for (const HalftoneKind& k : kKinds)
        if (keyword == k.ippKeyword) return &k;
    return nullptr;
}

const QualityPreset& quality_preset(int ippQuality) {
    for (const QualityPreset& q : kQualities)
        if (q.ippQuality == ippQuality) return q;
    return kQualities[1];
}

std::span<const Resolution> all_resolutions() {
    // Built once, on the first call, and kept static because the returned span points into it.
    static const std::vector<Resolution> list = [] {
        std::vector<Resolution> out;
        for (const HalftoneKind& k : kKinds)
            for (const SetupResolution& r : k.resolutions)
                if (std::find(out.begin(), out.end(), r.dpi) == out.end()) out.push_back(r.dpi);
        return out;
    }();
    return list;
}

bool prints_at(const HalftoneKind& k, const Resolution& r) {
    return std::any_of(k.resolutions.begin(), k.resolutions.end(),
                       [&](const SetupResolution& s) { return s.dpi == r; });
}

bool any_kind_prints_at(const Resolution& r) {
    const auto list = all_resolutions();
    return std::find(list.begin(), list.end(), r) != list.end();
}

std::string resolution_name(const Resolution& r) { return std::to_string(r.x) + "x" + std::to_string(r.y); }

std::string resolution_list(std::span<const Resolution> list) {
    std::string out;
    for (const Resolution& r : list) out += (out.empty() ? "" : ", ") + resolution_name(r);
    return out;
}

std::string resolution_list(const HalftoneKind& k) {
    std::vector<Resolution> list;
    for (const SetupResolution& r : k.resolutions) list.push_back(r.dpi);
    return resolution_list(list);
}

std::string kind_summaries() {
    std::string out;
    for (const HalftoneKind& k : kKinds) out += (out.empty() ? "" : ", ") + std::string(k.summary);
    return out;
}

std::string ppd_choice_list() {
    std::string out;
    for (const HalftoneKind& k : kKinds) out += (out.empty() ? "" : ", ") + std::string(k.ppdChoice);
    return out;
}

// Picks the dithered tables only for a colour job whose kind lists them itself: kind 3 with
// variant 1 gets them, while kind 1 with variant 1 falls through to the standard ones. The search
// uses k->tables rather than table_set, which would let kind 0 pick up kind 3's dithered set.
std::int32_t default_table_variant(std::int32_t kind, std::int32_t variant, bool mono) {
    // only the kind's own dithered tables; kind 0 borrows kind 3's standard ones
    const HalftoneKind* k = find_kind(kind);
    if (!k || mono || variant == 0 || variant == 2) return kStandardTables;
    for (const TableSet& t : k->tables)
        if (t.tableVariant == kDitheredTables) return kDitheredTables;
    return kStandardTables;
}

std::optional<std::int32_t> builtin_table(int kind, const Resolution& r, bool mono,
                                          std::int32_t tableVariant) {
    const HalftoneKind* k = find_kind(kind);
    if (!k) return std::nullopt;
    const TableSet* t = table_set(*k, tableVariant);
    if (!t) return std::nullopt;
    // Each slot takes two numbers, colour then black. Kind 1 at 1440x720 has slot 3, so colour
    // gives 100 + 6 = 106 and black 100 + 6 + 1 = 107. Dithered kind 3 at 720x360, slot 2, gives
    // 164 for colour but 145 for black, from the shared black tables.
    for (const SetupResolution& s : k->resolutions)
        if (s.dpi == r) return mono ? t->blackFirstTable + 2 * s.tableSlot + 1 : t->firstTable + 2 * s.tableSlot;
    return std::nullopt;
}

Engine engine_of(int kind) {
    const HalftoneKind* k = find_kind(kind);
    return k ? k->engine->engine : Engine::B;
}

bool has_own_tables(int kind) {
    const HalftoneKind* k = find_kind(kind);
    return k && !k->tables.empty();
}

bool has_own_tables(int kind, std::int32_t tableVariant, bool mono) {
    const HalftoneKind* k = find_kind(kind);
    if (!k || k->tables.empty()) return false;
    // The standard set must be listed first in each kind's tables, since the other variants are
    // compared with entry 0. For dithered kind 3, colour differs (160 against 140) and counts as
    // its own; monochrome matches (140 in both) and does not.
    const TableSet& standard = k->tables[0];
    for (const TableSet& t : k->tables)
        if (t.tableVariant == tableVariant)
            return &t == &standard ||
                   (mono ? t.blackFirstTable != standard.blackFirstTable : t.firstTable != standard.firstTable);
    return false;
}

std::string own_table_kinds() {
    std::string out;
    for (const HalftoneKind& k : kKinds)
        if (!k.tables.empty()) out += (out.empty() ? "" : ", ") + std::to_string(k.kind);
    return out;
}

std::uint32_t dot_unit(int kind, int inputRatio) {
    const HalftoneKind* k = find_kind(kind);
    if (!k || !k->engine->repeatsPixels || inputRatio == 0) return 1;
    // On engine A a ratio of 2 gives groups of 3 dots, and any negative ratio gives groups of 2.
    // Engine B and ratio 0 have returned 1 above.
    return inputRatio > 0 ? static_cast<std::uint32_t>(inputRatio) + 1 : 2;
}

std::uint32_t samples_per_dot(int kind, bool mono, int inputRatio) {
    const HalftoneKind* k = find_kind(kind);
    if (!k || inputRatio >= 0) return 1;
    // The comparison works as an exclusive or: with a negative ratio, engine A has two samples a
    // dot for colour and one for monochrome, and engine B the reverse.
    return k->engine->pairedColourSamples != mono ? 2 : 1;
}

// Kind 1 carries error whatever its variant or mode, whereas kind 3 does so only for colour with
// variant 0 or 2, the same two variants for which default_table_variant keeps the standard tables.
bool carries_error_lines(std::int32_t kind, std::int32_t variant, bool mono) {
    if (kind == 1) return true;
    if (kind == 3) return !mono && (variant == 0 || variant == 2);
    return false;
}

// Only the dithered variant marks the name, so the standard and ink-limited variants of one kind
// and resolution share a file name.
std::string soft_proof_profile_name(std::int32_t kind, const Resolution& r, std::int32_t tableVariant) {
    return "kavrin-kind" + std::to_string(kind) + "-" + resolution_name(r) +
           (tableVariant == kDitheredTables ? "-dithered" : "") + ".icc";
}

}  // namespace kavrin::driver
