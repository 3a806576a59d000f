/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Property commands that the service carries out itself. The only one sets the caller's
 * rolling log size, which the next prepareRecord hands to its data logger.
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
using ::glintPad::SerializableMapArray;
using ::glintPad::SerializableValue;

namespace {

// Replaces any entry under key. False when the map could not take the new one.
bool setEntry(SerializableMap& map, const std::string& key, const SerializableValue& value) {
    map.removeItem(key);
    return map.add(key, value) >= 0;
}

}  // namespace

int32_t PanelSquire::setProperty(SerializableMap& request, SerializableMap& response) {
    Lock lock(mLock);
    PS_LOG(LOG_INFO, "setProperty: E");

    std::string action;
    SerializableMap params;
    // Also fails when the request holds no property command at all.
    if (getCommandAndParams(action, request, params) != 0) {
        PS_LOG(LOG_ERROR, "fail to get command");
        return RESULT_INVALID_COMMAND;
    }
    if (action != CmdMessage::STR_SET_ROLLINGLOG_SIZE) {
        PS_LOG(LOG_ERROR, "invalid command = %s", action.c_str());
        return RESULT_INVALID_COMMAND;
    }

    unsigned short count = 0;
    if (params.valueFor(CmdMessage::STR_NUM_OF_ELEMENTS).getValue(count) != 0 || count != 1) {
        PS_LOG(LOG_ERROR, "%s attribute doesn't exists or is invalid",
               CmdMessage::STR_NUM_OF_ELEMENTS.c_str());
        return RESULT_INVALID_COMMAND;
    }
    SerializableMapArray values;
    int size = 0;
    if (params.valueFor(CmdMessage::STR_VALUES).getValue(values) != 0 || values.isEmpty() ||
        values[0].getValue(size) != 0) {
        PS_LOG(LOG_ERROR, "fail to get arguments for %s", action.c_str());
        return RESULT_INVALID_COMMAND;
    }
    if (size < 1) {
        PS_LOG(LOG_ERROR, "rollingLogSize %d is wrong", size);
        return RESULT_OUT_OF_RANGE;
    }
    PS_LOG(LOG_INFO, "setRollingLogSize = %d", size);

    int32_t pid = ::android::hardware::IPCThreadState::self()->getCallingPid();
    sp<ClientResourceHandler> handler = mClients.valueFor(pid);
    if (handler == nullptr) return RESULT_NO_RESOURCE;
    handler->mRollingLogSize = static_cast<uint64_t>(size);

    SerializableMap results;
    results.add(CmdMessage::STR_OUT_STRING, SerializableValue(true));
    if (setResponseAndResult(action, response, results) != RESULT_SUCCESS) {
        // The size is stored all the same; only the answer is missing.
        PS_LOG(LOG_INFO, "fail to set property");
    }
    PS_LOG(LOG_INFO, "setProperty: X %d", 0);
    return RESULT_SUCCESS;
}

int32_t PanelSquire::getCommandAndParams(std::string& action, SerializableMap& request,
                                         SerializableMap& params) {
    SerializableMap property;
    int32_t result = request.valueFor(CmdMessage::STR_PROPERTY_COMMAND).getValue(property);
    if (result != 0) return result;
    SerializableMap actionMap;
    result = property.valueFor(CmdMessage::STR_REQUEST).getValue(actionMap);
    if (result != 0) return result;
    result = actionMap.valueFor(CmdMessage::STR_ACTION).getValue(action);
    if (result != 0) return result;
    return actionMap.valueFor(CmdMessage::STR_PARAMETERS).getValue(params);
}

int32_t PanelSquire::setResponseAndResult(std::string& action, SerializableMap& response,
                                          SerializableMap& results) {
    // Every entry is tried, even after one has failed.
    bool complete = true;
    SerializableMap body;
    complete &= setEntry(body, CmdMessage::STR_ACTION, SerializableValue(action));
    complete &= setEntry(body, CmdMessage::STR_RESULTS, SerializableValue(results));
    SerializableMap propertyResponse;
    complete &= setEntry(propertyResponse, CmdMessage::STR_RESPONSE, SerializableValue(body));
    complete &= setEntry(response, CmdMessage::STR_PROPERTY_COMMAND,
                         SerializableValue(propertyResponse));
    if (!complete) {
        PS_LOG(LOG_INFO, "setResponseAndResult: Fail");
        return RESULT_FAILURE;
    }
    return RESULT_SUCCESS;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
