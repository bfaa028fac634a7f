// kavrin: prints images through the kavrin32 colour and halftoning chain.
#include <CLI/CLI.hpp>

#include <vips/vips.h>

#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <string_view>

#include "commands.h"
#include "job_limits.h"
#include "page_layout.h"
#include "pending_file.h"
#include "driver_error.h"
#include "setups.h"

using namespace kavrin::tool;

namespace {

// The trailing %c catches leftovers: "720x360" fills three fields and passes, while "720x360dpi"
// fills four and "720" one, and both are refused. The separator is read as a single character, so
// "720 x 360" fails as well, the blank being taken for it. Zero and negative values are turned
// down here, so callers can rely on two positive numbers.
std::array<int, 2> parse_resolution(const std::string& text) {
    int x = 0, y = 0;
    char sep = 0, extra = 0;
    if (std::sscanf(text.c_str(), "%d%c%d%c", &x, &sep, &y, &extra) != 3 ||
        (sep != 'x' && sep != 'X') || x <= 0 || y <= 0)
        throw ToolError("resolution must be written XxY in dots per inch, e.g. 720x360, not \"" +
                            text + "\"",
                        kExitUsage);
    return {x, y};
}

// A kind of the set-up table, at a resolution it prints at.  A resource set
// of the user's own (--resources) may serve other resolutions: it decides.
void check_setup(const PrintSettings& s, bool ownResources) {
    // The kind is tested first because the resolution test reads the table entry found for it.
    // --kind is already validated while parsing, but --halftone and the preset of separate write
    // the same field, and this covers them too. The resolution has to wait until here, as the kind
    // may come later on the command line.
    const HalftoneKind* k = find_kind(s.kind);
    if (!k) throw ToolError("--kind " + std::to_string(s.kind) + " is not one of " + kind_summaries(), kExitUsage);
    if (!ownResources && !prints_at(*k, {s.xResolution, s.yResolution}))
        throw ToolError("--resolution " + resolution_name({s.xResolution, s.yResolution}) + ": kind " +
                            std::to_string(k->kind) + " prints at " + resolution_list(*k),
                        kExitUsage);
}

// --kind: a kind of the set-up table.
CLI::Validator known_kind() {
    return CLI::Validator(
        [](std::string& v) -> std::string {
            // from_chars must succeed and stop at the very end, so "2a", " 2" and an empty value
            // are refused before find_kind is asked. To CLI11 an empty return string means
            // accepted; other text is shown as the error, which is why it lists the valid kinds.
            int n = 0;
            const char* end = v.data() + v.size();
            auto [p, ec] = std::from_chars(v.data(), end, n);
            if (ec != std::errc() || p != end || !find_kind(n)) return "is not one of " + kind_summaries();
            return {};
        },
        "KIND");
}

// "360x360, 720x720 (default), 720x360, 1440x720": the table's resolutions.
std::string resolutions_with_default() {
    std::string out;
    for (const Resolution& r : all_resolutions())
        out += (out.empty() ? "" : ", ") + resolution_name(r) + (r == kDefaultResolution ? " (default)" : "");
    return out;
}


// --help-all also names the library's record field each option sets; plain
// --help speaks only of what is chosen.
bool gDetailedHelp = false;

// The text is composed at the moment an option is declared, not when help is shown, so
// gDetailedHelp has to be settled before the first call. With it set, the text of --brightness
// ends in [ColorSettings.brightness]; without it the second argument is dropped.
std::string describe(const std::string& text, const std::string& record) {
    return gDetailedHelp ? text + " [" + record + "]" : text;
}

// Goes out as the footer of print's help, with or without the details after it. Figures such as
// the 120 pixels per inch are plain text here and are repeated in the --ppi descriptions of print,
// proof and separate, so a changed default has to be changed in all of these places.
const char* kPrintHelp = R"(Prints images (or the built-in chart) to ink planes: the colours matched to
the printer's inks, then halftoned into dots at the printer's resolution.

Choose the halftone (--halftone: error diffusion for photographs, screening
for fast even tints, dither, or draft, which posterizes photographs into eight
colours), the resolution, colour or --mono, and the size on paper.

Inputs: PNG, JPEG, TIFF (its first page), WebP, GIF and the other formats
libvips reads, or - for standard input; 8 or 16 bits, grey, RGB or palette;
alpha is composited on white.  An embedded ICC profile is honoured (--intent);
--input-profile replaces it; an untagged image is taken as sRGB.  CMYK input
needs an embedded profile or --input-profile.

Size on paper: the resolution stored in the file, else 120 pixels per inch;
--ppi or --print-width override it.  --paper places the image on a sheet
(centred inside --margin); --fit scales it to the printable area, --fill
covers that area and cuts off the rest; --rotate auto turns it to the sheet.
--dry-run says how large the print would be and how long it would take.

Writes, per input NAME into DIR, while the page is halftoned: NAME-cyan.png,
NAME-magenta.png, NAME-yellow.png, NAME-black.png (monochrome: NAME-black.png
only), 1-bit PNGs of the ink planes (1 = ink, shown black), or with --tiff
NAME.tif; NAME-print.png, the simulated print; NAME-coverage.png, the ink
coverage of each area (white none, yellow 100 %, red 300 %, dark violet
400 %); and NAME.json, the summary also printed on stdout.  Files appear only
when complete; an error or a signal leaves none half-written.

Resources: the built-in set, or --resources DIR with one file per resource
number (see 'kavrin resources dump').  --help-all names the library's record
field each option sets.)";

// Appended directly to kPrintHelp, which ends without a newline; the two line breaks at the start
// make the blank line between them. The marker in the text is filled in by print_details().
const char* kPrintDetails = R"(

