/*
 * Runs the tool's commands: each reads its input, drives the library or the profile code, and
 * writes files, returning an exit status or throwing a ToolError. Printing is the one command with
 * threads: run_print checks all inputs, hands out jobs through a counter, and print_one turns each
 * into plane images, a simulated print and a JSON report. Separation and the table check drive the
 * colour object in the same order: create it, feed it resources, translate, close. Library
 * failures pass through expect(), which is given the name of the call for its message.
 */
#include "commands.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "builtin_resources.h"
#include "chart.h"
#include "icc_lut.h"
#include "image_io.h"
#include "library_error.h"
#include "progress.h"
#include "simulate.h"

namespace kavrin::tool {

std::array<int, 2> parse_resolution(const std::string& text) {
    int x = 0, y = 0;
    char sep = 0, extra = 0;
    // Exactly three conversions means two numbers with one character between them and nothing
    // after: 720x is too short, and even a blank after 720x360 is refused.
    if (std::sscanf(text.c_str(), "%d%c%d%c", &x, &sep, &y, &extra) != 3 ||
        (sep != 'x' && sep != 'X') || x <= 0 || y <= 0)
        throw ToolError("resolution must be written XxY in dots per inch, e.g. 720x360, not \"" +
                            text + "\"",
                        kExitUsage);
    return {x, y};
}

namespace {

void ensure_dir(const std::filesystem::path& dir) {
    std::error_code ec;
    // With an error code this call does not throw, and a directory that already exists is no
    // error; the test below decides whether the path is usable.
    std::filesystem::create_directories(dir, ec);
    if (ec || !std::filesystem::is_directory(dir))
        throw ToolError("cannot create directory " + dir.string() +
                        (ec ? ": " + ec.message() : std::string()));
}

ResourceSource open_resources(const std::optional<std::filesystem::path>& dir) {
    return dir ? ResourceSource(*dir) : ResourceSource();
}

std::string json_escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '"' || c == '\\') out += '\\';
        // Bytes from 0x80 up are copied unchanged, so UTF-8 names stay intact; without the cast
        // they would be negative where char is signed and be escaped by mistake.
        if (static_cast<unsigned char>(c) < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
        } else {
            out += c;
        }
    }
    return out;
}

// Used for the text report only; the JSON file carries the number.
const char* kind_name(int kind) {
    switch (kind) {
        case 0: return "eight-colour dither";
        case 1: return "error diffusion";
        case 2: return "screen (engine A)";
        case 3: return "dither";
        default: return "other";
    }
}

struct JobOutcome {
    std::string report;  // stdout text
    std::string error;
    int status = kExitOk;
};

