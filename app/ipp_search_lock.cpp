// ippFindAttribute and ippFindNextAttribute keep their place in the message
// searched (current, prev, atend), so two threads searching one message at
// once can each miss what is there: one thread's match or failed search moves
// the other's start.  PAPPL 1.3.1 searches the printer's driver attributes
// from every client thread at once under a read lock (media-supported in
// Print-Job's checks among them), and a job now and then had its supported
// media dropped as "unsupported".  These definitions, in the executable, take
// libcups' entries for every caller and run each search alone.
#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>
#include <mutex>

#include <cups/ipp.h>

namespace {

using Find = ipp_attribute_t* (*)(ipp_t*, const char*, ipp_tag_t);

Find next_definition(const char* name) {
    const auto f = reinterpret_cast<Find>(dlsym(RTLD_NEXT, name));
    if (!f) {
        std::fprintf(stderr, "ERROR: %s not found in libcups\n", name);
        std::abort();
    }
    return f;
}

// Recursive: libcups' own find calls the next one, and a search for
// "parent/child" recurses into the collections.
std::recursive_mutex& search_lock() {
    static std::recursive_mutex lock;
    return lock;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) ipp_attribute_t* ippFindAttribute(ipp_t* ipp, const char* name,
                                                                                    ipp_tag_t type) {
    static const Find cups = next_definition("ippFindAttribute");
    const std::lock_guard<std::recursive_mutex> hold(search_lock());
    return cups(ipp, name, type);
}

extern "C" __attribute__((visibility("default"))) ipp_attribute_t* ippFindNextAttribute(ipp_t* ipp, const char* name,
                                                                                        ipp_tag_t type) {
    static const Find cups = next_definition("ippFindNextAttribute");
    const std::lock_guard<std::recursive_mutex> hold(search_lock());
    return cups(ipp, name, type);
}
