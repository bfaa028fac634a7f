// The halftone entry points choose the engine by the kind recorded in the
// object at creation: kind 2 is engine A, every other kind engine B.
#include <gtest/gtest.h>

#include <vector>

#include "support/sample_chain.h"

namespace {

struct Chain {
    CmObject* cm = nullptr;
    ~Chain() {
        if (cm != nullptr) CmDeleteThk(cm);
    }
};

TEST(HalftoneDispatch, FirstResourceShowsTheEngine) {
    // Engine A always starts with its header (300); engine B with the list
    // resource named by the table's halftone resource.
    const struct {
        std::int32_t kind;
        std::int32_t expectedFirst;
    } cases[] = {{0, sample::kEngineBList}, {1, sample::kEngineBList}, {2, 300}, {3, sample::kEngineBList}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        const HalftoneParams p = sample::params(c.kind, 1, 720, 720, 16);
        Chain chain;
        ASSERT_TRUE(sample::make_cm(p, sample::resource, &chain.cm));
        std::int32_t first = 12345;
        HalftoneObject* ht = nullptr;
        ASSERT_EQ(HalftoneNewThk(&p, nullptr, CmGetLutThk(chain.cm), nullptr, &first, &ht), RC_OK);
        EXPECT_EQ(first, c.expectedFirst);
        EXPECT_EQ(HalftoneDeleteThk(ht), RC_OK);
    }
}

TEST(HalftoneDispatch, LaterCallsFollowTheObjectNotTheCallersRecord) {
    for (std::int32_t kind : {1, 2}) {
        SCOPED_TRACE(kind);
        HalftoneParams p = sample::params(kind, 1, 720, 720, 16);
        Chain chain;
        ASSERT_TRUE(sample::make_cm(p, sample::resource, &chain.cm));
        std::int32_t next = -1;
        HalftoneObject* ht = nullptr;
        ASSERT_EQ(HalftoneNewThk(&p, nullptr, CmGetLutThk(chain.cm), nullptr, &next, &ht), RC_OK);
        // The caller changing its own record afterwards changes nothing.
        p.kind = kind == 2 ? 1 : 2;
        for (int step = 0; next != -1; ++step) {
            ASSERT_LT(step, 8);
            const sample::Bytes b = sample::resource(next);
            ASSERT_EQ(HalftoneSetResourceSizedThk(ht, b.data(), b.size(), &next), RC_OK);
        }
        std::vector<std::uint8_t> src(16 * 4, 0x80), planes(2 * 4);
        EXPECT_EQ(HalftoneThk(ht, src.data(), planes.data(), 2, 0, 16, 0, 0, 0, 0, nullptr), RC_OK);
        // Engine B refuses a band past the line; engine A has no such check.
        const ResultCode past = HalftoneThk(ht, src.data(), planes.data(), 2, 0, 16, 1, 0, 1, 0, nullptr);
        if (kind == 2)
            EXPECT_NE(past, RC_BAND_OUT_OF_RANGE);
        else
            EXPECT_EQ(past, RC_BAND_OUT_OF_RANGE);
        EXPECT_EQ(HalftoneDeleteThk(ht), RC_OK);
    }
}

TEST(HalftoneDispatch, MissingArguments) {
    std::int32_t next = 7;
    HalftoneObject* ht = nullptr;
    EXPECT_EQ(HalftoneNewThk(nullptr, nullptr, nullptr, nullptr, &next, &ht), RC_BAD_PARAMETER);
    EXPECT_EQ(ht, nullptr);
    const std::uint8_t bytes[4] = {};
    EXPECT_EQ(HalftoneSetResourceThk(nullptr, bytes, &next), RC_FAILED);
    EXPECT_EQ(HalftoneSetResourceSizedThk(nullptr, bytes, sizeof bytes, &next), RC_FAILED);
    EXPECT_EQ(HalftoneThk(nullptr, bytes, nullptr, 0, 0, 0, 0, 0, 0, 0, nullptr), RC_FAILED);
    EXPECT_EQ(HalftoneDeleteThk(nullptr), RC_FAILED);
}

}  // namespace
