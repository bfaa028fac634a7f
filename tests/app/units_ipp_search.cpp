// Attribute searches of one IPP message from several threads at once, as
// PAPPL's client threads search the printer's driver attributes.
#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <cups/ipp.h>

namespace {

// Frees the message also when a failed ASSERT leaves the test early.
struct IppDeleter {
    void operator()(ipp_t* ipp) const { ippDelete(ipp); }
};
using Ipp = std::unique_ptr<ipp_t, IppDeleter>;

// Many attributes, like a printer's: every search walks some of them.
Ipp printer_like_attributes() {
    Ipp ipp(ippNew());
    for (int i = 0; i < 80; ++i)
        ippAddString(ipp.get(), IPP_TAG_PRINTER, IPP_TAG_KEYWORD, ("filler-" + std::to_string(i)).c_str(), nullptr,
                     "x");
    const char* media[] = {"iso_a4_210x297mm", "na_letter_8.5x11in", "na_index-4x6_4x6in"};
    ippAddStrings(ipp.get(), IPP_TAG_PRINTER, IPP_TAG_KEYWORD, "media-supported", 3, nullptr, media);
    for (int i = 80; i < 160; ++i)
        ippAddString(ipp.get(), IPP_TAG_PRINTER, IPP_TAG_KEYWORD, ("filler-" + std::to_string(i)).c_str(), nullptr,
                     "x");
    ippAddBoolean(ipp.get(), IPP_TAG_PRINTER, "page-ranges-supported", 1);
    return ipp;
}

// Each thread looks for what is there, one for what is not (a failed
// search marks the message's end): none may miss.
TEST(IppSearch, ConcurrentSearchesOfOneMessageFindWhatIsThere) {
    const Ipp ipp = printer_like_attributes();
    // IPP_TAG_ZERO matches an attribute of any type, so both kinds of search run at once.
    const std::vector<std::pair<const char*, ipp_tag_t>> present = {
        {"media-supported", IPP_TAG_KEYWORD}, {"page-ranges-supported", IPP_TAG_BOOLEAN},
        {"filler-3", IPP_TAG_KEYWORD},        {"filler-120", IPP_TAG_KEYWORD},
        {"media-supported", IPP_TAG_ZERO},    {"filler-159", IPP_TAG_ZERO},
    };
    constexpr int kRounds = 20000;
    std::atomic<int> misses{0}, falseFinds{0};
    // One place for each name that is present and one for the thread that looks for the absent
    // name: 6 + 1 = 7. The threads wait for each other here, so that their searches overlap.
    std::latch start(static_cast<std::ptrdiff_t>(present.size()) + 1);
    std::vector<std::thread> threads;
    for (const auto& [name, tag] : present)
        threads.emplace_back([&, name = name, tag = tag] {
            start.arrive_and_wait();
            for (int i = 0; i < kRounds; ++i) {
                ipp_attribute_t* a = ippFindAttribute(ipp.get(), name, tag);
                // The name is compared too, as a search disturbed by another thread might return a
                // wrong attribute instead of none.
                if (!a || std::string(ippGetName(a)) != name) ++misses;
            }
        });
    threads.emplace_back([&] {
        start.arrive_and_wait();
        for (int i = 0; i < kRounds; ++i)
            if (ippFindAttribute(ipp.get(), "urf-supported", IPP_TAG_KEYWORD)) ++falseFinds;
    });
    // The threads use ipp, the counters and the latch by reference, so they must end before the
    // counts are read and those objects go.
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(misses.load(), 0);
    EXPECT_EQ(falseFinds.load(), 0);
}

// The searches still do what libcups' do: later matches, child members.
TEST(IppSearch, NextMatchesAndCollectionMembersAreFound) {
    Ipp ipp(ippNew());
    // The "sides" between the two "copies" makes the search for the next match pass over another
    // attribute.
    ippAddInteger(ipp.get(), IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 1);
    ippAddString(ipp.get(), IPP_TAG_JOB, IPP_TAG_KEYWORD, "sides", nullptr, "one-sided");
    ippAddInteger(ipp.get(), IPP_TAG_JOB, IPP_TAG_INTEGER, "copies", 2);
    ipp_t* size = ippNew();
    ippAddInteger(size, IPP_TAG_ZERO, IPP_TAG_INTEGER, "x-dimension", 10160);
    ipp_t* col = ippNew();
    ippAddCollection(col, IPP_TAG_ZERO, "media-size", size);
    ippAddCollection(ipp.get(), IPP_TAG_JOB, "media-col", col);
    // Each collection attribute holds its own reference to its collection, so these calls drop
    // only ours and x-dimension can still be found below.
    ippDelete(size);
    ippDelete(col);

    ipp_attribute_t* first = ippFindAttribute(ipp.get(), "copies", IPP_TAG_INTEGER);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(ippGetInteger(first, 0), 1);
    // Goes on from where the last search of this message stopped, so no other search may come
    // between.
    ipp_attribute_t* second = ippFindNextAttribute(ipp.get(), "copies", IPP_TAG_INTEGER);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(ippGetInteger(second, 0), 2);
    EXPECT_EQ(ippFindNextAttribute(ipp.get(), "copies", IPP_TAG_INTEGER), nullptr);
    EXPECT_EQ(ippFindAttribute(ipp.get(), "sides", IPP_TAG_INTEGER), nullptr);  // wrong type

    // Each slash steps into a collection: media-col holds media-size, which holds x-dimension.
    ipp_attribute_t* x = ippFindAttribute(ipp.get(), "media-col/media-size/x-dimension", IPP_TAG_INTEGER);
    ASSERT_NE(x, nullptr);
    EXPECT_EQ(ippGetInteger(x, 0), 10160);
}

}  // namespace
