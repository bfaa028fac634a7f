// The ppd* calls are deprecated in CUPS 2.4 but remain the way a PPD
// driver's filter reads its PPD.
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"

#include "ppd_defaults.h"

#include <cups/ppd.h>

#include <cerrno>
#include <cstring>

namespace kavrin::filter {

// Deriving from the CUPS type lets the header declare File without including cups/ppd.h; the
// pointer converts back implicitly for the ppd* calls.
struct PpdDefaults::File : ppd_file_t {};

PpdDefaults::PpdDefaults(const char* path) {
    if (path == nullptr || *path == '\0') return;
    // Cleared so that a leftover value is not reported as the reason for a failed open, and saved
    // below before later calls can change it.
    errno = 0;
    ppd_ = static_cast<File*>(ppdOpenFile(path));
    if (ppd_ != nullptr) return;
    const int openError = errno;
    int line = 0;
    const ppd_status_t status = ppdLastError(&line);
    error_ = "cannot read the PPD " + std::string(path) + ": " + ppdErrorString(status);
    if (status == PPD_FILE_OPEN_ERROR && openError != 0) error_ += std::string(" (") + std::strerror(openError) + ")";
    else if (status != PPD_FILE_OPEN_ERROR) error_ += " on line " + std::to_string(line);
}

PpdDefaults::~PpdDefaults() {
    if (ppd_ != nullptr) ppdClose(ppd_);
}

std::optional<std::string> PpdDefaults::default_choice(const std::string& option) const {
    if (ppd_ == nullptr) return std::nullopt;
    ppd_option_t* o = ppdFindOption(ppd_, option.c_str());
    // defchoice is an array inside the option, so a missing default shows as an empty string, not
    // as null.
    if (o == nullptr || o->defchoice[0] == '\0') return std::nullopt;
    return std::string(o->defchoice);
}

std::optional<std::string> PpdDefaults::attribute(const std::string& name) const {
    if (ppd_ == nullptr) return std::nullopt;
    // With a null specifier the lookup goes by name alone, whatever specifier the PPD line
    // carries.
    ppd_attr_t* a = ppdFindAttr(ppd_, name.c_str(), nullptr);
    if (a == nullptr || a->value == nullptr) return std::nullopt;
    return std::string(a->value);
}

}  // namespace kavrin::filter
