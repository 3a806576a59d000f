/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Routing of serialised commands: a debug command goes to the controller with the caller's
 * access level, a property command to setProperty; the response is the command map as its
 * handler left it.
 */

#include <glintpad/CmdMessage.h>
#include <hwbinder/IPCThreadState.h>

#include <string>

#include "service/PanelSquire.h"
#include "service/ServiceLog.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

using ::glintPad::CmdMessage;
using ::glintPad::SerializableMap;

Return<void> PanelSquire::sendCommand(const hidl_string& request, sendCommand_cb _hidl_cb) {
    // Decoding and encoding touch nothing shared: a large command is taken apart and its
    // response put together without the lock, which other clients' calls wait for.
    SerializableMap requestMap;
    SerializableMap command;
    // Text that does not decode leaves the map empty, which no branch below accepts.
    requestMap.unserialize(std::string(request.c_str()));

    int32_t result = RESULT_INVALID_COMMAND;
    {
        Lock lock(mLock);
        // The debug key is tried first: a request holding both is a debug command.
        if (requestMap.valueFor(CmdMessage::STR_DEBUG_COMMAND).getValue(command) == 0) {
            int32_t pid = ::android::hardware::IPCThreadState::self()->getCallingPid();
            sp<ClientResourceHandler> handler = mClients.valueFor(pid);
            if (handler == nullptr) {
                result = RESULT_NO_RESOURCE;
            } else {
                result = mController->sendCommand(requestMap, command, handler->mLevel);
            }
        } else if (requestMap.valueFor(CmdMessage::STR_PROPERTY_COMMAND).getValue(command) == 0) {
            result = setProperty(requestMap, command);
        }
    }

    std::string response = command.serialize();
    _hidl_cb(result, hidl_string(response.c_str()));
    return Void();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
