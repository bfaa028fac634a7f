#include "system_setup.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

#include "document_filters.h"
#include "driver.h"
#include "driver_error.h"
#include "setups.h"
#include "printer_icc_profiles.h"
#include "printer_panel.h"
#include "state_repair.h"
#include "unsupported_format.h"

namespace kavrin::app {

namespace {

// Also names the state file and the default state folder, so with a new name the saved state would
// no longer be found.
constexpr const char* kName = "kavrin-printer-app";

pappl_pr_driver_t kDrivers[] = {{kDriverName, "Kavrin Colour Ink-jet", nullptr, nullptr}};

const char* option(const char* name, int n, cups_option_t* options) {
    return cupsGetOption(name, n, options);
}

// The folder state and spool live in when no option says: PAPPL's choice
// for a server of this name.
std::string default_state_directory() {
    // The first variable that is set wins, and this one comes even before the check for root. With
    // none set, user 1000 and a temporary folder of /tmp get /tmp/kavrin-printer-app1000.
    if (const char* snap = std::getenv("SNAP_COMMON")) return snap;
    if (getuid() == 0) return "/var/lib/" + std::string(kName);
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME")) return std::string(xdg) + "/" + kName;
    if (const char* home = std::getenv("HOME")) return std::string(home) + "/.config/" + kName;
    return std::string(papplGetTempDir()) + "/" + kName + std::to_string(getuid());
}

// The whole text must be a plain decimal number: 600s, +600, an empty text and values too large
// for int fail. A number outside the limits is still stored in out before false is returned, so
// callers must not go on with it.
bool parse_int(const char* text, int lower, int upper, int& out) {
    const char* end = text + std::strlen(text);
    auto [p, ec] = std::from_chars(text, end, out);
    return ec == std::errc() && p == end && out >= lower && out <= upper;
}

// No option gives warn, an unknown word gives nullopt, and case matters: Info is refused.
std::optional<pappl_loglevel_t> log_level(const char* v) {
    if (!v) return PAPPL_LOGLEVEL_WARN;
    static const std::pair<const char*, pappl_loglevel_t> levels[] = {
        {"fatal", PAPPL_LOGLEVEL_FATAL}, {"error", PAPPL_LOGLEVEL_ERROR},
        {"warn", PAPPL_LOGLEVEL_WARN},   {"info", PAPPL_LOGLEVEL_INFO},
        {"debug", PAPPL_LOGLEVEL_DEBUG}};
    for (const auto& [name, level] : levels)
        if (std::strcmp(v, name) == 0) return level;
    return std::nullopt;
}

// Labels of the vendor attributes and their keywords in the web interface.
const std::string kEnglishStrings = [] {
    std::string s = "\"kavrin-halftone\" = \"Halftone\";\n"
                    "\"kavrin-halftone.auto\" = \"From the print quality\";\n";
    for (const driver::HalftoneKind& k : driver::halftone_kinds())
        s += std::string("\"kavrin-halftone.") + k.ippKeyword + "\" = \"" + k.ippText + "\";\n";
    return s;
}() +
    "\"kavrin-brightness\" = \"Brightness\";\n"
    "\"kavrin-contrast\" = \"Contrast\";\n"
    "\"kavrin-saturation\" = \"Saturation\";\n"
    "\"kavrin-red\" = \"Red shift\";\n"
    "\"kavrin-green\" = \"Green shift\";\n"
    "\"kavrin-blue\" = \"Blue shift\";\n"
    "\"print-rendering-intent\" = \"Rendering intent\";\n"
    "\"print-rendering-intent.auto\" = \"Automatic (perceptual)\";\n"
    "\"print-rendering-intent.perceptual\" = \"Perceptual\";\n"
    "\"print-rendering-intent.saturation\" = \"Saturation (vivid tables)\";\n";

// PAPPL sleeps up to 30 s in its accept loop, and a SIGTERM taken by another
// thread does not wake it: a tick every second bounds the shutdown.  It also
// names the format of jobs PAPPL aborted for it, and the first tick starts
// the queues the saved state filled: PAPPL 1.3.1 looks for pending jobs only
// when a job arrives or ends, so those would wait for the next one.  Only
// those: a resume beside PAPPL's own look at a queue (a job ending as the
// tick comes) starts a second thread for the next job, which, run after the
// job printed, reopens a file:// folder's NAME.prn and truncates the print.
bool tick(pappl_system_t* system, void* data) {
    auto* app = static_cast<App*>(data);
    if (app->context) name_unsupported_formats(system, app->context->gate);
    if (!std::exchange(app->queuesStarted, true) && !app->restoredQueues.empty())
        papplSystemIteratePrinters(
            system,
            [](pappl_printer_t* p, void* d) {
                const auto& restored = *static_cast<const std::vector<int>*>(d);
                if (std::find(restored.begin(), restored.end(), papplPrinterGetID(p)) != restored.end() &&
                    papplPrinterGetState(p) == IPP_PSTATE_IDLE && papplPrinterGetNumberOfActiveJobs(p) > 0)
                    papplPrinterResume(p);
            },
            &app->restoredQueues);
    return true;
}

// Tells each job that was printing when the server was killed why it ended.
void mark_interrupted(pappl_system_t* system, const std::vector<InterruptedJob>& jobs) {
    struct Search {
        const std::vector<InterruptedJob>* jobs;
        const char* printer;
    };
    Search search{&jobs, nullptr};
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* p, void* d) {
            auto* s = static_cast<Search*>(d);
            s->printer = papplPrinterGetName(p);
            papplPrinterIterateAllJobs(
                p,
                [](pappl_job_t* job, void* d2) {
                    auto* s2 = static_cast<Search*>(d2);
                    for (const InterruptedJob& j : *s2->jobs) {
                        if (j.id != papplJobGetID(job) || j.printer != s2->printer) continue;
                        papplJobSetMessage(job, "%s", kInterruptedMessage);
                        papplJobSetReasons(job, PAPPL_JREASON_ABORTED_BY_SYSTEM, PAPPL_JREASON_NONE);
                    }
                },
                s, 1, 0);
        },
        &search);
}