// Runs a whole job and turns every standard exception into an outcome, because one that left a
// worker thread would end the process. A null input means the built-in chart. The report is set as
// the last step, so a failed job has an error and no report, though files written before the
// failure remain.
JobOutcome print_one(const std::string& name, const std::filesystem::path* input,
                     const PrintCommand& cmd, Progress& progress) {
    JobOutcome outcome;
    try {
        const RgbImage image = input ? read_png(*input) : make_chart();
        const ResourceSource res = open_resources(cmd.resources);
        const auto grid = dot_grid(cmd.settings, image.width, image.height);
        // The total grows as jobs start, by the number of dot rows this job will print.
        progress.add_total(static_cast<std::uint64_t>(grid[1]));
        int reported = 0;
        PrintResult print = print_image(image, cmd.settings, res, [&](int done, int) {
            // The callback receives a running count while the shared progress wants increments:
            // counts of 10 and then 25 advance it by 10 and 15.
            progress.advance(static_cast<std::uint64_t>(done - reported));
            reported = done;
        });

        // The scale applies to the input's size, rounded and at least one pixel. The result is
        // then capped at the printed dots, so the simulation is never asked for more pixels than
        // there are dots: 512 pixels at scale 0.5 ask for 256.
        int simW = std::max(1, static_cast<int>(std::lround(image.width * cmd.scale)));
        int simH = std::max(1, static_cast<int>(std::lround(image.height * cmd.scale)));
        simW = std::min(simW, print.width);
        simH = std::min(simH, print.height);
        const RgbImage sim = simulate_print(print, simW, simH);

        const auto names = plane_names(print);
        std::vector<std::string> files;
        for (std::size_t k = 0; k < print.planes.size(); ++k) {
            // File names are the job's name plus the plane's name, which is why run_print insists
            // on distinct job names.
            const auto path = cmd.outDir / (name + "-" + names[k] + ".png");
            write_png_plane(path, print.planes[k]);
            files.push_back(path.filename().string());
        }
        const auto simPath = cmd.outDir / (name + "-print.png");
        write_png_rgb(simPath, sim);

        // Multiplied as a double, so a large print cannot overflow int.
        const double area = double(print.width) * print.height;
        std::ostringstream text, json;
        text << std::fixed << std::setprecision(2);
        json << std::fixed << std::setprecision(6);
        text << name << ": " << print.width << " x " << print.height << " dots at "
             << cmd.settings.xResolution << " x " << cmd.settings.yResolution << " dpi, kind "
             << cmd.settings.kind << " (" << kind_name(cmd.settings.kind) << "), "
             << (cmd.settings.mono ? "monochrome" : "colour") << ", " << print.seconds << " s\n";
        json << "{\n  \"input\": \"" << json_escape(input ? input->string() : "built-in chart")
             << "\",\n  \"width\": " << print.width << ",\n  \"height\": " << print.height
             << ",\n  \"xResolution\": " << cmd.settings.xResolution
             << ",\n  \"yResolution\": " << cmd.settings.yResolution
             << ",\n  \"kind\": " << cmd.settings.kind << ",\n  \"variant\": "
             << cmd.settings.variant << ",\n  \"monochrome\": "
             << (cmd.settings.mono ? "true" : "false") << ",\n  \"seconds\": " << print.seconds
             << ",\n  \"planes\": [";
        for (std::size_t k = 0; k < print.planes.size(); ++k) {
            // A share from 0 to 1 in the JSON, a percentage in the text: 1250 dots on 100 x 50 are
            // 0.25 and 25.00 %. An empty print counts as 0 instead of dividing by zero.
            const double cover = area > 0 ? print.dots[k] / area : 0;
            text << "  " << std::left << std::setw(8) << names[k] << std::right << std::setw(7)
                 << cover * 100 << " %  " << std::setw(10) << print.dots[k] << " dots\n";
            // The comma goes before each entry except the first, so the list has none at its end,
            // which JSON would not allow.
            json << (k ? "," : "") << "\n    {\"name\": \"" << names[k] << "\", \"file\": \""
                 << json_escape(files[k]) << "\", \"dots\": " << print.dots[k]
                 << ", \"coverage\": " << cover << "}";
        }
        json << "\n  ],\n  \"simulatedPrint\": \"" << json_escape(simPath.filename().string())
             << "\"\n}\n";
        write_text_file(cmd.outDir / (name + ".json"), json.str());
        text << "  simulated print " << simPath.string() << "\n";
        outcome.report = text.str();
    } catch (const ToolError& e) {
        // A ToolError keeps its own exit status; other exceptions end as the general failure
        // below.
        outcome.error = (input ? input->string() : std::string("chart")) + ": " + e.what();
        outcome.status = e.status();
    } catch (const std::exception& e) {
        outcome.error = (input ? input->string() : std::string("chart")) + ": " + e.what();
        outcome.status = kExitFailure;
    }
    return outcome;
}

}  // namespace

