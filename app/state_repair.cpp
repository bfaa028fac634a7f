/*
 * Mends what an interrupted server left on disk, and so has to run before the state is loaded. The
 * state file is read line by line into memory: a printer line sets the name that the job lines
 * after it belong to, and a job saved as processing is rewritten as aborted and reported to the
 * caller. The file is replaced only if a job changed. After that the saved attribute files in the
 * spool folder are stripped, whether or not a job was interrupted; a state file that cannot be
 * opened ends the work before either step.
 */
#include "state_repair.h"

#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <unistd.h>

#include <cups/cups.h>

namespace kavrin::app {

namespace fs = std::filesystem;

namespace {

constexpr int kProcessing = 5;  // IPP job-state values
constexpr int kAborted = 8;
constexpr int kAbortedBySystem = 0x1;  // the job-state-reasons bit

// A "Job" line's options as PAPPL writes them: name="value", with \ and "
// escaped by a backslash.
std::string write_options(const char* directive, int n, cups_option_t* options) {
    std::string line = directive;
    for (int i = 0; i < n; ++i) {
        line += std::string(" ") + options[i].name + "=\"";
        for (const char* p = options[i].value; *p; ++p) {
            // A value such as a"b is written as a\"b, so that the quote does not end the value
            // when the line is parsed again.
            if (*p == '\\' || *p == '"') line += '\\';
            line += *p;
        }
        line += '"';
    }
    return line;
}

bool inside(const fs::path& file, const fs::path& dir) {
    std::error_code e;
    const fs::path f = fs::weakly_canonical(file, e), d = fs::weakly_canonical(dir, e);
    // Paths are compared component by component, not as text: with /var/spool as the folder,
    // /var/spool/a lies inside but /var/spool2/a does not. The folder itself does not count as
    // inside.
    const auto [end, _] = std::mismatch(d.begin(), d.end(), f.begin(), f.end());
    return !e && end == d.end() && f != d;
}

// Attributes PAPPL's job creation adds before it reads the saved ones.
void strip_restored_attributes(const fs::path& file) {
    const int in = open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return;
    ipp_t* attrs = ippNew();
    const bool read = ippReadFile(in, attrs) == IPP_STATE_DATA;
    close(in);
    bool changed = false;
    for (const char* name : {"job-id", "job-name", "job-originating-user-name", "job-uri", "job-uuid",
                             "job-printer-uri"}) {
        // Looping until nothing is found removes repeated copies of a name too.
        while (ipp_attribute_t* a = ippFindAttribute(attrs, name, IPP_TAG_ZERO)) {
            ippDeleteAttribute(attrs, a);
            changed = true;
        }
    }
    // A file that could not be read to its end is left as it was, since writing it back would lose
    // the attributes that were not read.
    if (read && changed) {
        const fs::path temp = file.string() + ".new";
        const int out = open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        bool ok = out >= 0 && ippWriteFile(out, attrs) == IPP_STATE_DATA;
        // A failed close also counts as a failed write, so the rename below replaces the old file
        // only with a complete one.
        if (out >= 0) ok = close(out) == 0 && ok;
        std::error_code e;
        if (ok) fs::rename(temp, file, e);
        else fs::remove(temp, e);
    }
    ippDelete(attrs);
}

}  // namespace

std::vector<InterruptedJob> repair_saved_state(const fs::path& stateFile, const fs::path& spoolDir) {
    std::vector<InterruptedJob> interrupted;
    std::ifstream in(stateFile);
    if (!in) return interrupted;
    std::ostringstream out;
    std::string line, printer;
    bool changed = false;
    while (std::getline(in, line)) {
        const auto start = line.find_first_not_of(" \t");
        const std::string body = start == std::string::npos ? "" : line.substr(start);
        if (body.rfind("<Printer ", 0) == 0 && body.back() == '>') {
            cups_option_t* options = nullptr;
            // Cuts off the 9 characters of "<Printer " and the closing bracket: <Printer name="A">
            // has 18 characters, which leaves the 8 of name="A".
            const std::string attributes = body.substr(9, body.size() - 10);
            const int n = cupsParseOptions(attributes.c_str(), 0, &options);
            const char* name = cupsGetOption("name", n, options);
            printer = name ? name : "";
            cupsFreeOptions(n, options);
        } else if (body.rfind("Job ", 0) == 0) {
            cups_option_t* options = nullptr;
            const int n = cupsParseOptions(body.c_str() + 4, 0, &options);
            const char* state = cupsGetOption("state", n, options);
            const char* id = cupsGetOption("id", n, options);
            if (state && id && std::atoi(state) == kProcessing) {
                // The count changes as options are removed and added, so m follows it and must be
                // the one used to write and free them.
                int m = n;
                if (const char* file = cupsGetOption("filename", m, options)) {
                    std::error_code e;
                    // Only a document under the spool folder is deleted; a path elsewhere stays on
                    // disk, though the job forgets it either way.
                    if (inside(file, spoolDir)) fs::remove(file, e);
                    m = cupsRemoveOption("filename", m, &options);
                }
                const char* reasons = cupsGetOption("state_reasons", m, options);
                // The new bit joins the reasons already saved: 0 becomes 1, and 4 becomes 5.
                const int bits = (reasons ? std::atoi(reasons) : 0) | kAbortedBySystem;
                // Adding an option whose name exists replaces its value, so the line keeps a
                // single state.
                m = cupsAddIntegerOption("state", kAborted, m, &options);
                m = cupsAddIntegerOption("state_reasons", bits, m, &options);
                m = cupsAddIntegerOption("completed", static_cast<int>(std::time(nullptr)), m, &options);
                // The line's original indentation is put back in front of the rebuilt options.
                line = line.substr(0, start) + write_options("Job", m, options);
                interrupted.push_back({printer, std::atoi(id)});
                changed = true;
                cupsFreeOptions(m, options);
            } else {
                cupsFreeOptions(n, options);
            }
        }
        out << line << '\n';
    }
    in.close();
    if (changed) {
        const fs::path temp = stateFile.string() + ".new";
        std::ofstream(temp) << out.str();
        std::error_code e;
        fs::rename(temp, stateFile, e);
    }
    std::error_code e;
    // Given an error code, the iterator is simply empty when the spool folder cannot be opened.
    for (const auto& entry : fs::directory_iterator(spoolDir, e))
        if (entry.path().extension() == ".ipp" && entry.is_regular_file(e)) strip_restored_attributes(entry.path());
    return interrupted;
}

}  // namespace kavrin::app
