// Helpers shared by the preview tests.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "kavrin32.h"

namespace preview_test {

// Builds preview objects from a short list of settings and reads their colour tables back through
// the public entry points. Settings become a ColorSettings, make_object turns that into an object,
// and read_tables recovers the tables by translating grey pixels. tone_curve runs the whole chain
// and deletes its object, while callers of make_object delete theirs.
struct Settings {
    std::int32_t brightness = 0, contrast = 0, saturation = 0;
    std::int32_t redShift = 0, greenShift = 0, blueShift = 0;
    std::int32_t adjustMode = 0;
};

inline ColorSettings color_settings(const Settings& s) {
    ColorSettings cs{};
    cs.adjustMode = s.adjustMode;
    cs.brightness = s.brightness;
    cs.contrast = s.contrast;
    cs.saturation = s.saturation;
    cs.redShift = s.redShift;
    cs.greenShift = s.greenShift;
    cs.blueShift = s.blueShift;
    return cs;
}

// Creates an object through the entry point; fails the test on error.
inline PreviewObject* make_object(const Settings& s, std::int32_t sharpenMode = 0,
                                  std::int32_t pixelType = 1) {
    const ColorSettings cs = color_settings(s);
    PreviewOptions opts{};
    opts.sharpenMode = sharpenMode;
    PreviewObject* object = nullptr;
    const ResultCode rc =
        PreviewNewThk(&cs, nullptr, nullptr, nullptr, &opts, nullptr, pixelType, &object);
    // A fatal assertion cannot be used in a function that returns a value. After a failure the
    // test runs on, and a null object may be returned.
    EXPECT_EQ(rc, RC_OK);
    return object;
}

// The three channel tables of an RGB object without saturation, read by
// translating every grey level.
struct Tables {
    std::array<int, 256> red, green, blue;
};

// Needs a pixel type of 3 bytes, since the run is 768 bytes long. Pixel i is grey level i, so
// after translation its three bytes are entry i of each table.
inline Tables read_tables(PreviewObject* object) {
    std::vector<std::uint8_t> run(256 * 3);
    for (int i = 0; i < 256; ++i)
        run[i * 3] = run[i * 3 + 1] = run[i * 3 + 2] = static_cast<std::uint8_t>(i);
    // Source and target are the same buffer, so the grey input is gone after this call.
    EXPECT_EQ(PreviewTranslateColorsThk(object, 256, run.data(), run.data(), 0, nullptr), RC_OK);
    Tables t{};
    for (int i = 0; i < 256; ++i) {
        t.red[i] = run[i * 3];
        t.green[i] = run[i * 3 + 1];
        t.blue[i] = run[i * 3 + 2];
    }
    return t;
}

// The shifts stay 0, so the red table is the plain tone curve.
inline std::array<int, 256> tone_curve(std::int32_t brightness, std::int32_t contrast) {
    Settings s;
    s.brightness = brightness;
    s.contrast = contrast;
    PreviewObject* object = make_object(s);
    const Tables t = read_tables(object);
    EXPECT_EQ(PreviewDeleteThk(object), RC_OK);
    return t.red;
}

}  // namespace preview_test
