// The whole loop with ArgyllCMS, offline: a target through the engine, the
// reading of its simulated print, colprof, make-lut, and a proof of the
// print made with the new table.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>

#include "support/file_text.h"

extern char** environ;

namespace fs = std::filesystem;

namespace {

// Runs a program with an argument vector (no shell) in the folder of its
// log, standard input from a file (else nothing); its exit status.
int run(const std::vector<std::string>& args, const fs::path& log, const fs::path& input = "/dev/null") {
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t io;
    posix_spawn_file_actions_init(&io);
    posix_spawn_file_actions_addchdir_np(&io, log.parent_path().c_str());
    posix_spawn_file_actions_addopen(&io, 0, input.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&io, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_adddup2(&io, 1, 2);
    pid_t pid = 0;
    const int rc = posix_spawnp(&pid, argv[0], &io, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&io);
    if (rc != 0) return -1;
    int status = 0;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// The rows of a CGATS file's data block, split at blanks.
std::vector<std::vector<std::string>> data_rows(const fs::path& p) {
    std::istringstream in(file_text(p));
    std::vector<std::vector<std::string>> rows;
    bool data = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("BEGIN_DATA", 0) == 0 && line.rfind("BEGIN_DATA_FORMAT", 0) != 0) {
            data = true;
        } else if (line.rfind("END_DATA", 0) == 0 && line.rfind("END_DATA_FORMAT", 0) != 0) {
            data = false;
        } else if (data) {
            std::istringstream fields(line);
            std::vector<std::string> row;
            for (std::string f; fields >> f;) row.push_back(f);
            rows.push_back(row);
        }
    }
    return rows;
}

double number_after(const std::string& json, const std::string& key) {
    std::smatch m;
    if (!std::regex_search(json, m, std::regex("\"" + key + "\": \\{?\"?(?:mean\": )?(-?[0-9.]+)")))
        ADD_FAILURE() << "no " << key << " in the proof";
    return m.empty() ? 1e9 : std::stod(m[1]);
}

}  // namespace

TEST(ArgyllLoop, TargetColprofMakeLutPrintMeetsTheGoals) {
    const fs::path dir = fs::temp_directory_path() / ("kavrin-argyll-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path log = dir / "log.txt";
    const std::string tool = KAVRIN_TOOL;
    auto step = [&](const std::vector<std::string>& args) {
        const int status = run(args, log);
        EXPECT_EQ(status, 0) << args[0] << " " << args[1] << ":\n" << file_text(log);
        return status == 0;
    };
    // A small patch set: ramps, greys, a 4-level cube at 4 black levels and
    // the greys' CMY under a ramp of black.
    ASSERT_TRUE(step({tool, "target", "--kind", "1", "--steps", "4", "--patch", "0.12", "-q", "-o", (dir / "t").string(), "--ti3",
                      (dir / "t" / "loop.ti3").string()}));
    ASSERT_TRUE(step({"colprof", "-v0", "-ql", "-kp", "0", "0.2", "0.5", "1", "1", "-D", "kavrin loop",
                      (dir / "t" / "loop").string()}));
    ASSERT_TRUE(fs::exists(dir / "t" / "loop.icc"));
    ASSERT_TRUE(step({tool, "resources", "dump", (dir / "res").string()}));
    ASSERT_TRUE(step({tool, "make-lut", "--profile", (dir / "t" / "loop.icc").string(), "--no-compensation",
                      "--fade-faces", "-o", (dir / "res" / "100.bin").string()}));
    ASSERT_TRUE(step({tool, "proof", "--chart", "-q", "--ppi", "60", "--resources", (dir / "res").string(), "--profile",
                      (dir / "t" / "loop.icc").string(), "-o", (dir / "proof").string()}));
    const std::string json = file_text(dir / "proof" / "chart-proof.json");
    const double mean = number_after(json, "deltaE2000InGamut");
    std::smatch p95;
    ASSERT_TRUE(std::regex_search(json, p95, std::regex("\"deltaE2000InGamut\": \\{\"mean\": [0-9.]+, \"p95\": ([0-9.]+)")));
    EXPECT_LE(mean, 3);
    EXPECT_LE(std::stod(p95[1]), 6);
    EXPECT_LE(number_after(json, "meanAbsA"), 1.5);
    EXPECT_LE(number_after(json, "meanAbsB"), 1.5);
    EXPECT_LE(number_after(json, "maxAbsAB"), 3);
    EXPECT_NE(json.find("\"monotonic\": true"), std::string::npos);
    fs::remove_all(dir);
}

// chartread reads the target by its .ti2; here with values typed in (-xx)
// in place of an instrument: the simulated print's.  What it writes is what
// calibrate --measurements reads.
TEST(ArgyllLoop, ChartreadReadsTheTargetAndCalibrateTheReading) {
    const fs::path dir = fs::temp_directory_path() / ("kavrin-chartread-" + std::to_string(::getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    const fs::path log = dir / "log.txt";
    const std::string tool = KAVRIN_TOOL;
    ASSERT_EQ(run({tool, "target", "--kind", "1", "--steps", "2", "--patch", "0.12", "-q", "-o", dir.string(), "--ti3",
                   (dir / "sim.ti3").string()},
                  log),
              0)
        << file_text(log);
    const auto ti2 = data_rows(dir / "target.ti2");
    const auto sim = data_rows(dir / "sim.ti3");
    ASSERT_EQ(sim.size(), ti2.size());
    {
        std::ofstream typed(dir / "typed.txt");
        for (const auto& row : sim) typed << row[5] << " " << row[6] << " " << row[7] << "\n";
        typed << "d\n";
    }
    // Bounded: on input it cannot take chartread asks again for ever.  Its
    // exit status is not looked at: Debian's build crashes on the way out of
    // -x mode after writing the file, with its own charts too.
    run({"timeout", "60", "chartread", "-xx", (dir / "target").string()}, log, dir / "typed.txt");
    ASSERT_TRUE(fs::exists(dir / "target.ti3")) << file_text(log);
    const auto read = data_rows(dir / "target.ti3");
    ASSERT_EQ(read.size(), ti2.size());
    for (std::size_t i = 0; i < ti2.size(); ++i) {
        ASSERT_GE(read[i].size(), 9u);
        EXPECT_EQ(read[i][0], ti2[i][0]) << "patch " << i + 1;
        EXPECT_EQ(read[i][1], ti2[i][1]) << "patch " << i + 1 << ": its place on the page";
        for (int k = 0; k < 4; ++k)
            EXPECT_NEAR(std::stod(read[i][2 + k]), std::stod(ti2[i][2 + k]), 1e-3) << "patch " << i + 1;
        EXPECT_NEAR(std::stod(read[i][6]), std::stod(sim[i][5]), 1e-3) << "patch " << i + 1;
    }
    EXPECT_EQ(run({tool, "calibrate", "--kind", "1", "--steps", "2", "-q", "--measurements", (dir / "target.ti3").string(),
                   "-o", (dir / "curves.txt").string()},
                  log),
              0)
        << file_text(log);
    EXPECT_NE(file_text(dir / "curves.txt").find("1 colour 720x720 cyan"), std::string::npos);
    fs::remove_all(dir);
}
