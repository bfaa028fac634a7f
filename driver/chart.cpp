/*
 * Draws the test chart into an image that starts out white, and lists the areas of it to be
 * measured. make_chart() calls one painter after another; they work out colours as doubles, and
 * put() clips each pixel to the image and rounds it to bytes. The painters cover separate areas,
 * so their order does not matter. The two patch lists repeat the painters' positions as their own
 * numbers, so a band that moves must be changed in both places.
 */
#include "chart.h"

#include <algorithm>
#include <array>
#include <cmath>

namespace kavrin::driver {
namespace {

using Rgb = std::array<double, 3>;

// Rounds first and clamps after, so a colour that mix() carried past 0 or 255 saturates instead of
// wrapping round.
std::uint8_t byte(double v) { return static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)); }

void put(RgbImage& img, int x, int y, const Rgb& c) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height) return;
    std::uint8_t* p = img.at(x, y);
    for (int i = 0; i < 3; ++i) p[i] = byte(c[i]);
}

// t is not limited to 0..1: beyond it the colour runs on along the same line, and byte() cuts it
// off when it is stored.
Rgb mix(const Rgb& a, const Rgb& b, double t) {
    return {a[0] + (b[0] - a[0]) * t, a[1] + (b[1] - a[1]) * t, a[2] + (b[2] - a[2]) * t};
}

// x1 and y1 are exclusive, so areas that share a bound neither overlap nor leave a gap.
void fill(RgbImage& img, int x0, int y0, int x1, int y1, const Rgb& c) {
    for (int y = y0; y < y1; ++y)
        for (int x = x0; x < x1; ++x) put(img, x, y, c);
}

// Rows 0..47: a continuous grey ramp and sixteen grey steps, black to white.
void grey_ramps(RgbImage& img) {
    for (int x = 0; x < img.width; ++x) {
        const double v = 255.0 * x / (img.width - 1);
        fill(img, x, 0, x + 1, 24, {v, v, v});
        // The integer division picks the step, 0 to 15, before the scaling: at width 512, x = 40
        // gives step 1 and grey 17. The greys are thus multiples of 17, which chart_grey_steps()
        // relies on for its names.
        const double s = 255.0 * (x * 16 / img.width) / 15.0;
        fill(img, x, 24, x + 1, 48, {s, s, s});
    }
}

// Rows 48..111: six ramps from white through the full colour to black.
void colour_ramps(RgbImage& img) {
    const Rgb colours[6] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255},
                            {0, 255, 255}, {255, 0, 255}, {255, 255, 0}};
    const Rgb white{255, 255, 255}, black{0, 0, 0};
    for (int r = 0; r < 6; ++r)
        for (int x = 0; x < img.width; ++x) {
            // t runs from 0 to 2 across the width: the first half goes from white to the colour,
            // the second from the colour to black.
            const double t = 2.0 * x / (img.width - 1);
            const Rgb c = t <= 1 ? mix(white, colours[r], t) : mix(colours[r], black, t - 1);
            fill(img, x, 48 + r * 10, x + 1, 48 + r * 10 + 10, c);
        }
    fill(img, 0, 108, img.width, 112, white);
}

// Rows 112..159: saturated patches, with a half-tone tint under each.
void patches(RgbImage& img) {
    const Rgb colours[8] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 255, 255},
                            {255, 0, 255}, {255, 255, 0}, {0, 0, 0}, {128, 128, 128}};
    // Patches are 64 pixels apart at width 512, and the 2 pixels left out at each side stay white
    // from the image's constructor.
    const int w = img.width / 8;
    for (int i = 0; i < 8; ++i) {
        fill(img, i * w + 2, 114, i * w + w - 2, 144, colours[i]);
        fill(img, i * w + 2, 146, i * w + w - 2, 158, mix({255, 255, 255}, colours[i], 0.5));
    }
}

