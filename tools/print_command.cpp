// kavrin print: each input streamed through the chain, its planes written
// and its simulated print made while halftoning goes on, then a summary.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "chart.h"
#include "coverage_map.h"
#include "job_defaults.h"
#include "commands.h"
#include "halftone_lines.h"
#include "image_io.h"
#include "line_fanout.h"
#include "progress.h"
#include "row_relay.h"
#include "simulate.h"
#include "driver_error.h"

namespace kavrin::tool {

namespace {

// Takes the print command from checked options to committed files. run_print fills in defaults,
// rejects bad inputs and lets a few threads draw jobs from a shared counter, while print_one
// carries one job through opening, turning, placing and halftoning. print_page feeds the plane
// lines to the file writers, the simulator and the coverage map, and the last two pass their rows
// through relays to PNG writers. Those stages are finished in that order, producers before relays,
// and committed after that. A job's failure comes back as text and a status, so the other jobs go
// on.
const char* kind_name(int kind) {
    switch (kind) {
        case 0: return "eight-colour dither";
        case 1: return "error diffusion";
        case 2: return "screen (engine A)";
        case 3: return "dither";
        default: return "other";
    }
}

// Carries a job's result from a worker thread to the reporting loop. An exception leaving a
// std::thread would end the process, so failures travel as data: an empty error means success, and
// report stays empty when the job failed.
struct JobOutcome {
    std::string report;  // stdout text
    std::string error;
    int status = kExitOk;
};

// The files of one print, written while it runs and committed together.
struct PrintFiles {
    // One writer per ink plane, empty when a TIFF is written; print_one fills either this or tiff.
    std::vector<std::unique_ptr<PngWriter>> planes;
    std::unique_ptr<TiffWriter> tiff;
    std::vector<std::string> names;  // file names, in plane order (or the one TIFF)

