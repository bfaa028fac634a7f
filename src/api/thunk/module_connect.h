// Connection of the module to its 16-bit caller when the module is loaded.
//
// The platform's thunk facility is reached through a pluggable connector, so
// the entry routine can run (and be tested) where no such facility exists.
#pragma once

#include <cstdint>

namespace kavrin {

// Stand-in for the 32-bit side's thunk data block.  Its contents come from
// the platform's thunk tooling and mean nothing to the module; the caller
// owns the block and hands it over in the connector.
struct ThunkData32 {
    std::uint8_t opaque[32];
};

inline constexpr const char* kThunkData16Name = "thk_ThunkData16";
inline constexpr const char* kModule16Name = "KAVRIN16.DLL";
inline constexpr const char* kModule32Name = "KAVRIN32.DLL";
inline constexpr const char* kConnectFailedText =
    "\n\rIn DllEntryPoint: thk_ThunkConnect32 ret FALSE\r\n";

struct ThunkConnector {
    void* context;
    ThunkData32* thunkData32;
    // Connects the 32-bit side to the named 16-bit block of the 16-bit module.
    bool (*connect)(void* context, ThunkData32* thunkData32, const char* thunkData16Name,
                    const char* module16, const char* module32, void* instance,
                    std::uint32_t reason);
    // The debugger output.
    void (*debugOutput)(void* context, const char* text);
};

// The module entry routine's work at every attach and detach: connects and
// returns true, or reports the failure to the debugger output and returns
// false, which refuses the load.  A connector without a connect function
// fails the same way.
bool module_connect(const ThunkConnector& connector, void* instance, std::uint32_t reason);

}  // namespace kavrin
