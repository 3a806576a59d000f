/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Key texts of command messages. Every constant is a key, except STR_SET_ROLLINGLOG_SIZE,
 * which is the name of an action.
 */

#ifndef GLINTPAD_FRAMEWORK_CMDMESSAGE_H
#define GLINTPAD_FRAMEWORK_CMDMESSAGE_H

#include <string>

namespace glintPad {

class CmdMessage {
  public:
    static const std::string STR_DEBUG_COMMAND;
    static const std::string STR_PROPERTY_COMMAND;
    static const std::string STR_REQUEST;
    static const std::string STR_ACTION;
    static const std::string STR_PARAMETERS;
    static const std::string STR_NUM_OF_ELEMENTS;
    static const std::string STR_VALUES;
    static const std::string STR_RESPONSE;
    static const std::string STR_RESULTS;
    static const std::string STR_OUT_STRING;
    static const std::string STR_SET_ROLLINGLOG_SIZE;
};

}  // namespace glintPad

#endif  // GLINTPAD_FRAMEWORK_CMDMESSAGE_H
