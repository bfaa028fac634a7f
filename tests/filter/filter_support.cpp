/*
 * Runs a program with its streams tied to files, and turns CUPS raster files into pages in memory
 * and back. A test typically takes a folder from temp_dir, writes pages built on page_header,
 * calls run, and reads the output with read_raster. Failures to open, start or read a whole page
 * are thrown as runtime_error, while the program's own failure is returned in Run. The folders
 * share one base folder, made on first use and removed at exit.
 */
#include "filter_support.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "support/file_text.h"
#include "support/raster_fixtures.h"

// POSIX leaves the declaration of environ to the program.
extern char** environ;

namespace filtertest {

std::vector<RasterPage> read_raster(const std::string& path) {
    std::vector<RasterPage> pages;
    const int fd = open(path.c_str(), O_RDONLY);
    if (fd < 0) throw std::runtime_error("cannot open " + path);
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_READ);
    RasterPage p;
    // A null r, where CUPS finds no raster stream, skips the loop and gives the empty list.
    while (r != nullptr && cupsRasterReadHeader2(r, &p.header)) {
        // Widening the first factor makes the product a size_t, so it does not wrap at 32 bits.
        p.pixels.assign(std::size_t{p.header.cupsBytesPerLine} * p.header.cupsHeight, 0);
        const unsigned got = cupsRasterReadPixels(r, p.pixels.data(), static_cast<unsigned>(p.pixels.size()));
        if (got != p.pixels.size()) throw std::runtime_error(path + ": a page is cut short");
        pages.push_back(p);
    }
    if (r != nullptr) cupsRasterClose(r);
    // cupsRasterClose leaves the descriptor open, so it is closed separately.
    close(fd);
    return pages;
}

void write_raster(const std::string& path, const std::vector<RasterPage>& pages) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd < 0) throw std::runtime_error("cannot write " + path);
    cups_raster_t* r = cupsRasterOpen(fd, CUPS_RASTER_WRITE);
    // Each page is copied because the CUPS write calls take non-const pointers.
    for (RasterPage p : pages) {
        cupsRasterWriteHeader2(r, &p.header);
        if (!p.pixels.empty()) cupsRasterWritePixels(r, p.pixels.data(), static_cast<unsigned>(p.pixels.size()));
    }
    cupsRasterClose(r);
    close(fd);
}

cups_page_header2_t page_header(unsigned colorSpace, unsigned width, unsigned height,
                                unsigned xdpi, unsigned ydpi) {
    cups_page_header2_t h = kavrin::driver::test::raster_header(colorSpace, width, height, xdpi, ydpi);
    // PageSize is in points, 72 to the inch, rounded down: 7200 dots at 720 dpi give 720, and 10
    // dots give 1.
    h.PageSize[0] = width * 72 / xdpi;
    h.PageSize[1] = height * 72 / ydpi;
    return h;
}

Run run(const std::vector<std::string>& argv, const std::string& in, const std::string& out,
        const std::vector<std::string>& env) {
    // Each call gets a folder of its own, so one run's stderr does not overwrite another's.
    const std::string errPath = temp_dir() + "/stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, in.empty() ? "/dev/null" : in.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    std::vector<std::string> envs;
    for (char** e = environ; *e != nullptr; ++e) envs.emplace_back(*e);
    envs.insert(envs.end(), env.begin(), env.end());
    // These arrays only point into the strings of argv and envs, so envs must be complete before
    // they are filled and stay unchanged until the spawn.
    std::vector<char*> args, envp;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    for (const std::string& e : envs) envp.push_back(const_cast<char*>(e.c_str()));
    args.push_back(nullptr);
    envp.push_back(nullptr);
    pid_t pid = 0;
    Run r;
    // posix_spawn does not search PATH, so argv[0] must be a path to the program.
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), envp.data()) != 0)
        throw std::runtime_error("cannot run " + argv[0]);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // Waiting for the end comes before reading errPath, so the stderr text is complete.
    waitpid(pid, &status, 0);
    // An exit with 3 gives 3; an end by signal 11 gives 139.
    r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.errors = read_file(errPath);
    return r;
}

std::string temp_dir() {
    // Removed by its destructor at exit.  (A callback registered with
    // atexit while this is being made would run after it is destroyed.)
    struct Base {
        std::filesystem::path path;
        ~Base() {
            std::error_code ec;
            // The error_code overload reports a failed removal without throwing, which would end
            // the process from a destructor.
            std::filesystem::remove_all(path, ec);
        }
    };
    // The lambda runs once, on the first call; later calls only add numbered folders 0, 1, 2 under
    // the same base.
    static const Base base{[] {
        std::string t = (std::filesystem::temp_directory_path() / "kavrin-filter-XXXXXX").string();
        // mkdtemp replaces the X's in place, so t holds the real name afterwards.
        if (mkdtemp(t.data()) == nullptr) throw std::runtime_error("mkdtemp");
        return std::filesystem::path(t);
    }()};
    static int next = 0;
    const std::filesystem::path p = base.path / std::to_string(next++);
    std::filesystem::create_directory(p);
    return p.string();
}

std::string read_file(const std::string& path) { return file_text(path); }

}  // namespace filtertest