// Rows 160..191: skin tones, light to dark.
void skin_ramp(RgbImage& img) {
    const Rgb stops[4] = {{255, 224, 196}, {234, 179, 140}, {176, 112, 72}, {92, 56, 36}};
    for (int x = 0; x < img.width; ++x) {
        const double t = 3.0 * x / (img.width - 1);
        // In the last column t is exactly 3; without the limit of 2, stops[i + 1] would read past
        // the fourth stop.
        const int i = std::min(2, static_cast<int>(t));
        fill(img, x, 162, x + 1, 190, mix(stops[i], stops[i + 1], t - i));
    }
}

// Left of rows 192..383: a smooth landscape with sky, sun, hills and water.
void photo(RgbImage& img, int x0, int y0, int w, int h) {
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            // Positions are fractions of the area, so shapes stretch with it: the sun's radius of
            // 0.09 is about 23 pixels across but 17 down in 256 x 192. Each layer below overwrites
            // the one before, from the sky at the back to the water in front.
            const double u = double(x) / w, v = double(y) / h;
            Rgb c = mix({70, 120, 200}, {250, 200, 160}, std::pow(v / 0.55, 1.5));  // sky
            const double sun = std::hypot(u - 0.72, v - 0.28);
            // The fourth power keeps the disc pale almost to its rim: halfway out only 1/16 of the
            // sky is mixed in.
            if (sun < 0.09) c = mix({255, 250, 210}, c, std::pow(sun / 0.09, 4));
            const double hill1 = 0.52 + 0.06 * std::sin(u * 7.0 + 1.0) + 0.03 * std::sin(u * 19.0);
            const double hill2 = 0.66 + 0.05 * std::sin(u * 4.0 + 2.5);
            if (v > hill1) c = mix({88, 120, 70}, {40, 70, 45}, std::clamp((v - hill1) / 0.25, 0.0, 1.0));
            if (v > hill2) c = mix({150, 170, 80}, {60, 90, 30}, std::clamp((v - hill2) / 0.2, 0.0, 1.0));
            if (v > 0.82) {  // water, reflecting the sky
                const double ripple = 0.5 + 0.5 * std::sin(v * 160.0 + std::sin(u * 30.0));
                c = mix({40, 80, 130}, {120, 160, 200}, 0.3 + 0.4 * ripple * (1 - v));
            }
            put(img, x0 + x, y0 + y, c);
        }
}

// Right of rows 192..287: lines of one to three pixels and a star of rays.
void fine_lines(RgbImage& img, int x0, int y0, int w, int h) {
    fill(img, x0, y0, x0 + w, y0 + h, {255, 255, 255});
    // Each line is one pixel wide and only the gap grows. The gratings are 40 pixels long and
    // start 44 apart, which leaves 4 pixels between them.
    for (int g = 0; g < 3; ++g)  // vertical gratings: period 2, 3 and 4 pixels
        for (int x = 0; x < 40; ++x)
            if (x % (g + 2) == 0) fill(img, x0 + 4 + g * 44 + x, y0 + 4, x0 + 5 + g * 44 + x, y0 + 44, {0, 0, 0});
    for (int g = 0; g < 3; ++g)  // horizontal gratings
        for (int y = 0; y < 40; ++y)
            if (y % (g + 2) == 0) fill(img, x0 + 4 + g * 44, y0 + 50 + y, x0 + 44 + g * 44, y0 + 51 + y, {0, 0, 0});
    const double cx = x0 + 196, cy = y0 + h / 2.0, radius = h / 2.0 - 4;
    for (int ray = 0; ray < 48; ++ray) {  // star of rays, alternating ink colours
        const double a = ray * M_PI / 24;
        const Rgb c = ray % 3 == 0 ? Rgb{0, 0, 0} : ray % 3 == 1 ? Rgb{200, 0, 0} : Rgb{0, 0, 160};
        // Starting 6 pixels out keeps the centre open, where rays 7.5 degrees apart would run into
        // one blot. Half-pixel steps leave no holes in a ray.
        for (double t = 6; t < radius; t += 0.5)
            put(img, static_cast<int>(cx + t * std::cos(a)), static_cast<int>(cy + t * std::sin(a)), c);
    }
}

