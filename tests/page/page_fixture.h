// Pages printed through the page printer and, for comparison, through a
// chain written directly on kavrin.hpp, on the small sample resources.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "kavrin_page.hpp"
#include "support/sample_chain.h"

namespace pagetest {

using Bytes = std::vector<std::uint8_t>;

// Resource bytes kept alive for a job; `replace` overrides numbers (an
// empty vector makes a resource missing).
struct Resources {
    std::map<std::int32_t, Bytes> replace;
    std::map<std::int32_t, Bytes> held;
    kavrin::ResourceFetch fetch() {
        return [this](std::int32_t n) -> std::span<const std::uint8_t> {
            auto it = held.find(n);
            if (it == held.end()) {
                auto r = replace.find(n);
                it = held.emplace(n, r != replace.end() ? r->second : sample::resource(n)).first;
            }
            return it->second;
        };
    }
};

inline kavrin::JobSettings settings(std::int32_t kind, bool mono, std::int32_t ratio,
                                    std::int32_t x = 720, std::int32_t y = 720) {
    kavrin::JobSettings s;
    s.color = sample::settings();
    s.kind = kind;
    s.mono = mono;
    s.inputRatio = ratio;
    s.xResolution = x;
    s.yResolution = y;
    return s;
}

// Samples of line y of a photo-like test page (gradients with noise).
inline Bytes line_samples(const kavrin::JobSettings& s, std::uint32_t width, std::uint32_t y) {
    const kavrin::LineLayout l = kavrin::line_layout(s);
    const std::size_t n = std::size_t{width} * l.samplesPerDot;
    Bytes b(n * l.sampleBytes);
    for (std::size_t i = 0; i < b.size(); ++i) {
        const std::size_t x = i / l.sampleBytes, c = i % l.sampleBytes;
        const std::uint32_t noise = static_cast<std::uint32_t>((x * 7919 + y * 104729 + c * 31) % 61);
        b[i] = static_cast<std::uint8_t>((x * (3 + c) + y * 5 + noise * 2) % 256);
    }
    return b;
}

struct Page {
    std::vector<Bytes> lines;  // the sink's rows, one entry a line
    std::vector<std::uint32_t> order;
};

inline Page print(const kavrin::JobSettings& s, std::uint32_t width, std::uint32_t height,
                  Resources& res) {
    Page page;
    auto job = kavrin::JobPrinter::create(s, res.fetch());
    if (!job) throw std::runtime_error(job.error().describe());
    auto p = job->begin_page(width, height, [&](std::uint32_t line, std::span<const std::uint8_t> rows) {
        page.order.push_back(line);
        page.lines.emplace_back(rows.begin(), rows.end());
    });
    if (!p) throw std::runtime_error(p.error().describe());
    for (std::uint32_t y = 0; y < height; ++y) {
        auto r = p->write_line(line_samples(s, width, y));
        if (!r) throw std::runtime_error(r.error().describe());
    }
    auto r = p->finish();
    if (!r) throw std::runtime_error(r.error().describe());
    return page;
}

// The same page through kavrin.hpp: each band's pixels built from the dot
// grid by the input-ratio rules, one HalftoneThk call a band.
inline std::vector<Bytes> reference(const kavrin::JobSettings& s, std::uint32_t width,
                                    std::uint32_t height, Resources& res) {
    const HalftoneParams p = kavrin::job_params(s, width);
    auto fetch = res.fetch();
    auto cm = kavrin::ColorMatch::create(s.color, p);
    if (!cm) throw std::runtime_error("CmNewThk");
    for (std::int32_t n = cm->first_resource(); n != -1;) {
        auto r = cm->set_resource(fetch(n));
        if (!r) throw std::runtime_error("CmSetResourceThk");
        n = *r;
    }
    auto ht = kavrin::Halftone::create(p, *cm);
    if (!ht) throw std::runtime_error("HalftoneNewThk");
    for (std::int32_t n = ht->first_resource(); n != -1;) {
        auto r = ht->set_resource(fetch(n));
        if (!r) throw std::runtime_error("HalftoneSetResourceThk");
        n = *r;
    }
    const std::uint32_t unit = kavrin::line_layout(s).dotUnit;
    std::uint32_t band = s.bandWidth == 0 || s.bandWidth > width ? width : s.bandWidth;
    band = std::max(unit, band / unit * unit);
    const std::size_t stride = (width + 7) / 8, planes = s.mono ? 1 : 4;
    std::vector<Bytes> out;
    for (std::uint32_t y = 0; y < height; ++y) {
        const Bytes in = line_samples(s, width, y);
        // pixel of sample i in the library's format
        auto put = [&](Bytes& src, std::size_t i) {
            if (s.mono) {
                src.push_back(in[i]);
            } else {
                src.insert(src.end(), {0, in[3 * i], in[3 * i + 1], in[3 * i + 2]});
            }
        };
        Bytes rows(stride * planes, 0);
        for (std::uint32_t start = 0; start < width; start += band) {
            const std::uint32_t d = std::min(band, width - start);
            Bytes src;
            std::uint32_t count = d;
            const std::int32_t r = s.inputRatio;
            if (s.kind == 2 && r > 0) {  // a pixel, at the middle of its dots, for r + 1 dots
                const std::uint32_t reps = static_cast<std::uint32_t>(r) + 1;
                for (std::uint32_t j = 0; j < d / reps; ++j) put(src, start + j * reps + reps / 2);
            } else if (s.kind == 2 && r < 0) {  // count d / 2 makes d dots
                count = d / 2;
                const std::uint32_t per = s.mono ? 1 : 2;
                for (std::uint32_t i = per * start; i < per * (start + d); ++i) put(src, i);
            } else if (s.kind != 2 && r == 1) {  // a pixel for two dots
                for (std::uint32_t x = start; x < start + d; x += 2) put(src, x);
            } else if (s.kind != 2 && r == -1 && s.mono) {  // two grey bytes a dot
                for (std::uint32_t i = 2 * start; i < 2 * (start + d); ++i) put(src, i);
            } else {
                for (std::uint32_t x = start; x < start + d; ++x) put(src, x);
            }
            kavrin::Band b;
            b.src = src;
            b.planes = std::span(rows).subspan(start / 8);
            b.planeStride = static_cast<std::uint32_t>(stride);
            b.bitOffset = static_cast<std::int32_t>(start % 8);
            b.count = count;
            b.start = start;
            b.line = y;
            if (!ht->band(b)) throw std::runtime_error("HalftoneThk");
        }
        for (std::size_t k = 0; k < planes && width % 8 != 0; ++k)
            rows[k * stride + stride - 1] &= static_cast<std::uint8_t>(0xFF00 >> (width % 8));
        out.push_back(rows);
    }
    return out;
}

// An engine A header whose key 301 selects halftone type t.
inline Bytes engine_a_header(int type, bool screen = true) {
    const std::string s = "halftone header\r\n300 1 0 0 0 0 \r\n" + std::to_string(sample::kEngineAKey) +
                          " " + std::to_string(type) + " " + std::to_string(sample::kEngineAThinning) +
                          " " + std::to_string(sample::kEngineAConversion) + " " +
                          std::to_string(screen ? sample::kEngineAScreen : 0) + " 0 \r\nEND \r\n";
    return Bytes(s.begin(), s.end());
}

// Prints s on each thread count: every line reaches the sink once, in
// order, with the bytes of expected.
inline void expect_lines_on_threads(kavrin::JobSettings s, std::uint32_t width, std::uint32_t height,
                                    const std::vector<Bytes>& expected, Resources& res,
                                    std::initializer_list<unsigned> threadCounts) {
    for (unsigned threads : threadCounts) {
        s.threads = threads;
        const Page page = print(s, width, height, res);
        ASSERT_EQ(page.lines.size(), height) << threads << " threads";
        for (std::uint32_t y = 0; y < height; ++y) {
            ASSERT_EQ(page.order[y], y) << "sink out of line order, " << threads << " threads";
            ASSERT_EQ(page.lines[y], expected[y]) << "line " << y << ", " << threads << " threads";
        }
    }
}

}  // namespace pagetest
