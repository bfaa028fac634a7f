// Turning a refused library call into a ToolError that names the step,
// the code and what it means.
#pragma once

#include <string>

#include "kavrin.hpp"
#include "driver_error.h"

namespace kavrin::driver {

[[noreturn]] inline void library_failed(const std::string& step, const Error& e) {
    throw ToolError(step + " failed: " + std::to_string(e.code) + " " + e.name() + " (" +
                        e.meaning() + ")",
                    kExitLibrary);
}

template <class T>
T expect(Result<T> r, const std::string& step) {
    if (!r) library_failed(step, r.error());
    return std::move(r.value());
}

inline void expect(Result<void> r, const std::string& step) {
    if (!r) library_failed(step, r.error());
}

}  // namespace kavrin::driver
