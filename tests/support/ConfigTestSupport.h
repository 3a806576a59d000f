/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Builders for command messages in config tests: maps are put together entry by entry, so a
 * test can leave out or mistype exactly the part it is about.
 */

#ifndef PANELSQUIRE_TESTS_SUPPORT_CONFIGTESTSUPPORT_H
#define PANELSQUIRE_TESTS_SUPPORT_CONFIGTESTSUPPORT_H

#include <glintpad/CmdMessage.h>
#include <glintpad/SerializableMap.h>

#include <string>
#include <utility>
#include <vector>

namespace panelsquire_test {

using ::glintPad::CmdMessage;
using ::glintPad::SerializableMap;
using ::glintPad::SerializableMapArray;
using ::glintPad::SerializableValue;

// A map of the given entries, in any order.
inline SerializableMap mapOf(
        const std::vector<std::pair<std::string, SerializableValue>>& entries) {
    SerializableMap map;
    for (const auto& entry : entries) {
        map.removeItem(entry.first);
        map.add(entry.first, entry.second);
    }
    return map;
}

inline SerializableMapArray arrayOf(const std::vector<SerializableValue>& items) {
    SerializableMapArray array;
    for (const SerializableValue& item : items) array.add(item);
    return array;
}

// The parameter map of a rolling-log-size command.
inline SerializableMap sizeParameters(int size) {
    return mapOf({{CmdMessage::STR_NUM_OF_ELEMENTS, SerializableValue(1)},
                  {CmdMessage::STR_VALUES, SerializableValue(arrayOf({SerializableValue(size)}))}});
}

inline SerializableMap actionMap(const std::string& action, const SerializableMap& parameters) {
    return mapOf({{CmdMessage::STR_ACTION, SerializableValue(action)},
                  {CmdMessage::STR_PARAMETERS, SerializableValue(parameters)}});
}

// The property map: STR_REQUEST holding the action map.
inline SerializableMap propertyMap(const SerializableMap& action) {
    return mapOf({{CmdMessage::STR_REQUEST, SerializableValue(action)}});
}

// A whole request carrying the property map under STR_PROPERTY_COMMAND.
inline SerializableMap propertyRequest(const SerializableMap& property) {
    return mapOf({{CmdMessage::STR_PROPERTY_COMMAND, SerializableValue(property)}});
}

inline SerializableMap rollingLogSizeRequest(int size) {
    return propertyRequest(
            propertyMap(actionMap(CmdMessage::STR_SET_ROLLINGLOG_SIZE, sizeParameters(size))));
}

// The entry a successful property command leaves under STR_PROPERTY_COMMAND.
inline SerializableMap propertyResponse(const std::string& action) {
    SerializableMap results = mapOf({{CmdMessage::STR_OUT_STRING, SerializableValue(true)}});
    SerializableMap body = mapOf({{CmdMessage::STR_ACTION, SerializableValue(action)},
                                  {CmdMessage::STR_RESULTS, SerializableValue(results)}});
    return mapOf({{CmdMessage::STR_RESPONSE, SerializableValue(body)}});
}

}  // namespace panelsquire_test

#endif  // PANELSQUIRE_TESTS_SUPPORT_CONFIGTESTSUPPORT_H