The chain: CmNewThk, the resource index and lookup table, HalftoneNewThk
with its resources, then one HalftoneThk call per band of every line.  The
built-in index offers kinds 1, 2, 3 (kind 0 uses the kind-3 entries of class
key 4), @RESOLUTIONS@ dpi, colour class keys 0 and
4, table 0 (colour) and 1 (monochrome), for kind 2 table variant 1
(ink-limited screening) and for kind 3 table variant 2 (dithered: colour
tables balanced for the all-dither kernel of --variant 1 and 3, which a kind
3 colour job with such a variant prints with unless --table-variant says
otherwise).  Where an engine takes one pixel for several dots (--input-ratio)
it is fed accordingly, and a line is cut so every pixel makes whole dots.)";

// The details of the print help, with the set-up table's resolutions.
std::string print_details() {
    std::string text = kPrintDetails;
    const std::string mark = "@RESOLUTIONS@";
    // Replaces the first marker found, so the text must hold it once: with no marker find returns
    // npos, and replace then throws std::out_of_range.
    text.replace(text.find(mark), mark.size(), resolution_list(all_resolutions()));
    return text;
}

// A positive, finite number; CLI11's own range check would print its
// limits in 300 digits.
CLI::Validator positive() {
    return CLI::Validator(
        [](std::string& v) -> std::string {
            // strtod stops at the first character it cannot use, so "72dpi" leaves a rest and is
            // refused, and an empty value leaves end at the start. "inf" and "nan" do parse, which
            // is what isfinite is for; "1e2" passes as 100. CLI11 converts the text again when it
            // fills the field.
            char* end = nullptr;
            const double d = std::strtod(v.c_str(), &end);
            if (end == v.c_str() || *end != '\0' || !std::isfinite(d) || d <= 0)
                return "must be a positive number, not " + v;
            return {};
        },
        "POSITIVE");
}

// Shared by print, separate and adjust; proof declares its own --input-profile. The options keep
// references to colour and limits, so both must outlive the parse, which holds because main owns
// them as locals. No profile is read here: the path is merely checked for existence.
void add_input_options(CLI::App* cmd, ColourOptions& colour, InputLimits& limits) {
    cmd->add_option("--input-profile", colour.inputProfile,
                    "ICC profile of the input, instead of the one it embeds (untagged input is sRGB)")
        ->check(CLI::ExistingFile)
        ->group("Input");
    const std::map<std::string, Intent> intents{{"perceptual", Intent::Perceptual},
                                                {"relative", Intent::Relative},
                                                {"saturation", Intent::Saturation},
                                                {"absolute", Intent::Absolute}};
    cmd->add_option("--intent", colour.intent,
                    "rendering intent of the conversion to sRGB: perceptual (default), relative, "
                    "saturation, absolute")
        ->transform(CLI::CheckedTransformer(intents, CLI::ignore_case))
        ->type_name("INTENT")
        ->group("Input");
    cmd->add_option("--max-pixels", limits.maxPixels,
                    "refuse an input with more pixels than this, before decoding it (default " +
                        std::to_string(kavrin::driver::kMaxImagePixels) + ")")
        ->check(CLI::PositiveNumber)
        ->group("Input");
}

const char* kProofHelp = R"(Prints each input (or the built-in chart) as print does, simulates the
print at the input's size and compares the two in CIELAB (D50) with
LittleCMS: the input as decoded for print (converted to sRGB through its
embedded profile or --input-profile), the simulated print as sRGB.

Writes, per input NAME into DIR: NAME-proof.png (input, simulated print and
a heat map of the CIEDE2000 difference side by side; the map runs dark blue
0, green 3, yellow 6, red 12 and above), NAME-proof.json (CIEDE2000 mean,
95th percentile and maximum over the image, over the pixels inside the
profile's gamut, and over the printable colours: input chroma under 40, L*
15 to 95) and for the chart NAME-grey.svg (the grey steps' L*, a*
and b* against the input), with every patch and grey step in the JSON.)";

// Used by print, proof, separate and adjust. The two flags record that a table or variant was
// named on the command line, which the value alone cannot show: --table 0 and no option at all can
// leave the same number in the field. They travel with the print, proof and separate commands,
// which can thus tell a choice from a default.
void add_colour_options(CLI::App* cmd, PrintSettings& s, bool& tableGiven, bool& tableVariantGiven) {
    ColorSettings& c = s.color;
    auto adj = [&](const char* name, int32_t& field, const char* what, const char* record) {
        cmd->add_option(name, field, describe(what, record))->check(CLI::Range(-50, 50))->group("Colour");
    };
    adj("--brightness", c.brightness, "-50..50: lighter (+) or darker (-)", "ColorSettings.brightness");
    adj("--contrast", c.contrast, "-50..50: more (+) or less (-) contrast", "ColorSettings.contrast");
    adj("--saturation", c.saturation, "-50..50: more (+) or less (-) colourful", "ColorSettings.saturation");
    adj("--red", c.redShift, "-50..50: more (+) or less (-) red", "ColorSettings.redShift");
    adj("--green", c.greenShift, "-50..50: more (+) or less (-) green", "ColorSettings.greenShift");
    adj("--blue", c.blueShift, "-50..50: more (+) or less (-) blue", "ColorSettings.blueShift");
    cmd->add_option("--gray-option", c.grayOption,
                    describe("50: print greys with black ink only instead of a mix of all inks; "
                             "0 (default): the mix",
                             "ColorSettings.grayOption"))
        ->group("Colour, for experts");
    // For its message, colour_class_key in halftone_lines.cpp turns class 2 into index key 4 and
    // leaves other classes as they are. Kind 0 is treated there as class 2, so this option does
    // not change its key.
    cmd->add_option("--color-class", c.colorClass,
                    describe("0 (default): plain colour; 2: vivid, the table's colour corrections "
                             "and the vivid tables",
                             "ColorSettings.colorClass; 2 selects the index entries of class key 4"))
        ->group("Colour, for experts");
    // In colour_class_key the override beats the class: --color-class 2 with --class-override 4
    // gives key 0, and class 0 with override 1 gives key 4. Other values leave the class in
    // charge.
    cmd->add_option("--class-override", c.classOverride,
                    describe("0 (default): none; 1 forces the vivid tables; 4 forces the plain tables "
                             "and switches the corrections off",
                             "ColorSettings.classOverride: 1 class key 4, 4 class key 0"))
        ->group("Colour, for experts");
    // A callback instead of a bound field, since two things must be stored: the number and the
    // fact that it was given. CLI11 calls it when the option is present, so without it tableGiven
    // keeps the caller's value.
    cmd->add_option_function<int>("--table", [&](const int& v) { c.tableNumber = v; tableGiven = true; },
                                  describe("which table of the resources: 0 colour, 1 black only "
                                           "(the default with --mono)",
                                           "ColorSettings.tableNumber, the index's table column"))
        ->group("Colour, for experts");
    cmd->add_option_function<int>("--table-variant",
                                  [&](const int& v) { c.tableVariant = v; tableVariantGiven = true; },
                                  describe("which tables of that kind: 0 standard, 1 ink-limited "
                                           "(screening), 2 dithered (dither with every ink dithered, "
                                           "the default for it)",
                                           "ColorSettings.tableVariant, the position of the index "
                                           "entry's variant name"))
        ->group("Colour, for experts");
}