// Written beside and renamed over the old state: a server killed while
// saving keeps the previous state instead of an empty file.
bool save_state(pappl_system_t* system, void* file) {
    const std::string path = static_cast<const char*>(file), temp = path + ".new";
    return papplSystemSaveState(system, temp.c_str()) && std::rename(temp.c_str(), path.c_str()) == 0;
}

bool has_printer(pappl_system_t* system, const char* name) {
    struct Search {
        const char* name;
        bool found;
    } search{name, false};
    // The plain callback cannot capture, so name and result travel through search. A match does
    // not end the iteration.
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* p, void* d) {
            auto* s = static_cast<Search*>(d);
            if (std::strcmp(papplPrinterGetName(p), s->name) == 0) s->found = true;
        },
        &search);
    return search.found;
}

bool fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", kName, message.c_str());
    return false;
}

}  // namespace

void usage_callback(void*) {
    std::printf(
        "Usage: %s server [-o NAME=VALUE ...]\n"
        "       %s SUB-COMMAND [OPTIONS]   (add, delete, jobs, printers, shutdown, status, submit, ...)\n"
        "\n"
        "Server options:\n"
        "  -o state-directory=DIR      state file and spool folder (default: per user or /var/lib)\n"
        "  -o spool-directory=DIR      spool folder (default: STATE-DIRECTORY/spool)\n"
        "  -o listen-hostname=HOST     address to listen on (default: localhost; '*' for all)\n"
        "  -o server-port=N            TCP port (default: the first free from 8000 + uid %% 1000)\n"
        "  -o log-file=FILE            log file, '-' for stderr (default: STATE-DIRECTORY/log)\n"
        "  -o log-level=LEVEL          fatal, error, warn, info or debug (default: warn)\n"
        "  -o printer-name=NAME        create this printer at start if it does not exist ...\n"
        "  -o device-uri=URI           ... on this device (file:///DIR, socket://HOST, usb://...)\n"
        "  -o resource-directory=DIR   resources as DIR/<number>.bin instead of the built-in set\n"
        "  -o render-timeout=SECONDS   longest a PDF may take to render (default: %d, at most %d)\n"
        "  -o profile-directory=DIR    the soft-proof ICC profiles to serve (default: " KAVRIN_PROFILE_DIR ")\n"
        "The control socket follows PAPPL: $TMPDIR/%s<uid>.sock for users, and\n"
        "$SNAP_COMMON/%s.sock (or /run/%s.sock) for root.\n",
        kName, kName, driver::kRenderSeconds, driver::kMaxRenderSeconds, kName, kName, kName);
}

