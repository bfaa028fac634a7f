// PAPPL answers requested-attributes through libcups's ippCreateRequestedArray,
// whose cost grows with the square of repeated group names: 20 000 values of
// "all" hold a thread for minutes.  This definition, in the executable, takes
// PAPPL's calls: the values are made unique first, and more than
// driver::kMaxRequestedAttributes distinct names (no client needs that many)
// are taken as "all".  The attribute is replaced inside the request, which
// owns the names the array points to.
#include <dlfcn.h>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <cups/cups.h>

#include "job_limits.h"

namespace {

constexpr std::size_t kMaxRequested = kavrin::driver::kMaxRequestedAttributes;

using RequestedArray = cups_array_t* (*)(ipp_t*);

RequestedArray libcups_requested_array() {
    static const auto real = reinterpret_cast<RequestedArray>(dlsym(RTLD_NEXT, "ippCreateRequestedArray"));
    return real;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) cups_array_t* ippCreateRequestedArray(ipp_t* request) {
    const RequestedArray real = libcups_requested_array();
    if (!real) return nullptr;  // "all"
    ipp_attribute_t* requested = ippFindAttribute(request, "requested-attributes", IPP_TAG_KEYWORD);
    const int count = requested ? ippGetCount(requested) : 0;
    if (count > 1) {
        std::set<std::string_view> seen;
        std::vector<std::string_view> unique;
        for (int i = 0; i < count && unique.size() <= kMaxRequested; ++i) {
            const char* v = ippGetString(requested, i, nullptr);
            if (v && seen.insert(v).second) unique.emplace_back(v);
        }
        if (unique.size() > kMaxRequested) unique.assign(1, "all");
        if (unique.size() < static_cast<std::size_t>(count)) {
            std::vector<std::string> copies(unique.begin(), unique.end());  // the values die with the old attribute
            std::vector<const char*> values;
            for (const std::string& c : copies) values.push_back(c.c_str());
            const ipp_tag_t group = ippGetGroupTag(requested);
            ippDeleteAttribute(request, requested);
            ippAddStrings(request, group, IPP_TAG_KEYWORD, "requested-attributes",
                          static_cast<int>(values.size()), nullptr, values.data());
        }
    }
    return real(request);
}