    // The lambdas hold raw pointers to the writers, so this object must outlive the consumers. A
    // colour print gives four consumers with PNG planes but a single one with a TIFF.
    std::vector<RowConsumer> consumers() {
        std::vector<RowConsumer> out;
        for (std::size_t k = 0; k < planes.size(); ++k)
            out.push_back([w = planes[k].get(), k](const PlaneChunk& c) {
                // The plane index k is captured by value, so each consumer picks its own plane's
                // rows out of the shared chunk.
                for (int i = 0; i < c.lines; ++i) w->row(c.row(i, static_cast<int>(k)));
            });
        if (tiff)
            out.push_back([w = tiff.get()](const PlaneChunk& c) {
                // The TIFF writer takes one page line with its planes together, hence the step by
                // line instead of by plane.
                for_each_line(c, [w](const std::uint8_t* const* rows) { w->row(rows); });
            });
        return out;
    }
    // Call it after the last row has been written. print_one gets here once halftoning and both
    // previews have finished, so an earlier exception commits nothing.
    void commit() {
        for (auto& w : planes) w->commit();
        if (tiff) tiff->commit();
    }
};

// Formats in a stream of its own, so the caller's stream keeps its flags and precision. For
// example, fixed(8.268, 2) gives "8.27", and 0 digits drops the decimal point.
std::string fixed(double v, int digits) {
    std::ostringstream s;
    s << std::fixed << std::setprecision(digits) << v;
    return s.str();
}

// What a print would be, before any pixel is decoded: its size on paper,
// its dots, the files and their size, and the time halftoning a sample
// strip of its width through the real chain takes, scaled to its lines.
std::string dry_run_report(const std::string& name, const InputImage& in, const Placement& place,
                           const PrintSettings& s, const PrintCommand& cmd, int planeCount, int simW,
                           int simH, bool turned) {
    const double inW = double(place.pageWidth) / s.xResolution, inH = double(place.pageHeight) / s.yResolution;
    // Widened to 64 bits before multiplying, since the dots of a large page can exceed a 32-bit
    // int.
    const std::uint64_t dots = std::uint64_t(place.pageWidth) * std::uint64_t(place.pageHeight);
    // One bit per dot, with each row rounded up to whole bytes: 4961 dots take (4961 + 7) / 8 =
    // 621 bytes.
    const std::uint64_t planeBytes = (std::uint64_t(place.pageWidth) + 7) / 8 * std::uint64_t(place.pageHeight);
    const std::uint64_t simBytes = std::uint64_t(simW) * std::uint64_t(simH) * 3;

    // A sample strip through the chain: mid-tone noise, which error
    // diffusion and screening take as long as a photograph's lines.
    const ResourceSource res = open_resources(cmd.resources);
    // enough lines for every thread to take a few stripes
    const int sampleLines = std::min(place.pageHeight, std::max(64, 128 * static_cast<int>(s.threads)));
    // A fixed start value gives the same noise on each run, so differences in timing don't come
    // from the sample.
    std::uint64_t seed = 0x9E3779B97F4A7C15ull;
    double sampleSeconds = 0;
    {
        // Uses the real page width but just the sample's height. The callback drops the output, so
        // no compression or disk time enters the estimate.
        LineHalftoner ht(s, place.pageWidth, sampleLines, res, [](std::uint32_t, std::span<const std::uint8_t>) {});
        std::vector<std::uint8_t> line(static_cast<std::size_t>(ht.samples()) * 3);
        // The clock starts after the halftoner is built, because set-up happens once and must not
        // be scaled up with the lines.
        const auto t0 = std::chrono::steady_clock::now();
        for (int y = 0; y < sampleLines; ++y) {
            for (auto& v : line) {
                // A linear congruential step that relies on unsigned arithmetic wrapping modulo
                // 2^64.
                seed = seed * 6364136223846793005ull + 1442695040888963407ull;
                // The shift keeps the top 7 bits, 0 to 127, so samples run from 64 to 191 and
                // avoid plain black and white. The high bits of such a generator are also its more
                // random ones.
                v = static_cast<std::uint8_t>(64 + (seed >> 57));
            }
            ht.line(line.data());
        }
        // Called before the second clock reading so that work left for the end of the strip is
        // counted too.
        ht.finish();
        sampleSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    }
    // Scales linearly by lines: 0.2 s for 512 sample lines on a page of 7016 lines gives 0.2 *
    // 7016 / 512, about 2.7 s.
    const double estimate = sampleSeconds * double(place.pageHeight) / std::max(1, sampleLines);

    // Decimal megabytes, 10^6 bytes each.
    auto megabytes = [](std::uint64_t b) { return fixed(double(b) / 1e6, 1) + " MB"; };
    std::ostringstream text;
    text << name << ": would print " << place.pageWidth << " x " << place.pageHeight << " dots at "
         << s.xResolution << " x " << s.yResolution << " dpi, " << fixed(inW, 2) << " x " << fixed(inH, 2)
         << " in (" << fixed(inW * 25.4, 0) << " x " << fixed(inH * 25.4, 0) << " mm), "
         << fixed(double(dots) / 1e6, 1) << " Mdots, kind " << s.kind << " (" << kind_name(s.kind) << "), "
         << (s.mono ? "monochrome" : "colour") << "\n";
    // The vertical ppi is printed just when it differs from the horizontal one.
    text << "  input  " << in.format << " " << in.width << " x " << in.height << " pixels at "
         << fixed(place.xPpi, 1) << (place.xPpi != place.yPpi ? " x " + fixed(place.yPpi, 1) : "")
         << " ppi (" << place.ppiSource << ")" << (turned ? ", turned a quarter to fit the sheet" : "") << "\n";
    if (cmd.size.paper)
        text << "  paper  " << cmd.size.paper->name << ", image " << place.imageWidth << " x "
             << place.imageHeight << " dots at dot " << place.left << ", " << place.top << "\n";
    // The TIFF holds the planes in one file, so its bound is the plane size times their number;
    // for PNGs the bound is given per file.
    if (cmd.tiff)
        text << "  files  " << name << ".tif (up to " << megabytes(planeBytes * planeCount) << " of 1-bit planes)";
    else
        text << "  files  " << planeCount << " plane PNG" << (planeCount > 1 ? "s" : "") << " (up to "
             << megabytes(planeBytes) << " each before compression)";
    text << ", " << name << "-print.png and " << name << "-coverage.png (" << simW << " x " << simH
         << " pixels, up to " << megabytes(simBytes) << " each), " << name << ".json\n";
    // One decimal below ten seconds, whole seconds from there on.
    text << "  time   about " << fixed(estimate, estimate < 10 ? 1 : 0) << " s of halftoning on "
         << s.threads << " thread" << (s.threads == 1 ? "" : "s") << " (a " << sampleLines
         << "-line sample strip took " << fixed(sampleSeconds, 3) << " s), besides decoding\n";
    return text.str();
}

// Runs one job from input to committed files; a null input means the built-in chart. It is called
// from several threads at once with the same cmd, which it just reads, and it turns standard
// exceptions into an outcome instead of letting them reach the worker.
JobOutcome print_one(const std::string& name, const std::filesystem::path* input,
                     const PrintCommand& cmd, Progress& progress) {
    JobOutcome outcome;
    const std::string label = !input ? std::string("chart") : *input == kStdinName ? "standard input" : input->string();
    try {
        const auto clock0 = std::chrono::steady_clock::now();
        // Left empty when there is an input file. As a named local declared before the wrapped
        // image, it stays alive as long as that image is used.
        const RgbImage chart = input ? RgbImage() : make_chart();
        InputImage in = input ? open_image(*input, cmd.limits) : wrap_image(chart);
        const PrintSettings& s = cmd.settings;
        std::optional<std::array<double, 2>> filePpi;
        // The two values count as a pair: yPpi is read as soon as xPpi is present, so an input
        // must set both or neither.
        if (in.xPpi) filePpi = std::array<double, 2>{*in.xPpi, *in.yPpi};
        // Decided from the size and ppi as opened, before any swap below.
        const bool turned = quarter_turn(cmd.size, in.width, in.height, filePpi);
        if (turned) {
            // Turning needs the pixels in any order: a file is opened again
            // for random access (libvips keeps a large one on disk), standard
            // input is held in memory.
            if (input && *input != kStdinName && !cmd.dryRun)
                in = open_image(*input, cmd.limits, Decoder::Any, true);
            else if (!cmd.dryRun)
                in.image = in.image.copy_memory();
            // A dry run reaches this without a reopen or copy, because it needs the turned shape
            // but not the pixels.
            in.image = in.image.rot90();
            // Size and ppi are kept beside the image, so they must follow the turn by hand: 3000 x
            // 2000 at 300 x 150 ppi becomes 2000 x 3000 at 150 x 300. filePpi is a separate copy
            // and is swapped as well, before place_image reads it.
            std::swap(in.width, in.height);
            std::swap(in.xPpi, in.yPpi);
            if (filePpi) std::swap((*filePpi)[0], (*filePpi)[1]);
        }
        const Placement place = place_image(cmd.size, in.width, in.height, filePpi, s.xResolution,
                                            s.yResolution, dot_unit(s));
        const SrgbImage srgb = to_srgb(in, cmd.colour);
        const ResourceSource res = open_resources(cmd.resources);

        // Plane names, dot counts and PNG files are all indexed by the same k below this number.
        const int planeCount = s.mono ? 1 : 4;
        const auto names = plane_names(planeCount);
        const Dpi dpi{static_cast<double>(s.xResolution), static_cast<double>(s.yResolution)};
        // The simulated print and the coverage map beside it: both the
        // input's pixels times --scale (the sheet at the image's pixels per
        // inch with --paper).
        const double pageInchesW = double(place.pageWidth) / s.xResolution;
        const double pageInchesH = double(place.pageHeight) / s.yResolution;
        // No finer than the dot grid, reduced by one factor so that it keeps
        // the page's shape in inches.
        double simWide = (cmd.size.paper ? pageInchesW * place.xPpi : in.width) * cmd.scale;
        double simHigh = (cmd.size.paper ? pageInchesH * place.yPpi : in.height) * cmd.scale;
        // The larger excess divides both sides. A 3000 x 2000 preview on a page of 2000 x 2000
        // dots gives 1.5, so it becomes 2000 x 1333. The 1.0 keeps smaller previews from being
        // enlarged.
        const double over = std::max({1.0, simWide / place.pageWidth, simHigh / place.pageHeight});
        simWide /= over;
        simHigh /= over;
        // The lower bound catches a small scale that rounds to 0 pixels. The clamp needs a page of
        // at least one dot each way.
        const int simW = std::clamp(static_cast<int>(std::lround(simWide)), 1, place.pageWidth);
        const int simH = std::clamp(static_cast<int>(std::lround(simHigh)), 1, place.pageHeight);
        // Returns before any writer is created and before progress is told of any lines, so a dry
        // run makes no output files.
        if (cmd.dryRun) {
            outcome.report = dry_run_report(name, in, place, s, cmd, planeCount, simW, simH, turned);
            return outcome;
        }
        // Threads for each stage beside the halftoning (the simulated print,
        // each PNG's compression): none of them may set the wall time, and
        // their bytes do not depend on the number.
        const int sideThreads = static_cast<int>(std::max(1u, s.threads / 2));
        // Declared ahead of the consumers, which point into its writers.
        PrintFiles files;
        if (cmd.tiff) {
            files.names.push_back(name + ".tif");
            files.tiff = std::make_unique<TiffWriter>(
                cmd.outDir / files.names.back(), s.mono ? TiffWriter::Kind::Black1 : TiffWriter::Kind::Cmyk1,
                place.pageWidth, place.pageHeight, dpi, std::span<const std::uint8_t>{}, sideThreads);
        } else {
            for (int k = 0; k < planeCount; ++k) {
                files.names.push_back(name + "-" + names[k] + ".png");
                // Level 1: dithered bits come out under 1 % larger than at the
                // default level, in three quarters of its time.
                files.planes.push_back(std::make_unique<PngWriter>(
                    cmd.outDir / files.names.back(), PngWriter::Kind::Plane1, place.pageWidth,
                    place.pageHeight, dpi, PngOptions{.compression = 1, .threads = sideThreads}));
            }
        }

        const auto simPath = cmd.outDir / (name + "-print.png");
        const auto coveragePath = cmd.outDir / (name + "-coverage.png");
        // Derived from the page's inches, so the preview keeps the sheet's physical size: 1200
        // pixels across 8 inches are tagged 150 dpi.
        const Dpi simDpi{simW / pageInchesW, simH / pageInchesH};
        PngWriter simFile(simPath, PngWriter::Kind::Rgb8, simW, simH, simDpi,
                          PngOptions{.compression = 3, .threads = sideThreads});
        // The map's few flat colours compress smaller unfiltered (a third
        // smaller for a photograph's).
        PngWriter coverageFile(coveragePath, PngWriter::Kind::Rgb8, simW, simH, simDpi,
                               PngOptions{.compression = 3, .threads = sideThreads, .filter = false});
        // Their PNGs are encoded on threads of their own: as long as the
        // compositing, and off the consumers' path.
        const std::size_t simRowBytes = static_cast<std::size_t>(simW) * 3;
        // Declaration order matters here: locals are destroyed in reverse, so on an exception the
        // simulator goes before the relay it pushes to, and the relay before the PNG writer it
        // refers to.
        RowRelay simRows(simRowBytes, [&](const std::uint8_t* rgb) { simFile.row(rgb); });
        RowRelay coverageRows(simRowBytes, [&](const std::uint8_t* rgb) { coverageFile.row(rgb); });
        PrintSimulator sim(place.pageWidth, place.pageHeight, planeCount, simW, simH,
                           [&](const std::uint8_t* rgb) { simRows.push(rgb); }, Compositing::Tables,
                           sideThreads);
        CoverageMap coverage(place.pageWidth, place.pageHeight, planeCount, simW, simH,
                             [&](const std::uint8_t* rgb) { coverageRows.push(rgb); });
        // Starts with the file writers; the simulator and the coverage map then join as further
        // readers of the same chunks.
        std::vector<RowConsumer> consumers = files.consumers();
        consumers.push_back([&sim](const PlaneChunk& c) {
            for_each_line(c, [&sim](const std::uint8_t* const* rows) { sim.line(rows); });
        });
        consumers.push_back([&coverage](const PlaneChunk& c) {
            for_each_line(c, [&coverage](const std::uint8_t* const* rows) { coverage.line(rows); });
        });

        // Progress counts page lines. Each job adds its own height once it is known, since the
        // total starts at 0 in run_print.
        progress.add_total(static_cast<std::uint64_t>(place.pageHeight));
        // The consumers are moved in, so the vector must not be used afterwards. The result brings
        // the dots per plane and the halftoning time for the summary.
        const PageRun run = print_page(srgb.image, place, s, res, std::move(consumers), [&](int lines) {
            progress.advance(static_cast<std::uint64_t>(lines));
        });

        // Producers finish before their relays, because a stage may still push rows while
        // finishing. Closing a relay first could leave the end of the preview out of its PNG.
        sim.finish();
        coverage.finish();
        simRows.finish();
        coverageRows.finish();

        // Read before the commits, so the reported time covers the work from opening the input to
        // the last preview row.
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - clock0).count();
        const double area = double(place.pageWidth) * place.pageHeight;
        const std::string inputName = !input ? "built-in chart" : *input == kStdinName ? "standard input" : input->string();
        std::ostringstream text, json;
        text << name << ": " << place.pageWidth << " x " << place.pageHeight << " dots at "
             << s.xResolution << " x " << s.yResolution << " dpi (" << fixed(pageInchesW, 2) << " x "
             << fixed(pageInchesH, 2) << " in), kind " << s.kind << " (" << kind_name(s.kind) << "), "
             << (s.mono ? "monochrome" : "colour") << ", " << fixed(seconds, 2) << " s ("
             << fixed(run.halftoneSeconds, 2) << " s halftoning)\n";
        text << "  input  " << in.format << " " << in.width << " x " << in.height << " pixels at "
             << fixed(place.xPpi, 1) << (place.xPpi != place.yPpi ? " x " + fixed(place.yPpi, 1) : "")
             << " ppi (" << place.ppiSource << "), " << srgb.colour
             << (in.orientation != 1 ? ", turned upright (EXIF orientation " + std::to_string(in.orientation) + ")" : "")
             << "\n";
        if (cmd.size.paper)
            text << "  paper  " << cmd.size.paper->name << ", image " << place.imageWidth << " x "
                 << place.imageHeight << " dots at dot " << place.left << ", " << place.top
                 << (turned ? ", turned a quarter to fit the sheet" : "") << "\n";
        // Applies to each floating-point value in the JSON, which therefore gets six decimals,
        // while the text report picks its digits through fixed().
        json << std::fixed << std::setprecision(6);
        // Names from paths and image metadata are escaped, as a quote or backslash would break the
        // JSON. A missing paper is written as a bare null, not as a string.
        json << "{\n  \"input\": \"" << json_escape(inputName) << "\",\n  \"format\": \""
             << json_escape(in.format) << "\",\n  \"pixels\": [" << in.width << ", " << in.height
             << "],\n  \"colour\": \"" << json_escape(srgb.colour) << "\",\n  \"ppi\": [" << place.xPpi
             << ", " << place.yPpi << "],\n  \"ppiSource\": \"" << place.ppiSource
             << "\",\n  \"paper\": " << (cmd.size.paper ? "\"" + json_escape(cmd.size.paper->name) + "\"" : "null")
             << ",\n  \"width\": " << place.pageWidth << ",\n  \"height\": " << place.pageHeight
             << ",\n  \"xResolution\": " << s.xResolution << ",\n  \"yResolution\": " << s.yResolution
             << ",\n  \"kind\": " << s.kind << ",\n  \"variant\": " << s.variant
             << ",\n  \"tableVariant\": " << s.color.tableVariant
             << ",\n  \"monochrome\": " << (s.mono ? "true" : "false") << ",\n  \"seconds\": " << seconds
             << ",\n  \"halftoneSeconds\": " << run.halftoneSeconds << ",\n  \"planes\": [";
        for (int k = 0; k < planeCount; ++k) {
            // A fraction of the page's dots: 1,000,000 of 8,000,000 is 0.125, shown as 12.50 % in
            // the text and 0.125000 in the JSON.
            const double cover = area > 0 ? run.dots[k] / area : 0;
            text << "  " << std::left << std::setw(8) << names[k] << std::right << std::setw(7)
                 << fixed(cover * 100, 2) << " %  " << std::setw(10) << run.dots[k] << " dots\n";
            // The comma goes before each entry but the first. With a TIFF, every plane names the
            // same file, at index 0.
            json << (k ? "," : "") << "\n    {\"name\": \"" << names[k] << "\", \"file\": \""
                 << json_escape(files.names[cmd.tiff ? 0 : k]) << "\", \"dots\": " << run.dots[k]
                 << ", \"coverage\": " << cover << "}";
        }
        // File names without their directory, so the JSON still matches if the output folder is
        // moved as a whole. Peak and mean are read after coverage.finish().
        json << "\n  ],\n  \"simulatedPrint\": \"" << json_escape(simPath.filename().string())
             << "\",\n  \"coverageMap\": \"" << json_escape(coveragePath.filename().string())
             << "\",\n  \"coveragePeak\": " << coverage.peak() << ",\n  \"coverageMean\": "
             << coverage.mean() << ",\n  \"turned\": " << (turned ? "true" : "false") << "\n}\n";
        text << "  ink    " << fixed(coverage.mean(), 1) << " % on average, " << fixed(coverage.peak(), 1)
             << " % at the fullest area (C+M+Y+K)\n";
        // Commits wait until the rows are written and both reports' figures are built. The JSON
        // comes last, so it is not written if one of the commits throws.
        files.commit();
        simFile.commit();
        coverageFile.commit();
        write_text_file(cmd.outDir / (name + ".json"), json.str());
        text << "  simulated print " << simPath.string() << ", ink coverage " << coveragePath.string() << "\n";
        // Set as the last step, so a failure anywhere above leaves the report empty.
        outcome.report = text.str();
    } catch (const ToolError& e) {
        // This handler comes first to keep the status the error carries; other standard exceptions
        // below become kExitFailure.
        outcome.error = label + ": " + e.what();
        outcome.status = e.status();
    } catch (const std::exception& e) {
        outcome.error = label + ": " + e.what();
        outcome.status = kExitFailure;
    }
    return outcome;
}

}  // namespace

