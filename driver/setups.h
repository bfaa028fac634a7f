// The set-ups the driver supports, declared once: each halftone kind, the
// engine that runs it, the names each front end shows it by, the
// resolutions it prints at, and the lookup tables of the built-in set it
// prints with.  The tool's options, the filter's page settings and option
// parsing, the Printer Application's attributes, the PPD (made from this at
// build time) and the resource generator read it from here; adding a kind or
// a resolution is a change to this table and to the engine only.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace kavrin::driver {

struct Resolution {
    int x, y;
};

inline constexpr bool operator==(const Resolution& a, const Resolution& b) {
    return a.x == b.x && a.y == b.y;
}

enum class Engine { A, B };

// What an engine does with lines, for the page printer's layout and threads.
struct EngineTraits {
    Engine engine;
    const char* name;
    // inputRatio n > 0 makes n + 1 dots of a pixel, n < 0 a dot of two
    // pixels: lines are cut into whole groups of dots (the dot unit).
    bool repeatsPixels;
    // Whose two-pixels-a-dot (inputRatio -1) lines carry two samples a dot:
    // the colour kernels (true) or the grey ones (false).
    bool pairedColourSamples;
};

// Whether a job's kernel runs error from each line into the next: then a
// threaded page keeps one halftone object (engine B's wavefront); the other
// kernels (engine A, kind 0, kind 3's all-dither variants, monochrome dither)
// take an object a thread on stripes of lines.
bool carries_error_lines(std::int32_t kind, std::int32_t variant, bool mono);

// The built-in index's table variants (ColorSettings.tableVariant), by
// position in its list of variant names.
inline constexpr const char* kTableVariantNames[] = {"standard", "inklimit", "dithered"};
inline constexpr std::int32_t kStandardTables = 0;
inline constexpr std::int32_t kInkLimitTables = 1;  // kind 2: ink-limited screening
inline constexpr std::int32_t kDitheredTables = 2;  // kind 3 colour: the all-dither kernel's

// ColorSettings.tableNumber: the index's table column.
inline constexpr std::int32_t kColourTable = 0;
inline constexpr std::int32_t kBlackTable = 1;  // monochrome jobs

// A resolution a kind prints at, and where its tables sit among a table
// set's numbers (two a slot: colour, then black-only).
struct SetupResolution {
    Resolution dpi;
    int tableSlot;
};

// A set of the built-in set's lookup tables: the index entries of one
// index kind and table variant.  Colour table of a resolution:
// firstTable + 2 * slot; black-only: blackFirstTable + 2 * slot + 1.
struct TableSet {
    std::int32_t tableVariant;
    std::int32_t firstTable;
    std::int32_t blackFirstTable;  // a set whose monochrome jobs share another's black tables
    int halftoneVariant;           // the HalftoneParams.variant its tables are measured through
};

struct HalftoneKind {
    int kind;              // HalftoneParams.kind
    const EngineTraits* engine;
    const char* indexName; // the kind's name in the resource index
    // Kind 0 has no entries of its own: the colour object looks up kind 3's
    // at colour class key 4.
    int indexKind;
    const char* summary;   // the tool's help: "2 screening (fast, even tints)"
    const char* ppdChoice; // the PPD's KavrinHalftone choice
    const char* ppdText;   // ... and its label
    const char* ippKeyword;// the Printer Application's kavrin-halftone value
    const char* ippText;   // ... and its label in the web interface
    std::span<const SetupResolution> resolutions;
    std::span<const TableSet> tables;  // empty: indexKind's
    bool grey;             // monochrome jobs (one black plane)
};

// An IPP print-quality and the set-up it stands for.
struct QualityPreset {
    int ippQuality;  // 3 draft, 4 normal, 5 high
    const char* name;
    int kind;
    Resolution dpi;
};

std::span<const HalftoneKind> halftone_kinds();
std::span<const QualityPreset> quality_presets();

inline constexpr int kDefaultKind = 1;
inline constexpr Resolution kDefaultResolution{720, 720};

// The kind of a number, a PPD choice or an IPP keyword; null if none.
const HalftoneKind* find_kind(int kind);
const HalftoneKind* kind_by_ppd_choice(std::string_view choice);
const HalftoneKind* kind_by_ipp_keyword(std::string_view keyword);
const QualityPreset& quality_preset(int ippQuality);  // the normal one when unknown

// Every resolution some kind prints at, in the table's order, each once.
std::span<const Resolution> all_resolutions();
bool prints_at(const HalftoneKind& k, const Resolution& r);
bool any_kind_prints_at(const Resolution& r);

// "360x360, 720x720, 720x360, 1440x720": the resolutions for messages and help.
std::string resolution_list(std::span<const Resolution> list);
std::string resolution_list(const HalftoneKind& k);
std::string resolution_name(const Resolution& r);  // "720x360"

// The file name of the soft-proof ICC profile of a colour set-up
// ("kavrin-kind1-1440x720.icc"; "-dithered" for kind 3's dithered tables),
// as `kavrin profile --all` writes them and the PPD and the Printer
// Application name them.
std::string soft_proof_profile_name(std::int32_t kind, const Resolution& r, std::int32_t tableVariant);
// "0 eight-colour dither, 1 error diffusion, ...".
std::string kind_summaries();
// "Draft, ErrorDiffusion, ...": the PPD's choices for messages.
std::string ppd_choice_list();

// The table variant a job prints with when its user asks for none.  Kind 3's
// all-dither kernel (every variant but 0 and 2) places magenta and yellow
// from the same end of one matrix, so they stack: a table balanced for the
// kernel that diffuses magenta prints its greys blue-purple.  Kind 0 and
// monochrome jobs run other kernels whatever the variant.
std::int32_t default_table_variant(std::int32_t kind, std::int32_t variant, bool mono);

// The number of the built-in lookup table a set-up prints with; none when
// the table has no such set-up.
std::optional<std::int32_t> builtin_table(int kind, const Resolution& r, bool mono,
                                          std::int32_t tableVariant = kStandardTables);

// The engine of a kind (engine B for a kind the table does not have).
Engine engine_of(int kind);
// Whether the kind has tables of its own in the built-in set (kind 0 borrows kind 3's).
bool has_own_tables(int kind);
// Whether its table variant has tables of its own for the mode: the
// standard one always; another only where its numbers are not the
// standard set's (kind 2's ink-limited entries and kind 3's dithered
// monochrome ones name the standard tables).
bool has_own_tables(int kind, std::int32_t tableVariant, bool mono);
// "1, 2, 3": the kinds with tables of their own, for messages.
std::string own_table_kinds();

// The page printer's layout of a line, from the engine's traits.
std::uint32_t dot_unit(int kind, int inputRatio);
std::uint32_t samples_per_dot(int kind, bool mono, int inputRatio);

}  // namespace kavrin::driver
