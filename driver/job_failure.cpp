/*
 * Sorts a failed job step into a class and words it for the user. The text follows from the class:
 * a resource fault and an index without a fitting entry get their own sentences, and whatever is
 * left falls back to the error's own description.
 */
#include "job_failure.h"

#include "setups.h"

namespace kavrin::driver {

FailureClass failure_class(const JobError& e) {
    // Tested first, so a missing resource counts as Resource whatever step or code it carries.
    if (e.resourceMissing) return FailureClass::Resource;
    if (e.step == JobStep::ResourceIndex && e.code == RC_RESOURCE_NOT_FOUND) return FailureClass::NoSetUp;
    return e.library() ? FailureClass::Library : FailureClass::Page;
}

int colour_class_key(const JobSettings& s) {
    // kind 0 prints with kind 3's entries of the corrected class
    const int cls = s.kind == 0 ? 2 : s.color.colorClass;
    // Class 2 gives key 4, other classes their own number; an override of 1 or 4 then replaces
    // that with 4 or 0.
    int key = cls == 2 ? 4 : cls;
    if (s.color.classOverride == 1) key = 4;
    if (s.color.classOverride == 4) key = 0;
    return key;
}

std::string failure_text(const JobError& e, const ResourceSource& resources, const JobSettings& s) {
    switch (failure_class(e)) {
        case FailureClass::Resource:
            // Without a recorded fault for this resource, the general description below is used.
            if (const auto f = resources.fault(e.resource)) return resources.describe(*f);
            break;
        case FailureClass::NoSetUp:
            return "no entry of the resource index (" + resources.describe() + ") fits kind " +
                   std::to_string(find_kind(s.kind) ? find_kind(s.kind)->indexKind : s.kind) + ", colour class key " +
                   std::to_string(colour_class_key(s)) + ", table variant " +
                   std::to_string(s.color.tableVariant) + ", table " + std::to_string(s.color.tableNumber) +
                   ", " + std::to_string(s.xResolution) + " x " + std::to_string(s.yResolution) + " dpi";
        case FailureClass::Library:
        case FailureClass::Page: break;
    }
    return e.describe();
}

}  // namespace kavrin::driver