// Takes cmd by value because defaults are written into its settings. Usage errors and bad paths
// throw before any job starts; after that, failures show up in the returned status.
int run_print(PrintCommand cmd) {
    if (cmd.inputs.empty() && !cmd.chart)
        throw ToolError("print: give one or more images, or --chart", kExitUsage);
    default_tables(cmd.settings, cmd.tableGiven, cmd.tableVariantGiven, !cmd.resources);
    if (cmd.settings.threads == 0) {
        // hardware_concurrency may return 0 when the count is unknown, so it is raised to 1.
        const unsigned cpus = std::max(1u, std::thread::hardware_concurrency());
        // Shares the processors among parallel jobs: 16 with 4 jobs gives 4 threads each, 16 with
        // one job is capped at 8, and 4 with 8 jobs gives 0, raised to 1.
        cmd.settings.threads = std::clamp(cpus / static_cast<unsigned>(std::max(1, cmd.jobs)), 1u, 8u);
    }
    // Check the inputs before any work, so a typo costs nothing.
    int fromStdin = 0;
    for (const auto& in : cmd.inputs) {
        // Selects the filesystem overloads that report through ec instead of throwing.
        std::error_code ec;
        if (in == kStdinName) {
            // The stream can be read just once, so a second "-" would have nothing left to decode.
            if (++fromStdin > 1) throw ToolError("print: standard input (-) can be given once", kExitUsage);
            continue;
        }
        // Tested before existence, because a directory exists too and would pass the next check.
        if (std::filesystem::is_directory(in, ec))
            throw ToolError("cannot open " + in.string() + ": it is a directory, not an image");
        if (!std::filesystem::exists(in, ec))
            throw ToolError("cannot open " + in.string() + ": no such file");
    }
    // Built and dropped at once, so that resources it rejects stop the command before any job.
    // Each job opens its own later.
    if (cmd.resources) (void)ResourceSource(*cmd.resources);
    if (!cmd.dryRun) ensure_dir(cmd.outDir);

    // input points into cmd.inputs, or is null for the chart, so that vector must stay unchanged
    // until the workers are joined.
    struct Job {
        std::string name;
        const std::filesystem::path* input;
    };
    std::vector<Job> jobs;
    // Output names come from the stem alone, so a/photo.jpg and b/photo.png clash, as do chart.png
    // and --chart. Rejecting them here keeps one job from overwriting another's files.
    std::set<std::string> names;
    if (cmd.chart) jobs.push_back({"chart", nullptr});
    for (const auto& in : cmd.inputs) jobs.push_back({in == kStdinName ? "stdin" : in.stem().string(), &in});
    for (const Job& j : jobs)
        if (!names.insert(j.name).second)
            throw ToolError("two inputs are named " + j.name + "; their outputs would collide",
                            kExitUsage);

    Progress progress("printing", 0, !cmd.quiet);
    std::vector<JobOutcome> outcomes(jobs.size());
    // Gives each job to exactly one worker without a lock.
    std::atomic<std::size_t> nextJob{0};
    // Guards outcomes, finished and reported, and keeps printed reports from mixing.
    std::mutex outMutex;
    // Index of the next job to report. If job 2 of 0 to 2 ends first, nothing is printed; job 0
    // then prints itself, and job 1 prints 1 and 2.
    std::size_t reported = 0;
    // vector<bool> packs its flags into shared words, so even writes to different elements need
    // the lock.
    std::vector<bool> finished(jobs.size(), false);
    auto worker = [&] {
        // The increment yields the old value, so a worker stops when it draws an index past the
        // last job.
        for (std::size_t i; (i = nextJob++) < jobs.size();) {
            // Runs outside the lock, which is taken just to store and report the result; otherwise
            // the jobs would run one at a time.
            JobOutcome o = print_one(jobs[i].name, jobs[i].input, cmd, progress);
            std::lock_guard<std::mutex> lock(outMutex);
            outcomes[i] = std::move(o);
            finished[i] = true;
            // Report in input order as far as finished.
            while (reported < jobs.size() && finished[reported]) {
                const JobOutcome& done = outcomes[reported];
                progress.above([&] {
                    // Quiet mode silences the report but not the errors, which go to standard
                    // error.
                    if (!cmd.quiet) std::cout << done.report << std::flush;
                    if (!done.error.empty()) std::cerr << "kavrin: error: " << done.error << "\n";
                });
                ++reported;
            }
        }
    };
    // No more threads than jobs. The upper bound is at least 1, since an empty input list without
    // --chart was refused above.
    const int threads = std::clamp(cmd.jobs, 1, static_cast<int>(jobs.size()));
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works as well; with one job no thread is created.
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    // After the joins, outcomes can be read without the mutex.
    for (auto& t : pool) t.join();

    // The first failure in input order sets the exit status, whichever job failed first in time.
    int status = kExitOk;
    for (const auto& o : outcomes)
        if (o.status != kExitOk && status == kExitOk) status = o.status;
    return status;
}

}  // namespace kavrin::tool