// Takes the command by value because it fills in the table number. Everything up to the progress
// display runs on the calling thread, so errors there end the command before a job starts.
int run_print(PrintCommand cmd) {
    if (cmd.inputs.empty() && !cmd.chart)
        throw ToolError("print: give one or more PNG images, or --chart", kExitUsage);
    if (cmd.scale <= 0) throw ToolError("--scale must be positive", kExitUsage);
    if (cmd.settings.mono && !cmd.tableGiven) cmd.settings.color.tableNumber = 1;
    // Check the inputs before any work, so a typo costs nothing.
    for (const auto& in : cmd.inputs) {
        std::error_code ec;
        if (!std::filesystem::is_regular_file(in, ec))
            throw ToolError("cannot open " + in.string() + ": no such file");
    }
    // Opened and dropped at once: an exception from it stops the command here, before the output
    // directory is made. Each job opens its own source later.
    if (cmd.resources) (void)ResourceSource(*cmd.resources);
    ensure_dir(cmd.outDir);

    struct Job {
        std::string name;
        const std::filesystem::path* input;
    };
    std::vector<Job> jobs;
    std::set<std::string> names;
    if (cmd.chart) jobs.push_back({"chart", nullptr});
    // Jobs point into cmd.inputs, which must not change until the threads have joined. The name is
    // the file name without directory and extension, so a/x.png and b/x.png clash, as does
    // chart.png with --chart.
    for (const auto& in : cmd.inputs) jobs.push_back({in.stem().string(), &in});
    for (const Job& j : jobs)
        if (!names.insert(j.name).second)
            throw ToolError("two inputs are named " + j.name + "; their outputs would collide",
                            kExitUsage);

    Progress progress("printing", 0, !cmd.quiet);
    std::vector<JobOutcome> outcomes(jobs.size());
    std::atomic<std::size_t> nextJob{0};
    std::mutex outMutex;
    std::size_t reported = 0;
    // vector<bool> packs several flags into one byte, so even different entries may only be
    // written under the mutex.
    std::vector<bool> finished(jobs.size(), false);
    auto worker = [&] {
        for (std::size_t i; (i = nextJob++) < jobs.size();) {
            JobOutcome o = print_one(jobs[i].name, jobs[i].input, cmd, progress);
            // Printing runs outside the lock; storing and reporting run inside it, which keeps the
            // reports of two jobs from mixing.
            std::lock_guard<std::mutex> lock(outMutex);
            outcomes[i] = std::move(o);
            finished[i] = true;
            // Report in input order as far as finished.
            while (reported < jobs.size() && finished[reported]) {
                // If job 2 ends before job 0, its report waits; the thread that finishes the gap
                // prints all reports that have become due.
                const JobOutcome& done = outcomes[reported];
                progress.above([&] {
                    if (!cmd.quiet) std::cout << done.report << std::flush;
                    if (!done.error.empty()) std::cerr << "kavrin: error: " << done.error << "\n";
                });
                ++reported;
            }
        }
    };
    // There is at least one job at this point, so the upper bound is never below the lower. The
    // calling thread works too, hence the loop below starts at 1.
    const int threads = std::clamp(cmd.jobs, 1, static_cast<int>(jobs.size()));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();

    // The status is that of the first failed job in input order, whichever failed first in time. A
    // failure does not stop the other jobs.
    int status = kExitOk;
    for (const auto& o : outcomes)
        if (o.status != kExitOk && status == kExitOk) status = o.status;
    return status;
}

