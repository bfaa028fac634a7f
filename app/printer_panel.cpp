/*
 * Gives a printer its ink supplies and two web pages, one for supplies and one for the display.
 * printer_created registers both pages with the printer as their callback data. identify_printer
 * stores a message in the AppContext's PrinterDisplay under the printer's id, and display_page
 * looks it up by the same id. Messages live in memory only, so a restart clears them.
 */
#include "printer_panel.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "app_context.h"

namespace kavrin::app {

namespace {

// One row feeds both the supply reported over IPP and the line on the supplies page, which keeps
// their names alike.
struct Ink {
    pappl_supply_color_t color;
    const char* name;
    const char* swatch;  // CSS colour
};
// The size comes from kInkCount: raising that without adding a row here would leave a null name.
constexpr Ink kInks[kInkCount] = {{PAPPL_SUPPLY_COLOR_CYAN, "Cyan ink", "#0cf"},
                                  {PAPPL_SUPPLY_COLOR_MAGENTA, "Magenta ink", "#e0e"},
                                  {PAPPL_SUPPLY_COLOR_YELLOW, "Yellow ink", "#fe0"},
                                  {PAPPL_SUPPLY_COLOR_BLACK, "Black ink", "#222"}};

// The driver data's extension pointer carries the AppContext. Callers test the result for null
// before using it.
AppContext* context_of(pappl_printer_t* printer) {
    pappl_pr_driver_data_t data;
    papplPrinterGetDriverData(printer, &data);
    return static_cast<AppContext*>(data.extension);
}

// Identify-Printer text comes from a client, so it is escaped: "<b>" appears as typed instead of
// becoming markup.
void put_text(pappl_client_t* client, const std::string& text) {
    papplClientHTMLEscape(client, text.c_str(), text.size());
}

// The level column is fixed text and does not read the supplies set on the printer, where unknown
// is the number -2.
bool supplies_page(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    papplClientHTMLPrinterHeader(client, printer, papplClientGetLocString(client, "Supplies"), 0,
                                 nullptr, nullptr);
    papplClientHTMLPuts(client,
                        "          <table class=\"list\" summary=\"Supplies\">\n"
                        "            <thead><tr><th>Ink</th><th>Level</th></tr></thead>\n"
                        "            <tbody>\n");
    for (const Ink& ink : kInks)
        papplClientHTMLPrintf(client,
                              "              <tr><td><span style=\"display: inline-block; width: 1em; "
                              "height: 1em; background: %s; border: 1px solid #888;\"></span> %s</td>"
                              "<td>unknown</td></tr>\n",
                              ink.swatch, ink.name);
    papplClientHTMLPuts(client,
                        "            </tbody>\n"
                        "          </table>\n"
                        "          <p>This printer sends halftoned pages to the ink-jet and hears nothing "
                        "back from it, so it cannot tell how much ink is left.</p>\n");
    papplClientHTMLPrinterFooter(client);
    return true;
}

bool display_page(pappl_client_t* client, void* data) {
    auto* printer = static_cast<pappl_printer_t*>(data);
    papplClientHTMLPrinterHeader(client, printer, "Display", 0, nullptr, nullptr);
    AppContext* context = context_of(printer);
    // shown() returns a copy, so the display's lock is not held while the page is written. A
    // missing context reads the same as no message.
    const auto shown = context ? context->display.shown(papplPrinterGetID(printer)) : std::nullopt;
    if (shown) {
        char when[64];
        std::tm tm{};
        // Fills a tm of this call's own; localtime would share one static buffer between threads.
        // The time shown is in the server's time zone.
        localtime_r(&shown->when, &tm);
        std::strftime(when, sizeof when, "%Y-%m-%d %H:%M:%S", &tm);
        papplClientHTMLPuts(client, "          <p>Identify-Printer, at ");
        put_text(client, when);
        papplClientHTMLPuts(client, ":</p>\n          <p class=\"display\" style=\"font-size: 150%;\">");
        put_text(client, shown->text);
        papplClientHTMLPuts(client, "</p>\n");
    } else {
        papplClientHTMLPuts(client,
                            "          <p>Nothing has been displayed since the server started. "
                            "Identify-Printer requests show their message here.</p>\n");
    }
    papplClientHTMLPrinterFooter(client);
    return true;
}

}  // namespace

void PrinterDisplay::show(int printerId, std::string text) {
    std::lock_guard lock(mutex_);
    // Replaces the printer's earlier message, so the map holds at most one entry a printer however
    // many requests come. The time is taken here, when the message is stored.
    messages_[printerId] = {std::move(text), std::time(nullptr)};
}

std::optional<DisplayedMessage> PrinterDisplay::shown(int printerId) const {
    std::lock_guard lock(mutex_);
    // find() adds no entry for a printer that has shown nothing, as operator[] would.
    const auto found = messages_.find(printerId);
    if (found == messages_.end()) return std::nullopt;
    return found->second;
}

// Taking the array by reference lets the compiler refuse one of another size, which the loop
// relies on.
void ink_supplies(pappl_supply_t (&supplies)[kInkCount]) {
    for (int i = 0; i < kInkCount; ++i) {
        // Clears the fields not set below, since the caller's array starts uninitialized.
        supplies[i] = {};
        supplies[i].color = kInks[i].color;
        std::snprintf(supplies[i].description, sizeof supplies[i].description, "%s", kInks[i].name);
        supplies[i].is_consumed = true;
        supplies[i].level = -2;  // unknown
        supplies[i].type = PAPPL_SUPPLY_TYPE_INK;
    }
}

void printer_created(pappl_printer_t* printer, void*) {
    pappl_supply_t supplies[kInkCount];
    ink_supplies(supplies);
    papplPrinterSetSupplies(printer, kInkCount, supplies);

    // PAPPL's own supplies page draws a level bar; it would draw -2 %.  The
    // printer-supply-info-uri it reports names this path.
    pappl_system_t* system = papplPrinterGetSystem(printer);
    // One buffer serves both paths, so each page is registered and linked before the next path
    // overwrites it.
    char path[256];
    papplPrinterGetPath(printer, "supplies", path, sizeof path);
    papplSystemAddResourceCallback(system, path, "text/html", supplies_page, printer);
    papplPrinterAddLink(printer, "Supplies", path, PAPPL_LOPTIONS_STATUS);
    papplPrinterGetPath(printer, "display", path, sizeof path);
    papplSystemAddResourceCallback(system, path, "text/html", display_page, printer);
    papplPrinterAddLink(printer, "Display", path, PAPPL_LOPTIONS_STATUS);
}

void identify_printer(pappl_printer_t* printer, pappl_identify_actions_t actions,
                      const char* message) {
    // The actions are a bit set: display together with sound passes, while sound alone is logged
    // and dropped.
    if (!(actions & PAPPL_IDENTIFY_ACTIONS_DISPLAY)) {
        papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO,
                        "Identify-Printer asked only for actions this printer has not (display).");
        return;
    }
    // A null or empty message gets a default text, so the display page still has something to
    // show.
    const std::string text = message && *message ? message : "Identify printer.";
    papplLogPrinter(printer, PAPPL_LOGLEVEL_INFO, "Identify-Printer: displaying \"%s\".", text.c_str());
    // Without a context the message reaches only the log.
    if (AppContext* context = context_of(printer)) context->display.show(papplPrinterGetID(printer), text);
}

}  // namespace kavrin::app
