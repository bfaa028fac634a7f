// Lookup-table resources that cannot be loaded safely are refused before
// anything changes.  Every resource is handed over in a buffer of its exact
// size, so a read past its end shows under the address sanitizer.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "colormatch/cm_fixture.h"
#include "colormatch/cm_object_record.h"

using namespace cmtest;

namespace {

using Bytes = std::vector<std::uint8_t>;

// One resource with the settings that make a rule apply to it, and the code expected when it is
// handed over. The resource is a function, so its bytes are built only when the case runs.
struct Case {
    const char* what;
    std::function<void(CmSetup&)> settings;  // may be empty
    std::function<Bytes()> resource;
    ResultCode rc;
};

// Usable under every rule of the cases below.
Bytes base() {
    // The tone values give the density correction a usable divisor. Without them this resource
    // could not serve as the valid table in the density cases, where it is also loaded after each
    // refusal.
    LutResource res = linear_lut(3, 4);
    res.tone[0] = 250;
    res.tone[1] = 100;
    return res.build();
}

// Builds a resource from changed fields, so sizes and contents follow the change. Use poke instead
// when one byte has to contradict the rest.
Bytes with(std::function<void(LutResource&)> change) {
    LutResource res = linear_lut(3, 4);
    change(res);
    return res.build();
}

// Drops bytes from the end. The count must not exceed the size, because the unsigned subtraction
// would wrap; size() - 75 as the count leaves exactly 75 bytes, one less than the header.
Bytes cut(Bytes b, std::size_t by) {
    b.resize(b.size() - by);
    return b;
}

// Overwrites one byte of a finished resource. Bytes 73 and 74 hold the green and blue sizes, and
// the axes start at 76, so with three points per axis green begins at 79 and blue at 82.
Bytes poke(Bytes b, std::size_t at, std::uint8_t v) {
    b[at] = v;
    return b;
}

// Each of these rules switches on one extra demand on the resource, so the same bytes can be
// accepted without the rule and refused with it.
void black_only_rule(CmSetup& s) { s.params.pixelFormat = 0; }
void composite_rule(CmSetup& s) { s.settings.colorClass = 2; }
void density_rule(CmSetup& s) { s.params.variant = 0; }

// The index goes in first, so the object is waiting for its table when the bytes arrive. A refusal
// must leave it in that state, which the retry with a valid table then proves.
TEST(CmMalformed, RefusedBeforeAnythingChanges) {
    const Case cases[] = {
        {"valid", {}, base, RC_OK},
        {"empty", {}, [] { return Bytes{}; }, RC_RESOURCE_NOT_FOUND},
        {"header cut", {}, [] { return cut(base(), base().size() - 75); }, RC_RESOURCE_NOT_FOUND},
        {"axes cut", {}, [] { return cut(base(), base().size() - 80); }, RC_RESOURCE_NOT_FOUND},
        {"grid one short", {}, [] { return cut(base(), 1); }, RC_RESOURCE_NOT_FOUND},
        {"green size differs", {}, [] { return poke(base(), 73, 4); }, RC_RESOURCE_NOT_FOUND},
        {"blue size differs", {}, [] { return poke(base(), 74, 2); }, RC_RESOURCE_NOT_FOUND},
        {"one point per axis", {}, [] { return with([](LutResource& r) { r.n = 1; r.axis0 = r.axis1 = r.axis2 = {0}; }); },
         RC_RESOURCE_NOT_FOUND},
        {"33 points", {}, [] { return with([](LutResource& r) { r.n = 33; r.ch = 1; }); }, RC_RESOURCE_NOT_FOUND},
        {"32 points", {}, [] { return with([](LutResource& r) { r.n = 32; r.ch = 6; }); }, RC_OK},
        {"row over 192 bytes", {}, [] { return with([](LutResource& r) { r.n = 32; r.ch = 7; }); },
         RC_RESOURCE_NOT_FOUND},
        {"no channels", {}, [] { return with([](LutResource& r) { r.ch = 0; }); }, RC_RESOURCE_NOT_FOUND},
        {"axis starts above 0", {}, [] { return poke(base(), 76, 1); }, RC_RESOURCE_NOT_FOUND},
        {"axis ends below 255", {}, [] { return poke(base(), 76 + 2, 254); }, RC_RESOURCE_NOT_FOUND},
        {"green axis falls", {}, [] { return poke(base(), 76 + 3 + 1, 0); }, RC_RESOURCE_NOT_FOUND},
        {"blue axis flat", {}, [] { return poke(base(), 76 + 6 + 1, 255); }, RC_RESOURCE_NOT_FOUND},
        {"black-only axis missing", black_only_rule,
         [] { return with([](LutResource& r) { r.tableType = 1; }); }, RC_RESOURCE_NOT_FOUND},
        {"black-only axis one short", black_only_rule,
         [] { return with([](LutResource& r) { r.tableType = 1; r.blackOnly = {1, 2}; }); },
         RC_RESOURCE_NOT_FOUND},
        {"black-only axis present", black_only_rule,
         [] { return with([](LutResource& r) { r.tableType = 1; r.blackOnly = {1, 2, 3}; }); }, RC_OK},
        {"black-only axis not used by type 0", black_only_rule, base, RC_OK},
        {"composite axis one short", composite_rule,
         [] {
             return cut(with([](LutResource& r) {
                            r.diagonalKey = 50;
                            r.blackOnly = {1, 2, 3};
                            // Three grey points of four channels need 12 bytes. The composite axis
                            // comes last in the resource, so cutting one byte shortens it and
                            // nothing else.
                            r.composite.assign(12, 9);
                        }),
                        1);
         },
         RC_RESOURCE_NOT_FOUND},
        {"composite axis present", composite_rule,
         [] {
             return with([](LutResource& r) {
                 r.diagonalKey = 50;
                 r.blackOnly = {1, 2, 3};
                 r.composite.assign(12, 9);
             });
         },
         RC_OK},
        {"composite axis not used without key 50", composite_rule, base, RC_OK},
        {"density divisor zero", density_rule,
         [] { return with([](LutResource& r) { r.tone[0] = 250; r.tone[1] = 0; }); },
         RC_RESOURCE_NOT_FOUND},
        {"density divisor negative", density_rule,
         [] { return with([](LutResource& r) { r.tone[0] = -400; r.tone[1] = 100; }); }, RC_RESOURCE_NOT_FOUND},
        {"density usable", density_rule,
         [] { return with([](LutResource& r) { r.tone[0] = 250; r.tone[1] = 100; }); }, RC_OK},
    };
    for (const Case& c : cases) {
        CmSetup s;
        s.params.variant = 5;  // no density correction unless density_rule
        // Calling an empty std::function throws, so cases without settings are skipped here.
        if (c.settings) c.settings(s);
        CmObject* obj = make_object(s);
        std::int32_t next = 99;
        // Every entry names screen 300, so the density correction applies
        // whenever the variant allows it.
        ASSERT_EQ(set_text(obj, index_text({"10 300 K3 V0 720 720 C0 1", "10 300 K3 V0 720 720 C4 1"}), &next),
                  RC_OK);
        // Both records are copied whole before the table is offered. The later memcmp covers their
        // pointers too, but not the memory those point to.
        CmObject objBefore;
        CmLut lutBefore;
        std::memcpy(&objBefore, obj, sizeof objBefore);
        std::memcpy(&lutBefore, CmGetLutThk(obj), sizeof lutBefore);

        // A value no call here writes, so a refusal that touched next would show.
        next = 42;
        const Bytes bytes = c.resource();
        EXPECT_EQ(set_bytes(obj, bytes, &next), c.rc) << c.what;
        if (c.rc != RC_OK) {
            EXPECT_EQ(next, 42) << c.what;
            EXPECT_EQ(std::memcmp(&objBefore, obj, sizeof objBefore), 0) << c.what;
            EXPECT_EQ(std::memcmp(&lutBefore, CmGetLutThk(obj), sizeof lutBefore), 0) << c.what;
            // Still awaiting its table.
            EXPECT_EQ(set_bytes(obj, base(), &next), RC_OK) << c.what;
        }
        // Holds on both paths: an accepted table sets it at once, a refused one through the retry
        // above.
        EXPECT_EQ(next, -1) << c.what;
        CmDeleteThk(obj);
    }
}

TEST(CmMalformed, IndexLimitsThroughTheEntryPoint) {
    // A sized index ends with its bytes: an entry line cut short still reads.
    const std::string full = index_text({kDefaultEntry});
    CmObject* obj = make_object(CmSetup{});
    std::int32_t next = 99;
    EXPECT_EQ(set_text(obj, full.substr(0, full.size() - 2), &next), RC_OK);  // class list cut
    EXPECT_EQ(next, 10);
    CmDeleteThk(obj);

    obj = make_object(CmSetup{});
    next = 99;
    // An entry of 300 digits is refused. Unlike a refused table, a refused index does write next,
    // setting it to 0, and the object still accepts a table afterwards.
    EXPECT_EQ(set_text(obj, "/*\nheader\n" + std::string(300, '1') + "\n", &next), RC_RESOURCE_NOT_FOUND);
    EXPECT_EQ(next, 0);
    EXPECT_EQ(set_bytes(obj, base(), &next), RC_OK);
    CmDeleteThk(obj);
}

}  // namespace