int run_separate(SeparateCommand cmd) {
    if (cmd.settings.mono && !cmd.tableGiven) cmd.settings.color.tableNumber = 1;
    const RgbImage image = read_png(cmd.input);
    const ResourceSource res = open_resources(cmd.resources);
    HalftoneParams params = halftone_params(cmd.settings, static_cast<std::uint32_t>(image.width));
    // Set after halftone_params so that these values win: the rows passed to translate below are
    // packed RGB.
    params.pixelFormat = 1;  // R, G, B, 3 bytes a pixel
    params.colorMode = 1;
    ColorMatch cm = expect(ColorMatch::create(cmd.settings.color, params), "CmNewThk");
    // The colour object names the resource it wants next, and each answer leads to another number
    // until it returns -1.
    std::int32_t next = cm.first_resource();
    for (int guard = 0; next != -1; ++guard) {
        // At most 32 resources are supplied, so a set whose entries lead in a circle ends in an
        // error and not in an endless loop.
        if (guard == 32) throw ToolError("the colour object keeps asking for resources");
        auto r = cm.set_resource(res.get(next));
        // Only the first answer gets this message, since that is where the index is searched for
        // the settings. The same code later on is reported by expect() with the resource number.
        if (!r && r.code() == RC_RESOURCE_NOT_FOUND && guard == 0)
            throw ToolError("no entry of the resource index fits these settings", kExitLibrary);
        next = expect(std::move(r), "CmSetResourceThk with resource " + std::to_string(next));
    }
    // Has to precede the translation, because the buffer below reserves exactly four bytes a
    // pixel.
    if (cm.lut()->channelCount != 4)
        throw ToolError("the lookup table has " + std::to_string(cm.lut()->channelCount) +
                        " channels; a CMYK separation needs 4");
    // The cast comes first so that the product is computed in size_t and does not overflow int on
    // a large image.
    std::vector<std::uint8_t> cmyk(static_cast<std::size_t>(image.width) * image.height * 4);
    constexpr int kRun = 8192;  // runs stay well inside 16-bit byte positions
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; x += kRun) {
            // The last run takes what is left: a row of 20000 pixels is translated as 8192, 8192
            // and 3616. A full run is 24576 bytes in and 32768 out.
            const int n = std::min(kRun, image.width - x);
            const std::uint8_t* src = image.at(x, y);
            std::uint8_t* dst = &cmyk[(static_cast<std::size_t>(y) * image.width + x) * 4];
            expect(cm.translate({src, static_cast<std::size_t>(n) * 3},
                                {dst, static_cast<std::size_t>(n) * 4}, n),
                   "CmTranslateColorsThk");
        }
    // Closed explicitly so that a failure is reported, and before the file is written, so no
    // output appears in that case.
    expect(cm.close(), "CmDeleteThk");
    write_tiff_cmyk(cmd.output, image.width, image.height, cmyk);
    return kExitOk;
}

int run_adjust(const AdjustCommand& cmd) {
    RgbImage image = read_png(cmd.input);
    PreviewOptions options{};
    options.sharpenMode = cmd.sharpen;
    Preview preview = expect(Preview::create(cmd.color, options, 1), "PreviewNewThk");
    const std::size_t rowBytes = static_cast<std::size_t>(image.width) * 3;
    for (int y = 0; y < image.height; ++y) {
        // The same row is source and destination, so the image is changed in place and needs no
        // second buffer. The input file is left alone unless the output names it.
        std::span<std::uint8_t> row{image.at(0, y), rowBytes};
        expect(preview.translate(row, row, static_cast<std::uint32_t>(image.width)),
               "PreviewTranslateColorsThk");
    }
    expect(preview.close(), "PreviewDeleteThk");
    write_png_rgb(cmd.output, image);
    return kExitOk;
}

