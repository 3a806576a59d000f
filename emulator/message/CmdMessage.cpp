/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <glintpad/CmdMessage.h>

namespace glintPad {

// Other source files' static initializers may run before these strings are constructed, so they
// must not read them.
const std::string CmdMessage::STR_DEBUG_COMMAND = "debugCommand";
const std::string CmdMessage::STR_PROPERTY_COMMAND = "propertyCommand";
const std::string CmdMessage::STR_REQUEST = "request";
const std::string CmdMessage::STR_ACTION = "action";
const std::string CmdMessage::STR_PARAMETERS = "parameters";
const std::string CmdMessage::STR_NUM_OF_ELEMENTS = "numOfElements";
const std::string CmdMessage::STR_VALUES = "values";
const std::string CmdMessage::STR_RESPONSE = "response";
const std::string CmdMessage::STR_RESULTS = "results";
const std::string CmdMessage::STR_OUT_STRING = "outString";
// std::string comparison is case-sensitive: text compared with this needs the capital L in "Log",
// which the constant's name does not show.
const std::string CmdMessage::STR_SET_ROLLINGLOG_SIZE = "setRollingLogSize";

}  // namespace glintPad
