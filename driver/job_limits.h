// The bounds every front end holds a job to, in one place: the README's
// table of limits says the same numbers.  A page of CUPS or PWG raster is
// held whole once halftoned (1-bit planes, half a byte a dot in colour), so
// its bounds are tighter than a print of the tool's, which streams.
#pragma once

#include <cstdint>

namespace kavrin::driver {

// Raster pages (the filter, the Printer Application's PWG and PDF pages).
inline constexpr std::uint32_t kMaxLineDots = 34560;             // 24 inches at 1440 dpi
inline constexpr std::uint32_t kMaxPageLines = 31680;            // 44 inches at 720 dpi
inline constexpr std::uint64_t kMaxPageDots = std::uint64_t{1} << 28;  // A3 at 1440x720 is 200 million
inline constexpr std::uint32_t kMaxJobPages = 10000;

// The tool: pixels an input image may claim (--max-pixels) and dots of one
// print (--max-dots).
inline constexpr std::uint64_t kMaxImagePixels = std::uint64_t{1} << 28;
inline constexpr std::uint64_t kMaxPrintDots = std::uint64_t{1} << 32;

// The Printer Application: the longest a PDF may take in Ghostscript
// (render-timeout, default and largest value), and the distinct names an
// IPP request's requested-attributes may list before it counts as "all".
inline constexpr int kRenderSeconds = 600;
inline constexpr int kMaxRenderSeconds = 86400;
inline constexpr int kMaxRequestedAttributes = 1024;

}  // namespace kavrin::driver
