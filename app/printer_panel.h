// What a printer shows of itself beyond PAPPL's own pages: its four inks,
// whose levels are unknown (the driver sends halftoned pages and never hears
// back from the ink-jet), and its display, where Identify-Printer messages
// appear (the web interface is this printer's front panel).
#pragma once

#include <ctime>
#include <map>
#include <mutex>
#include <optional>
#include <string>

#include <pappl/pappl.h>

namespace kavrin::app {

struct DisplayedMessage {
    std::string text;
    std::time_t when = 0;
};

// The last message each printer (by printer id) was asked to display.
class PrinterDisplay {
public:
    void show(int printerId, std::string text);
    std::optional<DisplayedMessage> shown(int printerId) const;

private:
    mutable std::mutex mutex_;
    std::map<int, DisplayedMessage> messages_;
};

// The supply levels every printer reports: cyan, magenta, yellow and black
// ink, level unknown (-2, as in the Printer MIB).
inline constexpr int kInkCount = 4;
void ink_supplies(pappl_supply_t (&supplies)[kInkCount]);

// pappl_pr_create_cb_t (data: the AppContext): the supplies, and the
// printer's supplies and display pages.
void printer_created(pappl_printer_t* printer, void* context);

// pappl_pr_identify_cb_t: "display" shows the message on the display page.
void identify_printer(pappl_printer_t* printer, pappl_identify_actions_t actions,
                      const char* message);

}  // namespace kavrin::app
