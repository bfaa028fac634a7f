// Hooks between the memory-block operations and the test-only fault injector.
#pragma once

#include "base/fault_injector.h"

namespace kavrin::fault {

bool hook_should_fail(Op op);  // counts the call; true when it is planned to fail
void hook_track(void* block);
void hook_untrack(void* block);
void hook_refused(void* block);

}  // namespace kavrin::fault
