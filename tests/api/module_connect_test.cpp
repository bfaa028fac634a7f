// Module entry: the connection call's arguments and the failure report.
#include "api/thunk/module_connect.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Acts as the platform end of the connector. Its address travels as the connector's context
// pointer, and the two static functions cast that pointer back to reach this object, so each test
// reads what was passed from its own instance.
struct Platform {
    bool answer = true;
    int connects = 0;
    kavrin::ThunkData32* data = nullptr;
    std::string data16, module16, module32;
    void* instance = nullptr;
    std::uint32_t reason = 0;
    std::vector<std::string> debugTexts;

    // The three names are copied into strings, so the tests compare their text and not their
    // addresses. None of them may be null, since a std::string cannot be assigned from a null
    // pointer.
    static bool connect(void* ctx, kavrin::ThunkData32* data, const char* data16,
                        const char* module16, const char* module32, void* instance,
                        std::uint32_t reason) {
        auto& p = *static_cast<Platform*>(ctx);
        ++p.connects;
        p.data = data;
        p.data16 = data16;
        p.module16 = module16;
        p.module32 = module32;
        p.instance = instance;
        p.reason = reason;
        return p.answer;
    }
    static void debug(void* ctx, const char* text) {
        static_cast<Platform*>(ctx)->debugTexts.emplace_back(text);
    }
};

TEST(ModuleConnect, PassesNamesInstanceAndReason) {
    // Both answers go through the same argument checks, so the connection call must get identical
    // arguments whether it then succeeds or fails.
    for (bool answer : {true, false}) {
        Platform platform;
        platform.answer = answer;
        kavrin::ThunkData32 block{};
        int instance = 0;
        const kavrin::ThunkConnector connector{&platform, &block, &Platform::connect,
                                               &Platform::debug};
        EXPECT_EQ(kavrin::module_connect(connector, &instance, 3u), answer);
        EXPECT_EQ(platform.connects, 1);
        EXPECT_EQ(platform.data, &block);
        EXPECT_EQ(platform.data16, "thk_ThunkData16");
        EXPECT_EQ(platform.module16, "KAVRIN16.DLL");
        EXPECT_EQ(platform.module32, "KAVRIN32.DLL");
        EXPECT_EQ(platform.instance, &instance);
        EXPECT_EQ(platform.reason, 3u);
        // Success has to stay silent. A refusal leaves exactly one text, compared byte for byte,
        // including the line ends that differ in order: \n\r in front, \r\n behind.
        if (answer) {
            EXPECT_TRUE(platform.debugTexts.empty());
        } else {
            EXPECT_EQ(
                platform.debugTexts,
                std::vector<std::string>{"\n\rIn DllEntryPoint: thk_ThunkConnect32 ret FALSE\r\n"});
        }
    }
}

// Without a connect function the answer is false, still with one report. The second connector has
// no debug function either, so the same path must also get by without a report.
TEST(ModuleConnect, MissingConnectFunctionRefusesTheLoad) {
    Platform platform;
    const kavrin::ThunkConnector connector{&platform, nullptr, nullptr, &Platform::debug};
    EXPECT_FALSE(kavrin::module_connect(connector, nullptr, 1u));
    EXPECT_EQ(platform.debugTexts.size(), 1u);
    const kavrin::ThunkConnector silent{&platform, nullptr, nullptr, nullptr};
    EXPECT_FALSE(kavrin::module_connect(silent, nullptr, 1u));
}

}  // namespace