// Right of rows 288..383: lines of word-like strokes in dark grey, a
// coloured heading and small print.
void text_like(RgbImage& img, int x0, int y0, int w, int h) {
    fill(img, x0, y0, x0 + w, y0 + h, {255, 255, 255});
    // A fixed seed gives the same strokes on every run, so prints of the chart can be compared.
    // One more or one fewer call of rnd() changes everything drawn after it.
    unsigned state = 12345;
    auto rnd = [&](unsigned n) {
        state = state * 1103515245u + 12345u;
        // The high bits are used because the low bits of such a generator repeat after a few
        // calls.
        return (state >> 16) % n;
    };
    int y = y0 + 4;
    // The test allows for the tallest glyph, 9 pixels, whatever the line's own height. With h = 96
    // this gives nine lines: the heading, three of height 7 and five of height 5, the last
    // starting 86 rows down.
    for (int line = 0; y + 9 <= y0 + h; ++line) {
        const int glyphH = line == 0 ? 9 : line < 4 ? 7 : 5;
        const Rgb ink = line == 0 ? Rgb{0, 60, 150} : Rgb{30, 30, 30};
        int x = x0 + 4;
        while (x < x0 + w - 12) {
            const int letters = 2 + static_cast<int>(rnd(6));
            for (int l = 0; l < letters && x < x0 + w - 6; ++l) {
                const int gw = glyphH * 3 / 5;
                // a glyph: a stem, and a bowl or bar chosen at random
                fill(img, x, y, x + 1, y + glyphH, ink);
                switch (rnd(4)) {
                    case 0: fill(img, x, y, x + gw, y + 1, ink); fill(img, x, y + glyphH / 2, x + gw - 1, y + glyphH / 2 + 1, ink); break;
                    case 1: fill(img, x, y + glyphH - 1, x + gw, y + glyphH, ink); fill(img, x + gw - 1, y + glyphH / 2, x + gw, y + glyphH, ink); break;
                    case 2: fill(img, x + gw - 1, y, x + gw, y + glyphH, ink); fill(img, x, y + glyphH / 2, x + gw, y + glyphH / 2 + 1, ink); break;
                    default: fill(img, x, y, x + gw, y + 1, ink); fill(img, x, y + glyphH - 1, x + gw, y + glyphH, ink); break;
                }
                x += gw + 1;
            }
            x += glyphH / 2 + 1;
        }
        y += glyphH + 4;
    }
}

}  // namespace

// Each area lies 4 pixels inside its step on all sides: step 5 is drawn over x 160..191 and
// measured over 164..187, under the name "grey 85".
std::vector<ChartPatch> chart_grey_steps() {
    std::vector<ChartPatch> out;
    const int w = kChartWidth / 16;
    for (int i = 0; i < 16; ++i)
        out.push_back({"grey " + std::to_string(i * 17), i * w + 4, 28, i * w + w - 4, 44});
    return out;
}

// The names must keep the order of the colours in patches(). The eight full patches come first,
// then their tints in the same order, so the tint of entry i is entry i + 8.
std::vector<ChartPatch> chart_colour_patches() {
    const char* names[8] = {"red", "green", "blue", "cyan", "magenta", "yellow", "black", "grey 128"};
    std::vector<ChartPatch> out;
    const int w = kChartWidth / 8;
    for (int i = 0; i < 8; ++i) out.push_back({names[i], i * w + 6, 118, i * w + w - 6, 140});
    for (int i = 0; i < 8; ++i)
        out.push_back({std::string(names[i]) + " tint", i * w + 6, 148, i * w + w - 6, 156});
    return out;
}

RgbImage make_chart() {
    RgbImage img(kChartWidth, kChartHeight);
    grey_ramps(img);
    colour_ramps(img);
    patches(img);
    skin_ramp(img);
    photo(img, 0, 192, 256, 192);
    fine_lines(img, 256, 192, 256, 96);
    text_like(img, 256, 288, 256, 96);
    return img;
}

}  // namespace kavrin::driver