// Shared by print, proof and separate. Most settings go straight into s, but the resolution stays
// text until set_resolution() parses it after the command line has been read; the caller presets
// it with the default. resources stays empty unless --resources is given, and main uses that to
// decide whether the table's resolutions bind.
void add_job_options(CLI::App* cmd, PrintSettings& s, std::string& resolution,
                     std::optional<std::filesystem::path>& resources) {
    std::map<std::string, int> halftones;
    std::string names, engineA;
    // One pass over the table yields the map from keyword to number, the list of names for the
    // help and the kinds of engine A, so a kind added to the table shows up in these options
    // without a change here.
    for (const HalftoneKind& k : halftone_kinds()) {
        halftones[k.ippKeyword] = k.kind;
        names += (names.empty() ? "" : ", ") + std::string(k.ippKeyword) + (k.kind == kDefaultKind ? " (default)" : "");
        if (k.engine->engine == Engine::A) engineA += (engineA.empty() ? "" : ", ") + std::to_string(k.kind);
    }
    // The pointer is kept so that --halftone can exclude this option: both write s.kind, and with
    // the two allowed together the result would depend on which was stored last.
    auto* kind = cmd->add_option("--kind", s.kind,
                                 describe("the halftone by number: " + kind_summaries() + " (default " +
                                              std::to_string(kDefaultKind) + ")",
                                          "HalftoneParams.kind; " + engineA + " engine A"))
                     ->check(known_kind())
                     ->group("Job");
    cmd->add_option("--halftone", s.kind, "the halftone by name: " + names)
        ->transform(CLI::CheckedTransformer(halftones, CLI::ignore_case))
        ->type_name("NAME")
        ->excludes(kind)
        ->group("Job");
    // Has no validator because the answer depends on two other options, the kind and --resources,
    // which may follow it on the command line. parse_resolution checks the form later and
    // check_setup the value.
    cmd->add_option("--resolution", resolution,
                    describe("dots per inch across x down: " + resolutions_with_default() +
                                 " (any with --resources)",
                             "HalftoneParams.xResolution x yResolution, an index key"))
        ->group("Job");
    // In LineHalftoner this cuts the planes from four to one and feeds one luma byte a sample
    // instead of four bytes. It also changes how many samples a negative --input-ratio takes.
    cmd->add_flag("--mono", s.mono,
                  describe("monochrome: greys with black ink only, one black plane",
                           "HalftoneParams.colorMode 0, pixelFormat 0: one grey byte a pixel"))
        ->group("Job");
    cmd->add_option("--variant", s.variant,
                    describe("the halftone's variant: for dither, 0 (default) and 2 diffuse magenta, "
                             "1 and 3 dither every ink; below 2 the table's density correction may "
                             "apply",
                             "HalftoneParams.variant"))
        ->group("Job, for experts");
    cmd->add_option("--color-mode", s.colorMode,
                    describe("2 (default) colour; 1 colour where black pixels get no cyan or magenta "
                             "dots (error diffusion)",
                             "HalftoneParams.colorMode of a colour job"))
        ->check(CLI::Range(1, 2))
        ->group("Job, for experts");
    // For kind 2, dot_unit turns n into n + 1 dots a pixel, so the upper limit of 7 gives 8, and
    // bands are cut to multiples of that. At -1 a line needs twice as many samples as dots for
    // kind 2 in colour and for the other kinds in monochrome; the remaining cases keep one sample
    // a dot.
    cmd->add_option("--input-ratio", s.inputRatio,
                    describe("0 (default) one pixel a dot; 1 one pixel for two dots; -1 two pixels for "
                             "a dot (monochrome error diffusion takes the lighter, screening and "
                             "monochrome dither the darker of each pair); screening also takes n > 1 "
                             "for n+1 dots a pixel",
                             "HalftoneParams.inputRatio"))
        ->check(CLI::Range(-1, 7))
        ->group("Job, for experts");
    cmd->add_option("--resources", resources,
                    "resource directory, one file per resource number (DIR/<number>.bin), instead of "
                    "the built-in set")
        ->group("Job, for experts");
}

