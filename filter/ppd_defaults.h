// The PPD of the queue (the PPD environment variable), for option defaults
// and the driver's attributes.
#pragma once

#include <memory>
#include <optional>
#include <string>

namespace kavrin::filter {

class PpdDefaults {
public:
    // Opens path; without a path, knows nothing.  A path naming no readable
    // PPD leaves error() saying why.
    explicit PpdDefaults(const char* path);
    ~PpdDefaults();
    PpdDefaults(const PpdDefaults&) = delete;
    PpdDefaults& operator=(const PpdDefaults&) = delete;

    bool loaded() const noexcept { return ppd_ != nullptr; }
    const std::string& error() const noexcept { return error_; }
    // The default choice of an option (*DefaultNAME).
    std::optional<std::string> default_choice(const std::string& option) const;
    // The value of a main keyword (*NAME: "value").
    std::optional<std::string> attribute(const std::string& name) const;

private:
    struct File;
    File* ppd_ = nullptr;
    std::string error_;
};

}  // namespace kavrin::filter
