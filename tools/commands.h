// The tool's commands, each returning the process exit status.  They throw
// ToolError for failures the user should see.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "image_input.h"
#include "page_layout.h"
#include "print_job.h"
#include "ink_curves.h"
#include "proof.h"
#include "resource_set.h"

namespace kavrin::tool {

// The tool is a front end over the driver: its names are the tool's too.
using namespace kavrin::driver;

struct PrintCommand {
    std::vector<std::filesystem::path> inputs;
    bool chart = false;
    std::filesystem::path outDir;
    PrintSettings settings{.threads = 0};
    SizeOptions size;
    ColourOptions colour;
    InputLimits limits;
    bool tableGiven = false;   // --table given; else monochrome uses table 1
    bool tableVariantGiven = false;  // --table-variant given; else default_table_variant
    std::optional<std::filesystem::path> resources;
    double scale = 1.0;        // simulated print size relative to the input
    bool tiff = false;         // one separated CMYK TIFF instead of plane PNGs
    int jobs = 1;
    bool quiet = false;
    bool dryRun = false;       // say what would be printed, print nothing
};
int run_print(PrintCommand cmd);

struct SeparateCommand {
    std::filesystem::path input, output;
    PrintSettings settings;    // the colour keys and adjustments; no halftoning
    std::optional<double> ppi; // resolution written; default the file's own
    ColourOptions colour;
    InputLimits limits;
    std::optional<std::filesystem::path> profile;  // embedded; default the built-in tables' one
    bool tableGiven = false, tableVariantGiven = false;
    std::optional<std::filesystem::path> resources;
};
int run_separate(SeparateCommand cmd);

struct AdjustCommand {
    std::filesystem::path input, output;
    ColorSettings color{};
    ColourOptions colour;
    InputLimits limits;
    int sharpen = 0;
};
int run_adjust(const AdjustCommand& cmd);

struct MakeLutCommand {
    std::string profile, input;
    int grid = 17;
    std::filesystem::path output;
    bool check = false;
    bool mono = false;
    bool relative = false;
    bool compensate = true;   // store levels engine B prints at the profile's coverage
    int tone = 250;           // toneParams[0]
    bool fadeFaces = false;   // IccLutOptions::fadeDroppedInks: a table for kind 1
    int samples = 4096;
};
struct LutCheck {
    double largest = 0, mean = 0;
    int colours = 0;
};
// Largest and mean difference, in ink units 0..255, between LittleCMS's
// transform and the library's translation through a resource.
LutCheck check_lut(const std::vector<std::uint8_t>& resource, const MakeLutCommand& how);
int run_make_lut(const MakeLutCommand& cmd);

struct ProofCommand {
    std::vector<std::filesystem::path> inputs;
    bool chart = false;
    bool darkRamp = false;
    std::filesystem::path outDir;
    PrintSettings settings;
    std::optional<double> ppi;  // --ppi; else the file's own, as print takes it, else 120
    bool tableGiven = false, tableVariantGiven = false;
    std::optional<std::filesystem::path> resources;
    ProofOptions options;   // chart is set per input
    // The measured engine grids (--engine-grids; empty: no engine gamut);
    // else the build's, skipped where the tool runs without them.
    std::optional<std::filesystem::path> engineGrids;
    std::filesystem::path builtEngineGrids;
    // --engine-bound: the printable pixels' distance to the nearest colour
    // the engine prints, the bound of the printable figures.
    bool engineBound = false;
    bool quiet = false;
};
int run_proof(ProofCommand cmd);
// Prints image (at filePpi if given, else settings.ppi) and measures the
// simulated print at the image's size.
ProofReport proof_of(const RgbImage& image, const PrintSettings& settings, const ResourceSource& res,
                     const ProofOptions& options, RgbImage* simulated = nullptr,
                     std::optional<std::array<double, 2>> filePpi = std::nullopt);

struct CalibrateCommand {
    int kind = 1;
    bool mono = false;
    int xResolution = 720, yResolution = 720;
    int tableVariant = 0;      // kDitheredTables: kind 3's tables for its all-dither kernel
    bool all = false;          // every kind, resolution and mode of the built-in index
    std::string profile;       // the CMYK profile the tables are made from
    int grid = 0;              // 0: the built-in table's
    int jobs = 4;
    std::filesystem::path output;
    std::optional<std::filesystem::path> measurements;  // an instrument's .ti3 of `kavrin target`
    int steps = 5;             // the target's --steps
    int fieldPasses = 4;       // rounds of the colour field
    std::optional<std::filesystem::path> lut;  // also the lookup table made with the curves
    bool quiet = false;
};
int run_calibrate(const CalibrateCommand& cmd);

struct ProfileCommand {
    CurveKey key;               // colour set-ups only
    bool all = false;           // every colour set-up of the built-in index, into a directory
    int steps = 9;              // ink levels a side of the measured grid
    std::optional<std::filesystem::path> resources;
    std::filesystem::path output;  // FILE.icc, or with --all a directory
    bool quiet = false;
};
int run_profile(const ProfileCommand& cmd);
// The file name run_profile --all gives a set-up's profile.
std::string profile_file_name(const CurveKey& key);

struct TargetCommand {
    CurveKey key;
    std::string profile;       // the CMYK profile the tables are made from
    int steps = 5;             // cube levels a side, for a profile
    int columns = 20;          // patches a strip
    double patchInches = 0.25; // a patch's side
    std::filesystem::path outDir;
    std::optional<std::filesystem::path> ti3;  // also the simulated print's reading
    bool quiet = false;
};
int run_target(const TargetCommand& cmd);

// The curves the built-in tables were made with.
InkCurves builtin_curves(const CurveKey& key);
// Throws ToolError(kExitUsage) for a set-up the built-in index lacks.
void check_setup(const CurveKey& key);

int run_dump_resources(const std::filesystem::path& dir);
int run_write_chart(const std::filesystem::path& output);


}  // namespace kavrin::tool