void set_resolution(const std::string& text, int& x, int& y) {
    // Parses before it writes, so a malformed text leaves x and y as they were. The ToolError it
    // lets through carries the usage exit code, and the callers in main sit inside the try block
    // that prints it.
    const auto r = parse_resolution(text);
    x = r[0];
    y = r[1];
}

// libvips's warnings, in the tool's words.
void print_vips_warning(const char* message) {
    // Trailing newlines and blanks are cut because the line gets its own ending; a message of
    // nothing but such characters leaves the prefix alone. The text goes to stderr, which keeps it
    // out of the summary on stdout.
    std::string text = message;
    while (!text.empty() && (text.back() == '\n' || text.back() == ' ')) text.pop_back();
    std::cerr << "kavrin: warning: " << text << "\n";
}

// An output folder named like a file is almost always a slip: -o out.png
// would make a folder out.png/.
void check_output_dir(const std::filesystem::path& dir) {
    static const char* const kFileExtensions[] = {".png", ".tif", ".tiff", ".jpg", ".jpeg",
                                                  ".json", ".pdf", ".webp", ".gif"};
    std::error_code ec;
    // A directory that exists is accepted whatever its name, so a folder called scans.png goes on
    // working. The error_code form reports a missing path as false instead of throwing, and the
    // name is then judged.
    if (std::filesystem::is_directory(dir, ec)) return;
    std::string ext = dir.extension().string();
    // Lower case makes out.PNG count as .png, while an ending outside the list, as in prints.v2,
    // passes. The cast to unsigned char is needed because tolower is undefined for negative values
    // other than EOF, which bytes above 127 become where char is signed.
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* e : kFileExtensions)
        if (ext == e)
            throw ToolError("-o names the output folder, not a file: " + dir.string() +
                                " looks like a file name (give a folder, e.g. -o out)",
                            kExitUsage);
}

}  // namespace

