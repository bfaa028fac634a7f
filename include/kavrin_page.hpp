// kavrin_page.hpp - the page printer: one print job's colour object, a
// halftone object per page, lines at the dot grid in, plane rows out.
//
// Every driver (the kavrin tool, the CUPS filter, the Printer Application)
// prints through this, so the chain is written once:
//
//   auto job = kavrin::JobPrinter::create(settings, fetch);   // CmNewThk + resources
//   if (!job) { std::cerr << job.error().describe() << "\n"; ... }
//   auto page = job->begin_page(width, height, sink);         // HalftoneNewThk + resources
//   for (each line) page->write_line(line);                   // 8-bit RGB, or grey
//   page->finish();                                           // flush, HalftoneDeleteThk
//
// Written on kavrin.hpp, plus the library's internal wave entry for engine
// B's threads; a static library (kavrin_page) built with the library's own
// objects, not part of libkavrin32's exports.
#ifndef KAVRIN_PAGE_HPP
#define KAVRIN_PAGE_HPP

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>

#include "kavrin.hpp"

namespace kavrin {

// What a job prints with.  The fields map onto ColorSettings and
// HalftoneParams; the pixel format is the page printer's choice (4-byte
// x,R,G,B for colour, one grey byte for monochrome).
struct JobSettings {
    ColorSettings color{};         // adjustments and index keys, as CmNewThk takes them
    std::int32_t kind = 1;         // 2 = engine A; 0, 1, 3 = engine B
    std::int32_t variant = 0;
    bool mono = false;             // grey lines in, the black plane out (colour mode 0)
    std::int32_t colorMode = 2;    // colour jobs only; mono forces 0
    std::int32_t xResolution = 720;
    std::int32_t yResolution = 720;
    std::int32_t inputRatio = 0;   // HalftoneParams.inputRatio
    std::uint32_t bandWidth = 0;   // dots per halftone call; 0: whole lines
    // 0 or 1: every line is halftoned in write_line on the caller's thread.
    // N > 1: kernels that carry nothing from line to line (engine A, engine
    // B's kind 0 and all-dither kind 3) halftone stripes of lines on N
    // threads, one halftone object each; engine B's error-diffusing kernels
    // keep one object, whose error lines run from each line into the next,
    // and halftone N lines at once as a wavefront, each line a fixed distance
    // behind the one before (the library's internal wave entry: the page
    // printer is built with the library's objects).  The caller prepares
    // lines and another thread runs the sink.  The planes are the same bytes
    // whatever the count.
    unsigned threads = 1;
};

// The step of a job that failed.
enum class JobStep : std::uint8_t {
    Page,              // the page printer's own checks: settings, page size, the lines written
    ColorNew,          // CmNewThk
    ResourceIndex,     // CmSetResourceThk with the resource index
    LookupTable,       // CmSetResourceThk with a lookup table
    HalftoneNew,       // HalftoneNewThk
    HalftoneResource,  // HalftoneSetResourceThk
    Halftone,          // HalftoneThk on a band of a line
    HalftoneDelete,    // HalftoneDeleteThk
};

// A failed step: which one, the resource it was given, the library's result
// code (RC_FAILED where the page printer itself refused) and the step in
// words, e.g. "HalftoneSetResourceThk with resource 310".  Front ends decide
// on the fields and word the failure for their users; message is for logs.
struct JobError {
    ResultCode code = RC_FAILED;
    std::string message;
    JobStep step = JobStep::Page;
    std::int32_t resource = -1;    // the resource a resource step was given
    bool resourceMissing = false;  // the fetch had no bytes for it
    const char* name() const noexcept { return result_name(code); }
    const char* meaning() const noexcept { return result_meaning(code); }
    // The library refused a call (rather than the page printer a use of it).
    bool library() const noexcept { return step != JobStep::Page; }
    // "STEP failed: CODE NAME (meaning)"
    std::string describe() const;
};

template <class T>
using JobResult = Result<T, JobError>;

// The bytes of resource `number`; an empty span when there is none.  The
// bytes must stay valid until the JobPrinter is gone.
using ResourceFetch = std::function<std::span<const std::uint8_t>(std::int32_t number)>;

// Receives each line's planes, in line order: the C, M, Y and K rows (K only
// for monochrome) back to back, row_bytes() each, first dot in the most
// significant bit, bits past the last dot zero.  The span is valid during
// the call only.  With threads > 1 it is called from a thread of the page
// printer (one call at a time), otherwise from write_line and finish.
using PlaneSink = std::function<void(std::uint32_t line, std::span<const std::uint8_t> rows)>;

// Rec. 709 luma of an 8-bit RGB pixel: how a driver turns colour input into
// a monochrome job's grey lines.
inline std::uint8_t luma(const std::uint8_t* rgb) noexcept {
    return static_cast<std::uint8_t>((54 * rgb[0] + 183 * rgb[1] + 19 * rgb[2] + 128) >> 8);
}

// How a line at the dot grid is laid out for the settings.
struct LineLayout {
    std::uint32_t samplesPerDot = 1;  // 2 where the engine takes two pixels for a dot
    std::uint32_t dotUnit = 1;        // page widths and bands are whole multiples of this
    std::uint32_t sampleBytes = 3;    // bytes of one sample in write_line: 3 RGB, 1 grey
};
LineLayout line_layout(const JobSettings& settings);

// The HalftoneParams of the job for lines of lineWidth dots.
HalftoneParams job_params(const JobSettings& settings, std::uint32_t lineWidth);

class PagePrinter {
public:
    PagePrinter(PagePrinter&&) noexcept;
    PagePrinter& operator=(PagePrinter&&) noexcept;
    ~PagePrinter();  // an unfinished page is dropped: its remaining lines never reach the sink

