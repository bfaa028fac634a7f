// The tool's side of the page printer: dot-grid RGB lines in, plane rows
// out, with the job's settings, resources and errors in the tool's terms.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

#include "kavrin_page.hpp"
#include "print_job.h"
#include "resource_source.h"

namespace kavrin::driver {

JobSettings job_settings(const PrintSettings& s);

class LineHalftoner {
public:
    // rows(line, C M Y K rows back to back) in line order, perhaps from a
    // thread of the page printer.  Throws ToolError naming the step.
    using Rows = std::function<void(std::uint32_t line, std::span<const std::uint8_t> rows)>;
    LineHalftoner(const PrintSettings& s, int width, int height, const ResourceSource& res, Rows rows);
    LineHalftoner(const LineHalftoner&) = delete;  // the page printer calls back into it
    LineHalftoner& operator=(const LineHalftoner&) = delete;

    int samples() const { return samples_; }  // RGB samples a line takes (3 bytes each)
    std::size_t stride() const { return page_->row_bytes(); }
    int plane_count() const { return static_cast<int>(page_->plane_count()); }
    void line(const std::uint8_t* rgb);  // the next line
    void finish();

private:
    void check();  // rethrows a failure of the rows callback
    template <class T>
    T take(JobResult<T> r) const;
    void take(JobResult<void> r) const;
    bool mono_;
    int samples_ = 0;  // the page's, fixed when it begins
    const ResourceSource* resources_;
    std::optional<JobPrinter> job_;
    std::optional<PagePrinter> page_;
    std::vector<std::uint8_t> grey_;
    std::mutex mutex_;
    std::exception_ptr failure_;
};


// Dots that one input pixel of the engine stands for: a line is a whole
// number of them.
int dot_unit(const PrintSettings& s);

}  // namespace kavrin::driver