// Options are bound to local structs, or to a plain path for dump and chart. Parsing fills them,
// and the second half finds the command that was given, parses its resolution text if it has one,
// and calls a run_ function whose result becomes the exit status. The locals share the scope of
// app because the options refer to them until parsing is done. Errors from the command line are
// handled by the first try block, those of the commands by the second.
int main(int argc, char** argv) {
    // A look ahead at the raw arguments, since describe() and the print footer are evaluated while
    // the options are declared, before app.parse would see the flag. This sets the wording only;
    // showing the help is still left to CLI11.
    for (int i = 1; i < argc; ++i)
        if (std::string_view(argv[i]) == "--help-all") gDetailedHelp = true;
    remove_pending_files_on_signals();
    set_vips_warning_sink(print_vips_warning);
    CLI::App app{"kavrin: colour matching and halftoning for colour ink-jet printing"};
    // Command-line errors read like the tool's other errors.
    app.failure_message([](const CLI::App* failed, const CLI::Error& e) {
        std::string text = std::string("kavrin: error: ") + e.what() + "\n";
        if (failed && failed->get_parent())
            text += "Run 'kavrin " + failed->get_name() + " --help' for its options.\n";
        else
            text += "Run 'kavrin --help' for the commands.\n";
        return text;
    });
    // Exactly one command: none, or two at once, is a parse error. The dispatch at the end relies
    // on this and can test the commands in whatever order.
    app.require_subcommand(1);
    app.set_help_all_flag("--help-all", "help for every command");
    app.set_version_flag("--version", std::string("kavrin ") + KAVRIN_VERSION + ", libvips " +
                                          vips_version_string());

    PrintCommand print;
    // The default is held as text, so it passes through the same parser and table check as a typed
    // one, and help and behaviour draw on one constant.
    std::string printRes = resolution_name(kDefaultResolution);
    CLI::App* printCmd = app.add_subcommand("print", "print images to ink planes and a simulated print");
    printCmd->footer(gDetailedHelp ? std::string(kPrintHelp) + print_details() : std::string(kPrintHelp));
    printCmd->add_option("images", print.inputs, "images: PNG, JPEG, TIFF, WebP, ...");
    printCmd->add_flag("--chart", print.chart, "print the built-in test chart (no input file needed)");
    printCmd->add_option("-o,--output", print.outDir, "output directory (created if missing)")->required();
    // ppi, width and fit are kept as pointers because four options fix the size in competing ways:
    // --ppi, --print-width, --fit and --fill. Each one excludes those declared before it, and
    // CLI11 applies an exclusion both ways, so two of them together are refused whatever their
    // order.
    auto* ppi = printCmd->add_option("--ppi", print.size.ppi,
                                     "input pixels per inch on paper (default: the file's own, else 120)")
                    ->check(positive())
                    ->group("Size on paper");
    auto* width = printCmd->add_option("--print-width", print.size.printWidth,
                                       "width on paper in inches; sets the pixels per inch of each input")
                      ->check(positive())
                      ->excludes(ppi)
                      ->group("Size on paper");
    // parse_paper runs inside app.parse. A ToolError it throws is no CLI::ParseError, so it is
    // caught by the separate ToolError clause after the parse; --margin works the same way.
    printCmd->add_option_function<std::string>("--paper", [&](const std::string& v) { print.size.paper = parse_paper(v); },
                                               "place the image on a sheet: A3, A4, A5, Letter, Legal or WxH "
                                               "with a unit (100x150mm, 4x6in)")
        ->group("Size on paper");
    printCmd->add_option_function<std::string>("--margin", [&](const std::string& v) { print.size.margin = parse_length(v); },
                                               "blank margin on every side of the sheet, e.g. 5mm, 0.25in (a bare "
                                               "number is mm; default 0)")
        ->group("Size on paper");
    auto* fit = printCmd->add_flag_callback("--fit", [&] { print.size.scaling = Scaling::Fit; },
                                            "scale the image to the largest size that fits inside the margins")
                    ->excludes(ppi)
                    ->excludes(width)
                    ->group("Size on paper");
    printCmd->add_flag_callback("--fill", [&] { print.size.scaling = Scaling::Fill; },
                                "scale the image to cover the area inside the margins, cutting off the rest")
        ->excludes(ppi)
        ->excludes(width)
        ->excludes(fit)
        ->group("Size on paper");
    const std::map<std::string, Rotation> rotations{{"none", Rotation::None}, {"auto", Rotation::Auto}};
    printCmd->add_option("--rotate", print.size.rotation,
                         "auto: turn a landscape image onto a portrait sheet (and the other way "
                         "round) so --fit and --fill use the sheet's length; none (default)")
        ->transform(CLI::CheckedTransformer(rotations, CLI::ignore_case))
        ->type_name("auto|none")
        ->group("Size on paper");
    printCmd->add_flag("--dry-run", print.dryRun,
                       "say what would be printed (size on paper, dots, files, an estimate of the time) "
                       "and print nothing");
    printCmd->add_option("--max-dots", print.size.maxDots,
                         "refuse a print with more dots than this (default " +
                             std::to_string(kavrin::driver::kMaxPrintDots) + ")")
        ->check(CLI::PositiveNumber)
        ->group("Size on paper");
    const std::map<std::string, Resampling> kernels{{"auto", Resampling::Auto},
                                                    {"nearest", Resampling::Nearest},
                                                    {"linear", Resampling::Linear},
                                                    {"cubic", Resampling::Cubic},
                                                    {"lanczos3", Resampling::Lanczos3}};
    printCmd->add_option("--resample", print.settings.resampling,
                         "resampling to the dot grid: auto (default: nearest where enlarged, lanczos3 "
                         "where reduced), nearest, linear, cubic, lanczos3")
        ->transform(CLI::CheckedTransformer(kernels, CLI::ignore_case))
        ->type_name("KERNEL")
        ->group("Size on paper");
    printCmd->add_flag("--tiff", print.tiff,
                       "write the planes as one 1-bit separated CMYK TIFF (monochrome: 1-bit black), "
                       "NAME.tif, instead of plane PNGs");
    printCmd->add_option("--scale", print.scale, "simulated print size relative to the input (default 1)")
        ->check(positive());
    printCmd->add_option("-j,--jobs", print.jobs, "print this many inputs in parallel, each with its own objects")
        ->check(CLI::Range(1, 256));
    // Zero is allowed, unlike for --jobs, and means an automatic share rather than no threads.
    // Threads work inside one input while --jobs runs inputs side by side, so -j 4 with --threads
    // 2 asks for eight.
    printCmd->add_option("--threads", print.settings.threads,
                         describe("threads for each input; the dots are the same whatever the count "
                                  "(default 0: the processors shared among the -j inputs)",
                                  "JobSettings.threads of the page printer"))
        ->check(CLI::Range(0, 64));
    printCmd->add_flag("-q,--quiet", print.quiet, "no summary on stdout and no progress bar");
    add_input_options(printCmd, print.colour, print.limits);
    add_job_options(printCmd, print.settings, printRes, print.resources);
    add_colour_options(printCmd, print.settings, print.tableGiven, print.tableVariantGiven);
    // Declared for print alone; proof and separate take the shared options without it. Zero makes
    // LineHalftoner use the whole line, and other widths are rounded down to whole input pixels,
    // so 100 becomes 99 for kind 2 with --input-ratio 2.
    printCmd->add_option("--band-width", print.settings.bandWidth,
                         describe("dots halftoned at a time; a line is cut into bands of this width "
                                  "(default: whole lines)",
                                  "dots per HalftoneThk call"))
        ->check(CLI::NonNegativeNumber)
        ->group("Job, for experts");

    ProofCommand proof;
    // A build-time path as the starting value, which --profile below overwrites. The engine grids
    // work differently: the built default has its own field beside the one --engine-grids fills,
    // so a path given by the user does not replace it.
    proof.options.cmykProfile = KAVRIN_CMYK_PROFILE_PATH;
    // the installed grids, else (a build tree's tool) the source tree's
    proof.builtEngineGrids = std::filesystem::exists(KAVRIN_ENGINE_GRIDS_INSTALLED) ? KAVRIN_ENGINE_GRIDS_INSTALLED
                                                                                    : KAVRIN_ENGINE_GRIDS_PATH;
    std::string proofRes = resolution_name(kDefaultResolution);
    CLI::App* proofCmd = app.add_subcommand(
        "proof", "print and measure the simulated print against the input in CIELAB (CIEDE2000)");
    proofCmd->footer(kProofHelp);
    proofCmd->add_option("images", proof.inputs, "images (PNG, JPEG, TIFF, WebP)");
    proofCmd->add_flag("--chart", proof.chart, "the built-in chart, with its patches and grey steps read");
    proofCmd->add_flag("--dark-ramp", proof.darkRamp,
                       "a ramp of dark greys (input L* 0, 2, ..., 30): how many steps print apart");
    proofCmd->add_option("-o,--output", proof.outDir, "output directory (created if missing)")->required();
    proofCmd->add_option("--ppi", proof.ppi, "input pixels per inch on paper (default: the file's own, else 120)")
        ->check(CLI::PositiveNumber);
    // Proof binds this to its own options and does not call add_input_options, so --intent and
    // --max-pixels are not available to it.
    proofCmd->add_option("--input-profile", proof.options.inputProfile,
                         "ICC profile of the input, instead of the one it embeds (untagged: sRGB); "
                         "for the chart, the profile its pixels are taken in");
    proofCmd->add_option("--profile", proof.options.cmykProfile,
                         "CMYK profile whose gamut the in-gamut statistics keep to (default: the "
                         "profile the built-in tables come from)");
    proofCmd->add_option("--engine-grids", proof.engineGrids,
                         "measured engine grids (kavrin-measure) whose set-up's gamut the in-engine-gamut "
                         "statistics keep to (default: the build's, where present; empty: none)");
    proofCmd->add_flag("--engine-bound", proof.engineBound,
                       "also each printable colour's difference from the nearest colour the set-up's engine "
                       "prints (its measured grid, within the tables' ink limit): what no table brings the "
                       "printable figures much below");
    // A radius of r averages a square of 2r + 1 pixels a side: 0 compares single pixels, 1
    // averages 9, and the limit of 16 averages 33 x 33, or 1089.
    proofCmd->add_option("--view", proof.options.viewRadius,
                         "pixels each side of a pixel averaged before comparing, as the eye sees "
                         "the print from a viewing distance (default 1: 3 x 3 pixels)")
        ->check(CLI::Range(0, 16));
    proofCmd->add_flag("-q,--quiet", proof.quiet, "no summary on stdout");
    add_job_options(proofCmd, proof.settings, proofRes, proof.resources);
    add_colour_options(proofCmd, proof.settings, proof.tableGiven, proof.tableVariantGiven);

    CalibrateCommand cal;
    // Has to be set before the options are declared, since capture_default_str() copies the value
    // the field holds at that moment into the help.
    cal.profile = KAVRIN_CMYK_PROFILE_PATH;
    std::string calRes = resolution_name(kDefaultResolution);
    CLI::App* calCmd = app.add_subcommand(
        "calibrate", "measure ink ramps and greys through an engine and write the ink curves");
    calCmd->footer(R"(Prints each ink's ramp and the profile's greys through the real engine of the
set-up (kind, resolution, colour or --mono), measures the simulated print and
writes the curves that linearise each ink to the profile's own ramp and
balance the greys to neutral.  The built-in tables are made with the curves of
resmake/ink_curves.txt: 'kavrin calibrate --all -o resmake/ink_curves.txt'.)");
    // Calibrate declares the keys of the set-up itself and does not take the shared job options,
    // so settings such as --input-ratio cannot be combined with it.
    calCmd->add_option("--kind", cal.kind, "HalftoneParams.kind: " + own_table_kinds())->capture_default_str();
    calCmd->add_option("--resolution", calRes, "an index resolution: " + resolution_list(all_resolutions()));
    calCmd->add_flag("--mono", cal.mono, "the black-only table of a monochrome job");
    calCmd->add_option("--table-variant", cal.tableVariant,
                       "the table variant: 0 standard, 2 kind 3's dithered colour tables (measured "
                       "through --variant 1, the all-dither kernel)")
        ->check(CLI::IsMember({0, 2}));
    calCmd->add_flag("--all", cal.all, "every kind, resolution and mode the built-in index offers");
    calCmd->add_option("--profile", cal.profile, "CMYK profile the tables are made from")->capture_default_str();
    calCmd->add_option("--grid", cal.grid, "grid points per axis of the tables, 2..32 (default: the built-in "
                                           "table's, 32 for engine B colour, else 17)")
        ->check(CLI::Range(2, 32));
    calCmd->add_option("-j,--jobs", cal.jobs, "set-ups measured in parallel")->check(CLI::Range(1, 64));
    calCmd->add_option("-o,--output", cal.output, "curves file to write")->required();
    calCmd->add_option("--measurements", cal.measurements,
                       "the .ti3 that ArgyllCMS's chartread wrote from a printed 'kavrin target' of this "
                       "set-up: the curves from those readings instead of the simulated print");
    // Must repeat the count given to 'kavrin target' for the printed chart; both options accept 2
    // to 9.
    calCmd->add_option("--steps", cal.steps, "the target's --steps (default 5)")->check(CLI::Range(2, 9));
    calCmd->add_option("--lut", cal.lut, "also write the lookup table made with the curves (a resource file)");
    calCmd->add_flag("-q,--quiet", cal.quiet, "no summary on stdout");

    TargetCommand tgt;
    tgt.profile = KAVRIN_CMYK_PROFILE_PATH;
    std::string tgtRes = resolution_name(kDefaultResolution);
    CLI::App* tgtCmd = app.add_subcommand("target", "a measurement target printed through an engine, for ArgyllCMS");
    tgtCmd->footer(R"(Prints the patches a calibration and a printer profile need (paper, each ink's
ramp, the built-in table's greys with their neighbours, and in colour a cube of
--steps levels a side at --steps black levels) through the engine of the
set-up, each patch a solid block, in strips of --columns patches.  Writes into
DIR the ink planes (target-cyan.png ... as print does), target-print.png (the
simulated print) and target.ti2, the CGATS description ArgyllCMS's chartread
reads the printed target by (strips A, B, ..., patches 1, 2, ...).  Print the
planes at the set-up's resolution, measure with 'chartread target', then
'kavrin calibrate --measurements target.ti3' or 'colprof target' and
'kavrin make-lut --profile target.icc --no-compensation'.)");
    tgtCmd->add_option("--kind", tgt.key.kind, "HalftoneParams.kind: " + own_table_kinds())->capture_default_str();
    tgtCmd->add_option("--resolution", tgtRes, "an index resolution (default " + tgtRes + ")");
    tgtCmd->add_flag("--mono", tgt.key.mono, "black ink only: the black ramp");
    tgtCmd->add_option("--table-variant", tgt.key.tableVariant,
                       "the table variant: 0 standard, 2 kind 3's dithered colour tables (printed "
                       "with --variant 1, the all-dither kernel)")
        ->check(CLI::IsMember({0, 2}));
    // The patch count grows with the fourth power: a cube of 5 levels a side has 125 patches, and
    // at 5 black levels that makes 625, while 9 gives 6561. The paper, the ramps and the greys
    // come on top.
    tgtCmd->add_option("--steps", tgt.steps, "cube levels a side, 2..9 (default 5)")->check(CLI::Range(2, 9));
    tgtCmd->add_option("--columns", tgt.columns, "patches a strip (default 20)")->check(CLI::Range(1, 200));
    // At 720 dpi the default of 0.25 inch makes a block 180 dots wide, and the lower limit of 0.05
    // makes 36.
    tgtCmd->add_option("--patch", tgt.patchInches, "a patch's side in inches (default 0.25)")
        ->check(CLI::Range(0.05, 2.0));
    tgtCmd->add_option("--profile", tgt.profile, "CMYK profile the tables are made from")->capture_default_str();
    tgtCmd->add_option("--ti3", tgt.ti3,
                       "also write the .ti3 an instrument would read from the simulated print (the "
                       "whole loop without a printer)");
    tgtCmd->add_option("-o,--output", tgt.outDir, "output directory (created if missing)")->required();
    tgtCmd->add_flag("-q,--quiet", tgt.quiet, "no summary on stdout");

    // The kind preset below is a starting value: --kind and --halftone write the same field and
    // replace it, after which the tables searched are those of the chosen kind.
    SeparateCommand sep;
    // Kind 2 by default: its built-in tables hold the profile's own ink
    // amounts, where those of the other kinds are raised for engine B's dots.
    sep.settings.kind = 2;
    std::string sepRes = resolution_name(kDefaultResolution);
    CLI::App* sepCmd = app.add_subcommand(
        "separate", "continuous-tone CMYK as the printer's inks would take it, as an 8-bit CMYK TIFF");
    sepCmd->footer("The index is searched with the job options as for print. The default kind 2\n"
                   "selects tables that hold the profile's own ink amounts; with kinds 0, 1 and 3\n"
                   "the built-in tables hold the levels engine B prints at those amounts.");
    sepCmd->add_option("image", sep.input, "input image")->required();
    sepCmd->add_option("-o,--output", sep.output, "output TIFF file (.tif, .tiff)")->required();
    sepCmd->add_option("--ppi", sep.ppi, "resolution written to the TIFF (default: the input's own, else 120)")
        ->check(positive());
    sepCmd->add_option("--profile", sep.profile,
                       "CMYK profile embedded in the TIFF (default: the built-in tables' profile; none "
                       "with --resources)")
        ->check(CLI::ExistingFile);
    add_input_options(sepCmd, sep.colour, sep.limits);
    add_job_options(sepCmd, sep.settings, sepRes, sep.resources);
    add_colour_options(sepCmd, sep.settings, sep.tableGiven, sep.tableVariantGiven);

    AdjustCommand adj;
    // Gives add_colour_options somewhere to write, so that adjust can reuse it; the dispatch
    // copies the color part into adj and ignores the rest. The two booleans exist because that
    // function needs a place to record a given table, and main does not read them afterwards.
    PrintSettings adjSettings;
    bool adjTable = false, adjTableVariant = false;
    CLI::App* adjCmd = app.add_subcommand(
        "adjust", "the colour adjustments (brightness, contrast, ...) on an RGB image, as a preview");
    adjCmd->add_option("image", adj.input, "input image")->required();
    adjCmd->add_option("-o,--output", adj.output, "output PNG file")->required();
    add_input_options(adjCmd, adj.colour, adj.limits);
    adjCmd->add_option("--sharpen", adj.sharpen,
                       describe("0 (default) none, 1..3 sharpening of the lightness", "PreviewOptions.sharpenMode"))
        ->check(CLI::Range(0, 3));
    add_colour_options(adjCmd, adjSettings, adjTable, adjTableVariant);

    MakeLutCommand lut;
    CLI::App* lutCmd = app.add_subcommand(
        "make-lut", "build a lookup-table resource from ICC profiles with LittleCMS");
    lutCmd->add_option("--profile", lut.profile, "CMYK output profile (.icc)")->required();
    lutCmd->add_option("--input", lut.input, "RGB input profile (default: LittleCMS's built-in sRGB)");
    lutCmd->add_option("--grid", lut.grid, "grid points per axis, 2..32 (default 17)")->check(CLI::Range(2, 32));
    lutCmd->add_option("-o,--output", lut.output, "output resource file")->required();
    lutCmd->add_flag("--mono", lut.mono, "a black-only table: every colour printed with black ink by its lightness");
    lutCmd->add_option("--tone", lut.tone,
                       "toneParams[0], the dot value at level 0 in percent (engine B takes 250, 350 "
                       "or 500; default 250); toneParams[1] is 100")
        ->check(CLI::IsMember({250, 350, 500}));
    // The leading ! makes this a negative flag: giving --no-compensation stores false in
    // compensate, and the field's initial value applies otherwise.
    lutCmd->add_flag("!--no-compensation", lut.compensate,
                     "store the profile's ink amounts as they are (for kind 2, engine A); by default "
                     "each is stored as the level engine B prints at that coverage");
    lutCmd->add_flag("--fade-faces", lut.fadeFaces,
                     "a table for kind 1, whose error diffusion prints no cyan where red is 255 and no "
                     "magenta where green is: those faces rendered with the other inks, the dropped ink "
                     "faded out over the 64 levels below, so ramps into them do not jump");
    lutCmd->add_flag("--relative", lut.relative, "relative colorimetric instead of perceptual rendering");
    lutCmd->add_flag("--check", lut.check,
                     "report the largest and mean difference between LittleCMS and the library's "
                     "tetrahedral translation through the new table");
    lutCmd->add_option("--samples", lut.samples, "colours compared by --check (default 4096)")
        ->check(CLI::Range(1, 1 << 20));

    ProfileCommand prof;
    std::string profRes = resolution_name(kDefaultResolution);
    CLI::App* profCmd = app.add_subcommand(
        "profile", "write an ICC output profile of what a set-up prints, for soft proofs in other programs");
    profCmd->footer(R"(Prints a grid of ink levels (--steps a side of each ink) through the engine of
the set-up, measures the simulated print and writes an ICC v4 output profile
(CMYK, CIELAB): its device-to-CIELAB tables are those measurements, its
CIELAB-to-device tables the set-up's lookup table (sRGB in), so a soft proof
through it (GIMP, darktable, Scribus) shows what a print of the image shows.
--all writes kavrin-kindK-XxY.icc for every colour set-up into a directory.)");
    // Kind 0 is left out: by the print help it uses the kind 3 entries of the index, so it has
    // none of its own to profile.
    profCmd->add_option("--kind", prof.key.kind, "halftone kind 1, 2 or 3")->check(CLI::Range(1, 3));
    profCmd->add_option("--resolution", profRes, "XxY dots per inch (default " + profRes + ")");
    profCmd->add_option("--table-variant", prof.key.tableVariant,
                        "2: kind 3's dithered tables, through its all-dither kernel")
        ->check(CLI::IsMember({0, 2}));
    // Changes what -o means, from a file to a directory, because one profile is written for each
    // colour set-up.
    profCmd->add_flag("--all", prof.all, "every colour set-up of the built-in index; -o names a directory");
    // The measured grid spans four inks, so the work rises with the fourth power: 9 steps make
    // 6561 combinations, 17 make 83521.
    profCmd->add_option("--steps", prof.steps, "ink levels a side of the measured grid (default 9)")
        ->check(CLI::Range(2, 17));
    profCmd->add_option("--resources", prof.resources, "a resource directory instead of the built-in set");
    profCmd->add_option("-o,--output", prof.output, "output ICC file (with --all: directory)")->required();
    profCmd->add_flag("-q,--quiet", prof.quiet, "no summary on stdout");

    CLI::App* resCmd = app.add_subcommand("resources", "the built-in resource set");
    // A second level of commands: 'kavrin resources' alone is a parse error, and the dispatch
    // tests dumpCmd, not resCmd.
    resCmd->require_subcommand(1);
    std::filesystem::path dumpDir;
    CLI::App* dumpCmd = resCmd->add_subcommand("dump", "write every built-in resource to DIR/<number>.bin");
    // The files are named the way --resources reads them, so a dumped directory can serve as the
    // start of a set of the user's own.
    dumpCmd->add_option("dir", dumpDir, "output directory")->required();

    std::filesystem::path chartOut;
    CLI::App* chartCmd = app.add_subcommand("chart", "write the built-in test chart as a PNG");
    chartCmd->add_option("-o,--output", chartOut, "output PNG file")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::ParseError& e) {
        // Requests for help and the version also arrive as ParseError. app.exit prints the text or
        // the message and returns 0 for those requests; its other codes are CLI11's own and are
        // folded into kExitUsage, so that scripts see one status for a wrong command line.
        const int rc = app.exit(e);
        return rc == 0 ? 0 : kExitUsage;
    } catch (const ToolError& e) {  // from an option's own parser
        std::cerr << "kavrin: error: " << e.what() << "\n";
        return e.status();
    }

    try {
        if (*printCmd) {
            // The order matters from here: the folder name is judged before the command can create
            // it, the resolution text must be parsed before check_setup reads the numbers, and
            // run_print gets the struct last, by move, as nothing below uses it again.
            check_output_dir(print.outDir);
            set_resolution(printRes, print.settings.xResolution, print.settings.yResolution);
            check_setup(print.settings, print.resources.has_value());
            return run_print(std::move(print));
        }
        if (*proofCmd) {
            check_output_dir(proof.outDir);
            set_resolution(proofRes, proof.settings.xResolution, proof.settings.yResolution);
            check_setup(proof.settings, proof.resources.has_value());
            return run_proof(std::move(proof));
        }
        // Calibrate, profile and target parse the resolution but do not go through check_setup,
        // which takes PrintSettings; their run_ functions receive the keys as given.
        if (*calCmd) {
            set_resolution(calRes, cal.xResolution, cal.yResolution);
            return run_calibrate(cal);
        }
        if (*profCmd) {
            set_resolution(profRes, prof.key.xResolution, prof.key.yResolution);
            return run_profile(prof);
        }
        if (*tgtCmd) {
            // The name check applies here because -o is a folder, whereas for calibrate and
            // make-lut it is a file.
            check_output_dir(tgt.outDir);
            set_resolution(tgtRes, tgt.key.xResolution, tgt.key.yResolution);
            return run_target(tgt);
        }
        if (*sepCmd) {
            set_resolution(sepRes, sep.settings.xResolution, sep.settings.yResolution);
            check_setup(sep.settings, sep.resources.has_value());
            return run_separate(std::move(sep));
        }
        if (*adjCmd) {
            // The adjustments are complete once parsing is done, so this copy cannot move up to
            // where the options are declared.
            adj.color = adjSettings.color;
            return run_adjust(adj);
        }
        if (*lutCmd) return run_make_lut(lut);
        if (*dumpCmd) return run_dump_resources(dumpDir);
        if (*chartCmd) return run_write_chart(chartOut);
    } catch (const ToolError& e) {
        std::cerr << "kavrin: error: " << e.what() << "\n";
        return e.status();
    } catch (const std::exception& e) {
        // Standard exceptions such as std::bad_alloc or a filesystem_error carry no exit status of
        // their own, so they end with the general failure code.
        std::cerr << "kavrin: error: " << e.what() << "\n";
        return kExitFailure;
    }
    return kExitUsage;
}