    // The next line: width() x samplesPerDot samples of sampleBytes each
    // (line_bytes() in all); bytes past them are ignored.  With an input
    // ratio, engine A takes the middle sample of each pixel's dots and
    // engine B at ratio 1 every second sample.
    JobResult<void> write_line(std::span<const std::uint8_t> samples);

    // Halftones what is left, waits for the sink and deletes the halftone
    // objects.  A page with fewer lines than its height is an error (the
    // lines written have reached the sink).
    JobResult<void> finish();

    // A page on threads > 1: how many of its threads take lines (or
    // stripes) from here on, 1 .. threads; the others wait.  A job with
    // several pages in flight moves its processors between them this way,
    // to a page left alone at its end.  The bytes are the same.  Safe from
    // another thread than the one writing lines, but not beside finish()
    // or the destructor; no effect on one thread.
    void set_active_threads(unsigned n);

    std::uint32_t width() const noexcept;
    std::uint32_t height() const noexcept;
    std::uint32_t plane_count() const noexcept;  // 4, or 1 for monochrome
    std::size_t row_bytes() const noexcept;      // (width + 7) / 8
    std::size_t line_bytes() const noexcept;     // what write_line needs

    struct Impl;

private:
    friend class JobPrinter;
    explicit PagePrinter(std::unique_ptr<Impl> impl) noexcept;
    std::unique_ptr<Impl> impl_;
};

struct HalftonePool;  // engine A's halftone objects, kept from page to page

class JobPrinter {
public:
    // Makes the job's colour-matching object and loads its resources.
    static JobResult<JobPrinter> create(const JobSettings& settings, ResourceFetch fetch);

    // A page of widthDots x heightLines.  Engine B gets a new halftone
    // object with its resources, so error lines start afresh; engine A's
    // objects (one per thread), which carry nothing from line to line, are
    // made for the first page of a width and serve the next pages of that
    // width once a page has finished well.  The threads that halftone
    // stripes are the job's too: they end with the JobPrinter.
    // widthDots must be a positive multiple of line_layout().dotUnit.
    // Pages are printed one at a time: finish a page before the next.
    JobResult<PagePrinter> begin_page(std::uint32_t widthDots, std::uint32_t heightLines,
                                      PlaneSink sink);

    const JobSettings& settings() const noexcept { return settings_; }
    const ColorMatch& color_match() const noexcept { return cm_; }

private:
    JobPrinter(const JobSettings& settings, ResourceFetch fetch, ColorMatch cm, std::shared_ptr<HalftonePool> pool)
        : settings_(settings), fetch_(std::move(fetch)), cm_(std::move(cm)), pool_(std::move(pool)) {}
    JobSettings settings_;
    ResourceFetch fetch_;
    ColorMatch cm_;
    std::shared_ptr<HalftonePool> pool_;
};

}  // namespace kavrin

#endif  // KAVRIN_PAGE_HPP
