/*
 * Builds the tables and index texts that the tests feed to a colour-matching object, and wraps the
 * entry points that take them. A LutResource is filled in by the test and serialised by build(): a
 * 76-byte header, three axis tables of n bytes, the grid, then the optional blocks. CmSetup holds
 * settings that fit the default index entry, and make_object() turns them into an object.
 * complete() must pass the index before the table, because the object takes its resources in that
 * order.
 */
#include "colormatch/cm_fixture.h"

#include <gtest/gtest.h>

namespace cmtest {

std::vector<std::uint8_t> even_axis(int n) {
    std::vector<std::uint8_t> axis(static_cast<std::size_t>(n));
    // Half the divisor is added to round to nearest: for n = 3 the middle level is (255 + 1) / 2 =
    // 128, and the last is exactly 255. n must be at least 2, or the division is by zero.
    for (int i = 0; i < n; ++i) axis[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>((i * 255 + (n - 1) / 2) / (n - 1));
    return axis;
}

std::vector<std::uint8_t> LutResource::axis(int which) const {
    const std::vector<std::uint8_t>& given = which == 0 ? axis0 : which == 1 ? axis1 : axis2;
    if (!given.empty()) return given;
    const int size = which == 0 ? n : which == 1 ? (n1 < 0 ? n : n1) : (n2 < 0 ? n : n2);
    // A grid size below 2 still gets two levels, which keeps even_axis() from dividing by zero.
    return even_axis(size < 2 ? 2 : size);
}

std::vector<std::uint8_t> LutResource::build() const {
    std::vector<std::uint8_t> r(76, 0);
    r[15] = diagonalKey;
    r[24] = tableType;
    for (int i = 0; i < 3; ++i) {
        r[32 + i] = dominant[i];
        r[36 + i] = static_cast<std::uint8_t>(hue[i]);
        r[42 + i] = static_cast<std::uint8_t>(pair[i]);
    }
    r[39] = static_cast<std::uint8_t>(saturationBoost);
    for (int i = 0; i < 5; ++i) {
        // High byte first. The cast to unsigned before the shift keeps the two's complement
        // pattern, so -2 is stored as FF FE.
        r[48 + 2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(tone[i]) >> 8);
        r[49 + 2 * i] = static_cast<std::uint8_t>(tone[i]);
    }
    for (int i = 0; i < 4; ++i) {
        r[64 + 2 * i] = static_cast<std::uint8_t>(static_cast<std::uint16_t>(engine[i]) >> 8);
        r[65 + 2 * i] = static_cast<std::uint8_t>(engine[i]);
    }
    const int s1 = n1 < 0 ? n : n1;
    const int s2 = n2 < 0 ? n : n2;
    r[72] = static_cast<std::uint8_t>(n);
    r[73] = static_cast<std::uint8_t>(s1);
    r[74] = static_cast<std::uint8_t>(s2);
    r[75] = static_cast<std::uint8_t>(ch);
    for (int a = 0; a < 3; ++a) {
        std::vector<std::uint8_t> levels = axis(a);
        // An axis takes n bytes here whatever its own size: with n = 3 and n1 = 2, {0, 255} is
        // padded to {0, 255, 255}, and a longer one is cut.
        levels.resize(static_cast<std::size_t>(n), 255);
        r.insert(r.end(), levels.begin(), levels.end());
    }
    if (!grid.empty()) {
        r.insert(r.end(), grid.begin(), grid.end());
    } else {
        const std::vector<std::uint8_t> ax[3] = {axis(0), axis(1), axis(2)};
        // Channels vary fastest and axis 0 slowest, the order in which lut_point() computes its
        // offsets.
        for (int a = 0; a < n; ++a)
            for (int b = 0; b < s1; ++b)
                for (int c = 0; c < s2; ++c)
                    for (int k = 0; k < ch; ++k) {
                        if (point) {
                            r.push_back(point(a, b, c, k));
                        } else {
                            const int idx[3] = {a, b, c};
                            const auto& axk = ax[k % 3];
                            const int i = idx[k % 3];
                            r.push_back(i < static_cast<int>(axk.size()) ? axk[static_cast<std::size_t>(i)] : 0);
                        }
                    }
    }
    r.insert(r.end(), blackOnly.begin(), blackOnly.end());
    r.insert(r.end(), composite.begin(), composite.end());
    return r;
}

LutResource linear_lut(int n, int ch) {
    LutResource res;
    res.n = n;
    res.ch = ch;
    return res;
}

const std::uint8_t* lut_point(const CmLut& lut, int a, int b, int c) {
    return lut.data + ((a * lut.gridSize1 + b) * lut.gridSize2 + c) * lut.channelCount;
}

std::string index_text(const std::vector<std::string>& entries) {
    std::string text = "INDEX /*\r\n lut  ht  kind variant xres yres class table\r\n";
    for (const std::string& e : entries) text += e + "\r\n";
    text += "/end of table\r\n";
    text += "K0 K1 K2 K3\r\n";
    text += "V0 V1 V2\r\n";
    text += "C0 C1 C2 C3 C4\r\n";
    return text;
}

CmSetup::CmSetup() {
    settings.tableNumber = 1;
    params.kind = 3;
    params.pixelFormat = 3;
    params.colorMode = 1;
    params.xResolution = 720;
    params.yResolution = 720;
}

CmObject* make_object(const CmSetup& setup) {
    std::int32_t first = 77;
    CmObject* obj = nullptr;
    EXPECT_EQ(CmNewThk(&setup.settings, nullptr, nullptr, nullptr, &setup.params, nullptr, nullptr,
                       &first, &obj),
              RC_OK);
    EXPECT_EQ(first, 0);
    return obj;
}

ResultCode set_text(CmObject* obj, const std::string& text, std::int32_t* next) {
    const std::vector<std::uint8_t> bytes(text.begin(), text.end());
    return set_bytes(obj, bytes, next);
}

ResultCode set_bytes(CmObject* obj, const std::vector<std::uint8_t>& bytes, std::int32_t* next) {
    // An exact-size heap copy, so that a read past the end is caught.
    std::vector<std::uint8_t> exact(bytes);
    // data() of an empty vector may be null, so an empty resource is passed as a valid pointer
    // with size 0.
    static const std::uint8_t kEmpty = 0;
    return CmSetResourceSizedThk(obj, exact.empty() ? &kEmpty : exact.data(), exact.size(), next);
}

ResultCode complete(CmObject* obj, const std::string& index, const std::vector<std::uint8_t>& lut) {
    std::int32_t next = 99;
    const ResultCode rc = set_text(obj, index, &next);
    EXPECT_EQ(rc, RC_OK);
    // On a failed index the table is not sent, and the caller gets the stage-1 code instead.
    if (rc != RC_OK) return rc;
    return set_bytes(obj, lut, &next);
}

}  // namespace cmtest