// Sends random colours through the encoded table by way of the library and compares the inks with
// values computed directly from the profiles. It returns the differences and sets no limit itself;
// it throws when the table cannot be loaded or lacks four channels.
LutCheck check_lut(const std::vector<std::uint8_t>& resource, const MakeLutCommand& how) {
    // A one-entry index that leads straight to the table (resource 1).
    const std::string index =
        "check index\r\n/\r\nlut halftone kind variant xres yres class table\r\n"
        "1 0 k1 v0 720 720 c0 0\r\n/\r\nk0 k1\r\nv0\r\nc0\r\n";
    // Kind 1 at 720 x 720 has to match the single entry of the index above; with other values the
    // lookup would not lead to resource 1.
    ColorSettings settings{};
    HalftoneParams params{};
    params.kind = 1;
    params.pixelFormat = 1;
    params.colorMode = 1;
    params.xResolution = params.yResolution = 720;
    params.lineWidth = 1;
    ColorMatch cm = expect(ColorMatch::create(settings, params), "CmNewThk");
    const std::vector<std::uint8_t> indexBytes(index.begin(), index.end());
    std::int32_t next = expect(cm.set_resource(indexBytes), "CmSetResourceThk with the index");
    if (next != 1) throw ToolError("the check index asked for resource " + std::to_string(next));
    next = expect(cm.set_resource(resource), "CmSetResourceThk with the lookup table");
    if (cm.lut()->channelCount != 4) throw ToolError("the lookup table is not a 4-channel table");

    // These options must describe the table as it was made, or the comparison measures the
    // difference in settings. run_make_lut fills its own from the same command.
    IccLutOptions o;
    o.outputProfile = how.profile;
    o.inputProfile = how.input;
    o.perceptual = !how.relative;
    o.compensate = how.compensate;
    o.toneAtZero = how.tone;
    IccTransform t(o);
    // The fixed seed makes repeated runs of one build test the same colours, so their figures can
    // be compared.
    std::mt19937 rng(20261218);
    std::uniform_int_distribution<int> level(0, 255);
    LutCheck result;
    double total = 0;
    // At least one sample, which also keeps the mean below from dividing by zero.
    const int n = std::max(1, how.samples);
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(n) * 3), ink(static_cast<std::size_t>(n) * 4);
    for (auto& v : rgb) v = static_cast<std::uint8_t>(level(rng));
    // Translated in batches: 10000 samples go as 4096, 4096 and 1808.
    for (int i = 0; i < n; i += 4096) {
        const int m = std::min(4096, n - i);
        expect(cm.translate({&rgb[static_cast<std::size_t>(i) * 3], static_cast<std::size_t>(m) * 3},
                            {&ink[static_cast<std::size_t>(i) * 4], static_cast<std::size_t>(m) * 4}, m),
               "CmTranslateColorsThk");
    }
    for (int i = 0; i < n; ++i) {
        const int r = rgb[i * 3], g = rgb[i * 3 + 1], b = rgb[i * 3 + 2];
        // Starts with no ink, so a monochrome table is expected to hold 0 for C, M and Y and only
        // the black is computed, from the colour's lightness.
        std::array<double, 4> want{};
        if (how.mono)
            want[3] = t.black_for_lightness(t.lightness(r, g, b));
        else
            want = t.cmyk(r, g, b);
        if (r == 255 && g == 255 && b == 255) want = {};  // the table keeps paper white ink-free
        // Brings the computed inks to the form in which the table stores them, so that both sides
        // of the difference use one scale. It follows the white rule, so white passes through it
        // as well.
        for (double& w : want) w = stored_ink(w, o);
        for (int c = 0; c < 4; ++c) {
            const double d = std::fabs(want[c] - ink[static_cast<std::size_t>(i) * 4 + c]);
            result.largest = std::max(result.largest, d);
            total += d;
        }
    }
    result.colours = n;
    // Averaged over single inks, four per colour: one ink off by 8 in two samples gives a mean of
    // 1 and a largest of 8.
    result.mean = total / (4.0 * n);
    expect(cm.close(), "CmDeleteThk");
    return result;
}

int run_make_lut(const MakeLutCommand& cmd) {
    IccLutOptions o;
    o.outputProfile = cmd.profile;
    o.inputProfile = cmd.input;
    o.gridSize = cmd.grid;
    o.perceptual = !cmd.relative;
    o.monochrome = cmd.mono;
    o.compensate = cmd.compensate;
    o.toneAtZero = cmd.tone;
    std::vector<std::uint8_t> bytes;
    try {
        bytes = encode_lut(make_icc_lut(o));
    } catch (const ToolError&) {
        throw;
    } catch (const std::exception& e) {
        throw ToolError(std::string("make-lut: ") + e.what());
    }
    if (cmd.check) {
        // Checks the encoded bytes, the same ones written below. If the check throws, no file is
        // written; a large difference is only printed.
        const LutCheck c = check_lut(bytes, cmd);
        std::cout << std::fixed << std::setprecision(2) << "check: " << c.colours
                  << " colours, largest difference " << c.largest << ", mean " << c.mean
                  << " (ink units of 255)\n";
    }
    write_binary_file(cmd.output, bytes);
    return kExitOk;
}

int run_dump_resources(const std::filesystem::path& dir) {
    ensure_dir(dir);
    for (std::size_t i = 0; i < kBuiltinResourceCount; ++i) {
        const BuiltinResource& r = kBuiltinResources[i];
        // The file name comes from the resource's own number, not from its place in the array.
        write_binary_file(resource_file(dir, r.number),
                          std::vector<std::uint8_t>(r.bytes, r.bytes + r.size));
    }
    std::cout << "wrote " << kBuiltinResourceCount << " resources to " << dir.string() << "\n";
    return kExitOk;
}

int run_write_chart(const std::filesystem::path& output) {
    write_png_rgb(output, make_chart());
    return kExitOk;
}

}  // namespace kavrin::tool
