// kavrin print: the chain for each input, planes, simulated print, summary.
#include <algorithm>
#include <atomic>
#include <cmath>
#include <iomanip>
#include <iostream>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include "chart.h"
#include "command_support.h"
#include "commands.h"
#include "image_io.h"
#include "progress.h"
#include "simulate.h"
#include "tool_error.h"

namespace kavrin::tool {

namespace {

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

JobOutcome print_one(const std::string& name, const std::filesystem::path* input,
                     const PrintCommand& cmd, Progress& progress) {
    JobOutcome outcome;
    try {
        const RgbImage image = input ? read_png(*input) : make_chart();
        const ResourceSource res = open_resources(cmd.resources);
        PrintSettings settings = cmd.settings;
        if (cmd.printWidth > 0) settings.ppi = image.width / cmd.printWidth;
        const auto grid = dot_grid(settings, image.width, image.height);
        progress.add_total(static_cast<std::uint64_t>(grid[1]));
        int reported = 0;
        PrintResult print = print_image(image, settings, res, [&](int done, int) {
            progress.advance(static_cast<std::uint64_t>(done - reported));
            reported = done;
        });

        int simW = std::max(1, static_cast<int>(std::lround(image.width * cmd.scale)));
        int simH = std::max(1, static_cast<int>(std::lround(image.height * cmd.scale)));
        simW = std::min(simW, print.width);
        simH = std::min(simH, print.height);
        const RgbImage sim = simulate_print(print, simW, simH);

        const auto names = plane_names(print);
        std::vector<std::string> files;
        for (std::size_t k = 0; k < print.planes.size(); ++k) {
            const auto path = cmd.outDir / (name + "-" + names[k] + ".png");
            write_png_plane(path, print.planes[k]);
            files.push_back(path.filename().string());
        }
        const auto simPath = cmd.outDir / (name + "-print.png");
        write_png_rgb(simPath, sim);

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
             << ",\n  \"ppi\": " << settings.ppi
             << ",\n  \"xResolution\": " << cmd.settings.xResolution
             << ",\n  \"yResolution\": " << cmd.settings.yResolution
             << ",\n  \"kind\": " << cmd.settings.kind << ",\n  \"variant\": "
             << cmd.settings.variant << ",\n  \"monochrome\": "
             << (cmd.settings.mono ? "true" : "false") << ",\n  \"seconds\": " << print.seconds
             << ",\n  \"planes\": [";
        for (std::size_t k = 0; k < print.planes.size(); ++k) {
            const double cover = area > 0 ? print.dots[k] / area : 0;
            text << "  " << std::left << std::setw(8) << names[k] << std::right << std::setw(7)
                 << cover * 100 << " %  " << std::setw(10) << print.dots[k] << " dots\n";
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
        outcome.error = (input ? input->string() : std::string("chart")) + ": " + e.what();
        outcome.status = e.status();
    } catch (const std::exception& e) {
        outcome.error = (input ? input->string() : std::string("chart")) + ": " + e.what();
        outcome.status = kExitFailure;
    }
    return outcome;
}

}  // namespace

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
    if (cmd.resources) (void)ResourceSource(*cmd.resources);
    ensure_dir(cmd.outDir);

    struct Job {
        std::string name;
        const std::filesystem::path* input;
    };
    std::vector<Job> jobs;
    std::set<std::string> names;
    if (cmd.chart) jobs.push_back({"chart", nullptr});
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
    std::vector<bool> finished(jobs.size(), false);
    auto worker = [&] {
        for (std::size_t i; (i = nextJob++) < jobs.size();) {
            JobOutcome o = print_one(jobs[i].name, jobs[i].input, cmd, progress);
            std::lock_guard<std::mutex> lock(outMutex);
            outcomes[i] = std::move(o);
            finished[i] = true;
            // Report in input order as far as finished.
            while (reported < jobs.size() && finished[reported]) {
                const JobOutcome& done = outcomes[reported];
                progress.above([&] {
                    if (!cmd.quiet) std::cout << done.report << std::flush;
                    if (!done.error.empty()) std::cerr << "kavrin: error: " << done.error << "\n";
                });
                ++reported;
            }
        }
    };
    const int threads = std::clamp(cmd.jobs, 1, static_cast<int>(jobs.size()));
    std::vector<std::thread> pool;
    for (int t = 1; t < threads; ++t) pool.emplace_back(worker);
    worker();
    for (auto& t : pool) t.join();

    int status = kExitOk;
    for (const auto& o : outcomes)
        if (o.status != kExitOk && status == kExitOk) status = o.status;
    return status;
}

}  // namespace kavrin::tool
