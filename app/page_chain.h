// The halftone chain the raster callbacks feed: one colour object a job, one
// halftone object a page, lines at the dot grid in, plane rows out.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "job_settings.h"

namespace kavrin::app {

// The bytes of a resource number; an empty span for a missing one.
using ResourceFetch = std::function<std::span<const std::uint8_t>(std::int32_t)>;

// Gets each line's plane rows in line order: C, M, Y, K (K only for
// monochrome jobs), (width + 7) / 8 bytes each, one after the other.
using PlaneSink = std::function<bool(std::uint32_t line, std::span<const std::uint8_t> rows)>;

class JobChain {
public:
    // Failures carry a message naming the step.
    static std::unique_ptr<JobChain> open(const ChainSettings& s, ResourceFetch fetch,
                                          std::string& error);
    virtual ~JobChain() = default;

    const ChainSettings& settings() const { return settings_; }

    // Lines are 3 bytes a dot (colour) or 1 (monochrome).
    virtual bool begin_page(std::uint32_t width, std::uint32_t height, PlaneSink sink,
                            std::string& error) = 0;
    virtual bool write_line(std::span<const std::uint8_t> line, std::string& error) = 0;
    virtual bool finish_page(std::string& error) = 0;

protected:
    explicit JobChain(const ChainSettings& s) : settings_(s) {}
    ChainSettings settings_;
};

}  // namespace kavrin::app
