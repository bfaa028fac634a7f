// Module entry: connect the thunk, or refuse the load.
#include "api/thunk/module_connect.h"

namespace kavrin {

bool module_connect(const ThunkConnector& connector, void* instance, std::uint32_t reason) {
    const bool connected =
        connector.connect != nullptr &&
        connector.connect(connector.context, connector.thunkData32, kThunkData16Name, kModule16Name,
                          kModule32Name, instance, reason);
    if (connected) return true;
    if (connector.debugOutput != nullptr)
        connector.debugOutput(connector.context, kConnectFailedText);
    return false;
}

}  // namespace kavrin