pappl_system_t* system_callback(int n, cups_option_t* options, void* data) {
    auto* app = static_cast<App*>(data);

    const char* resources = option("resource-directory", n, options);
    try {
        app->context = std::make_unique<AppContext>(
            resources ? std::optional<std::filesystem::path>(resources) : std::nullopt);
    } catch (const driver::ToolError& e) {
        fail(e.what());
        return nullptr;
    }
    if (const char* v = option("render-timeout", n, options);
        v && !parse_int(v, 1, driver::kMaxRenderSeconds, app->context->ghostscriptSeconds)) {
        fail("render-timeout must be a number of seconds from 1 to " + std::to_string(driver::kMaxRenderSeconds));
        return nullptr;
    }
    int port = 0;
    if (const char* v = option("server-port", n, options); v && !parse_int(v, 0, 65535, port)) {
        fail("server-port must be a number from 0 to 65535");
        return nullptr;
    }
    const auto level = log_level(option("log-level", n, options));
    if (!level) {
        fail("log-level must be fatal, error, warn, info or debug");
        return nullptr;
    }

    const char* stateOption = option("state-directory", n, options);
    const std::string stateDir = stateOption ? stateOption : default_state_directory();
    const char* spoolOption = option("spool-directory", n, options);
    const std::string spoolDir = spoolOption ? spoolOption : stateDir + "/spool";
    for (const std::string& dir : {stateDir, spoolDir}) {
        if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) {
            fail("cannot make the folder " + dir + ": " + std::strerror(errno));
            return nullptr;
        }
    }
    const char* logOption = option("log-file", n, options);
    const std::string logFile = logOption ? logOption : stateDir + "/log";

    pappl_system_t* system = papplSystemCreate(
        PAPPL_SOPTIONS_MULTI_QUEUE | PAPPL_SOPTIONS_WEB_INTERFACE | PAPPL_SOPTIONS_WEB_LOG, kName,
        port, "_print,_universal", spoolDir.c_str(), logFile.c_str(), *level,
        option("auth-service", n, options), false);
    if (!system) {
        fail("cannot create the system");
        return nullptr;
    }
    const char* host = option("listen-hostname", n, options);
    if (!papplSystemAddListeners(system, host ? host : "localhost")) {
        fail(std::string("cannot listen on ") + (host ? host : "localhost") +
             (port ? ":" + std::to_string(port) : std::string()));
        papplSystemDelete(system);
        return nullptr;
    }

    AppContext* context = app->context.get();
    const char* profileDir = option("profile-directory", n, options);
    context->profiles = find_soft_proof_profiles(profileDir ? profileDir : KAVRIN_PROFILE_DIR);
    serve_soft_proof_profiles(system, context->profiles);
    papplSystemSetPrinterDrivers(system, static_cast<int>(std::size(kDrivers)), kDrivers, nullptr,
                                 printer_created, driver_callback, context);
    papplSystemAddMIMEFilter(system, "application/pdf", kDeviceFormat, pdf_filter, context);
    papplSystemAddMIMEFilter(system, "image/png", kDeviceFormat, image_filter, context);
    papplSystemAddMIMEFilter(system, "image/jpeg", kDeviceFormat, image_filter, context);
    papplSystemAddMIMEFilter(system, "image/pwg-raster", kDeviceFormat, pwg_filter, context);
    papplSystemAddMIMEFilter(system, "image/urf", kDeviceFormat, pwg_filter, context);
    context->spoolDirectory = spoolDir;
    papplSystemAddTimerCallback(system, std::time(nullptr) + 1, 1, tick, app);
    // The labels go into PAPPL's English localization; the resource itself is
    // dropped again: PAPPL 1.3.1 adds printer-strings-languages-supported to
    // the printer's own attributes on every Get-Printer-Attributes while a
    // strings resource with a language exists, so each response carried one
    // copy more of it.  (printer-strings-uri goes with it.)
    papplSystemAddStringsData(system, "/kavrin/en.strings", "en", kEnglishStrings.c_str());
    papplSystemRemoveResource(system, "/kavrin/en.strings");
    // PAPPL 1.3.1 looks the footer up unchecked on every web page: without
    // one, the first visit to a printer page crashes the server.
    papplSystemSetFooterHTML(system, "kavrin-printer-app: colour and halftoning for ink-jet printers");

    // The state is ours to load, so that a printer named on the command line
    // is made only when the saved state has none of that name.
    app->stateFile = stateDir + "/" + kName + ".state";
    const auto interrupted = repair_saved_state(app->stateFile, spoolDir);
    papplSystemLoadState(system, app->stateFile.c_str());
    mark_interrupted(system, interrupted);
    papplSystemIteratePrinters(
        system,
        [](pappl_printer_t* p, void* d) {
            if (papplPrinterGetNumberOfActiveJobs(p) > 0)
                static_cast<App*>(d)->restoredQueues.push_back(papplPrinterGetID(p));
        },
        app);
    papplSystemSetSaveCallback(system, save_state, app->stateFile.data());

    const char* printerName = option("printer-name", n, options);
    const char* deviceUri = option("device-uri", n, options);
    if (printerName && deviceUri) {
        if (!has_printer(system, printerName) &&
            !papplPrinterCreate(system, 0, printerName, kDriverName,
                                "MFG:Kavrin;MDL:Colour Ink-jet;CMD:CUPS-RASTER;", deviceUri)) {
            fail(std::string("cannot create printer ") + printerName + " on " + deviceUri);
            papplSystemDelete(system);
            return nullptr;
        }
    } else if (printerName || deviceUri) {
        fail("printer-name and device-uri go together");
        papplSystemDelete(system);
        return nullptr;
    }
    return system;
}

}  // namespace kavrin::app
