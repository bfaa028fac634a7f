// kavrin proof: print, simulate, and measure the simulated print against the
// input in CIELAB.
#include <filesystem>
#include <iomanip>
#include <optional>
#include <iostream>
#include <sstream>

#include "builtin_resources.h"
#include "chart.h"
#include "engine_gamut.h"
#include "engine_grids_file.h"
#include "icc_lut.h"
#include "job_defaults.h"
#include "commands.h"
#include "image_io.h"
#include "proof.h"
#include "simulate.h"
#include "driver_error.h"

namespace kavrin::tool {

// Prints the image, turns the dots back into a picture of the image's size and measures that
// against the input. The picture is moved to the caller only after the report has been made from
// it; a null simulated drops it.
ProofReport proof_of(const RgbImage& image, const PrintSettings& settings, const ResourceSource& res,
                     const ProofOptions& options, RgbImage* simulated,
                     std::optional<std::array<double, 2>> filePpi) {
    const PrintResult print = print_image(image, settings, res, {}, filePpi);
    // Each input pixel needs at least one dot both ways to be simulated from. At 720 dpi an image
    // at 120 ppi gets about 6 dots a pixel, while one at 1440 ppi would get half a dot and is
    // refused.
    if (print.width < image.width || print.height < image.height)
        throw ToolError("the dot grid is coarser than the image; lower --ppi");
    RgbImage sim = simulate_print(print, image.width, image.height);
    ProofReport report = make_proof(image, sim, options);
    if (simulated) *simulated = std::move(sim);
    return report;
}

namespace {

// The set-up's engine gamut from its committed grid, where one was measured.
struct EngineGamutSource {
    EngineModelSet grids;
    // Stays empty for monochrome, without a grid file, or when the set-up has no grid or no ink
    // curve. run_proof then leaves the engine measurements out instead of failing.
    std::optional<EngineGamut> gamut;
};

void find_engine_gamut(const ProofCommand& cmd, EngineGamutSource& out) {
    std::error_code absent;
    const std::filesystem::path path = cmd.engineGrids.value_or(cmd.builtEngineGrids);
    if (path.empty() || cmd.settings.mono) return;
    // A missing default file just means no gamut, but a path given by the user goes on to the
    // reader, so that a mistake in it is reported. The error_code form of exists keeps a failed
    // lookup from throwing.
    if (!cmd.engineGrids && !std::filesystem::exists(path, absent)) return;
    try {
        out.grids = parse_engine_models(read_engine_grids(path.string()));
    } catch (const std::runtime_error& e) {
        throw ToolError(e.what());
    }
    // The false stands for mono, since monochrome settings have already returned. The other fields
    // must match the set-up exactly, as the key is looked up in both the grids and the curves.
    const CurveKey key{cmd.settings.kind, false, cmd.settings.xResolution, cmd.settings.yResolution,
                       cmd.settings.color.tableVariant};
    const auto grid = out.grids.find(key);
    const CurveSet curves = parse_curves(kBuiltinInkCurves);
    const auto curve = curves.find(key);
    if (grid == out.grids.end() || curve == curves.end()) return;
    // Scales the ink limit from percent to 8-bit ink units: 100 becomes 255 and 200 becomes 510.
    out.gamut = make_engine_gamut(grid->second, curve->second, IccLutOptions{}.inkLimit * 255 / 100);
}

}  // namespace

// Works through the built-in pictures first and then the input files, writing a picture and a JSON
// report for each, plus a grey plot where there are grey steps. An exception ends the whole run,
// and the files of earlier jobs stay in the output directory.
int run_proof(ProofCommand cmd) {
    if (cmd.inputs.empty() && !cmd.chart && !cmd.darkRamp)
        throw ToolError("proof: give one or more images, --chart or --dark-ramp", kExitUsage);
    // Comes before find_engine_gamut, which builds its key from these settings, table variant
    // included.
    default_tables(cmd.settings, cmd.tableGiven, cmd.tableVariantGiven, !cmd.resources);
    const ResourceSource res = open_resources(cmd.resources);
    ensure_dir(cmd.outDir);
    // Declared outside the loop because the callbacks below hold references to the gamut inside
    // it.
    EngineGamutSource engine;
    find_engine_gamut(cmd, engine);

    // A null pointer marks a built-in picture. The others point into cmd.inputs, which must
    // therefore not change while the jobs run. The name becomes the stem of the output files.
    std::vector<std::pair<std::string, const std::filesystem::path*>> jobs;
    if (cmd.chart) jobs.emplace_back("chart", nullptr);
    if (cmd.darkRamp) jobs.emplace_back("dark-ramp", nullptr);
    for (const auto& in : cmd.inputs) jobs.emplace_back(in.stem().string(), &in);
    for (const auto& [name, input] : jobs) {
        // A fresh copy for each job, since the flags, the callbacks and the cleared profile below
        // belong to one picture.
        ProofOptions options = cmd.options;
        if (engine.gamut)
            options.engineDistance = [&gamut = *engine.gamut](const Lab& lab) {
                // The last argument limits how far the search goes; here it need not look beyond
                // the tolerance.
                return engine_gamut_distance(gamut, {lab[0], lab[1], lab[2]}, kGamutTolerance);
            };
        if (engine.gamut && cmd.engineBound)
            options.engineNearest = [&gamut = *engine.gamut](const Lab& lab) {
                // no colour lies 300 apart: the search runs to the nearest
                return engine_gamut_distance(gamut, {lab[0], lab[1], lab[2]}, 300);
            };
        // The pointer is tested as well as the name, so an input file called dark-ramp.png still
        // counts as an ordinary image.
        options.darkRamp = input == nullptr && name == "dark-ramp";
        options.chart = input == nullptr && !options.darkRamp;
        RgbImage image;
        // The size on paper print gives it: --ppi, else the file's own.
        std::optional<std::array<double, 2>> filePpi;
        if (input) {
            // Decoding converts the file to sRGB (its embedded profile, or
            // --input-profile instead), so the comparison takes it as sRGB.
            ColourOptions colour;
            if (!options.inputProfile.empty()) colour.inputProfile = options.inputProfile;
            const InputImage in = open_image(*input);
            image = to_rgb_image(to_srgb(in, colour).image, *input);
            // Set only without --ppi, so the file's own resolution cannot override the one asked
            // for.
            if (in.xPpi && !cmd.ppi) filePpi = std::array<double, 2>{*in.xPpi, *in.yPpi};
            // The pixels are sRGB by now; a profile left here would have them read in the file's
            // colour space again.
            options.inputProfile.clear();
        } else {
            image = options.darkRamp ? make_dark_ramp() : make_chart();
        }
        PrintSettings settings = cmd.settings;
        if (cmd.ppi) settings.ppi = *cmd.ppi;
        RgbImage sim;
        const ProofReport report = proof_of(image, settings, res, options, &sim, filePpi);

        const auto picture = cmd.outDir / (name + "-proof.png");
        write_png_rgb(picture, proof_picture(image, sim, report));
        // The JSON object is put together by hand: opened here, closed after the proof member. The
        // optional greyPlot brings its own leading comma, so the text is well formed with or
        // without it. Names pass through json_escape because paths may hold quotes or backslashes.
        std::ostringstream json;
        json << std::fixed << std::setprecision(3);
        json << "{\n  \"input\": \"" << json_escape(input ? input->string() : "built-in chart")
             << "\",\n  \"kind\": " << cmd.settings.kind << ",\n  \"variant\": " << cmd.settings.variant
             << ",\n  \"tableVariant\": " << cmd.settings.color.tableVariant
             << ",\n  \"monochrome\": " << (cmd.settings.mono ? "true" : "false")
             << ",\n  \"xResolution\": " << cmd.settings.xResolution
             << ",\n  \"yResolution\": " << cmd.settings.yResolution << ",\n  \"picture\": \""
             << json_escape(picture.filename().string()) << "\"";
        if (!report.greySteps.empty()) {
            const auto plot = cmd.outDir / (name + "-grey.svg");
            std::ostringstream title;
            title << "grey steps, kind " << cmd.settings.kind << (cmd.settings.mono ? " mono" : "")
                  << ", " << cmd.settings.xResolution << "x" << cmd.settings.yResolution << " dpi";
            write_text_file(plot, grey_plot_svg(report, title.str()));
            json << ",\n  \"greyPlot\": \"" << json_escape(plot.filename().string()) << "\"";
        }
        json << ",\n  \"proof\": " << proof_json(report, 2) << "\n}\n";
        write_text_file(cmd.outDir / (name + "-proof.json"), json.str());
        if (!cmd.quiet) {
            // fixed and setprecision stay in force on std::cout, so the lines that follow also
            // print their fractions with two decimals.
            std::cout << std::fixed << std::setprecision(2) << name << ": CIEDE2000 mean "
                      << report.all.mean << ", 95th percentile " << report.all.p95 << ", max "
                      << report.all.max << "; in gamut mean " << report.inGamut.mean << ", 95th "
                      << report.inGamut.p95 << "; printable (chroma < " << kPrintableChroma << ", L* "
                      << kPrintableL[0] << ".." << kPrintableL[1] << ") mean " << report.printable.mean
                      << ", 95th " << report.printable.p95 << "\n";
            // Tests the report, not the options, so the line appears only when the measurement was
            // really made.
            if (report.engineGamut)
                std::cout << "  in the engine's gamut (its measured grid, " << report.inEngineGamut.count
                          << " pixels): mean " << report.inEngineGamut.mean << ", 95th "
                          << report.inEngineGamut.p95 << "\n";
            if (report.engineBound)
                std::cout << "  printable colours against the nearest the engine's grid prints (the bound of the printable figure): mean "
                          << report.printableBound.mean << ", 95th " << report.printableBound.p95 << "\n";
            if (options.darkRamp)
                std::cout << "  dark ramp: " << report.shadows.distinct << " of " << report.rampSteps.size()
                          << " steps distinct, darkest L* " << report.shadows.darkestL << "\n";
            if (!report.greySteps.empty())
                std::cout << "  grey steps: mean |a*| " << report.grey.meanAbsA << ", mean |b*| "
                          << report.grey.meanAbsB << ", largest " << report.grey.maxAbsAB
                          << ", darkest L* " << report.grey.darkestL << ", "
                          << report.grey.distinctSteps << " distinct of "
                          << report.greySteps.size()
                          << (report.grey.monotonic ? ", L* rising" : ", L* not rising") << "\n";
        }
    }
    return kExitOk;
}

}  // namespace kavrin::tool
