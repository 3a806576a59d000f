/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The configuration as a key/value map: one integer entry per parameter, named as in
 * ConfigParameters.h. getConfigParams answers it and configuration files hold its text, so
 * a user can dump, edit and reload a configuration.
 */

#ifndef GLINTPAD_EMULATOR_CONTROLLER_CONFIGMAP_H
#define GLINTPAD_EMULATOR_CONTROLLER_CONFIGMAP_H

#include <glintpad/SerializableMap.h>

#include <string>

#include "emulator/controller/ConfigParameters.h"

namespace glintPad {
namespace emulator {

// Adds every parameter of config to map. 0, or -ENOMEM.
int configToMap(const PanelConfig& config, SerializableMap& map);

// Reads a configuration from map into out, which is left alone on failure. A parameter the
// map leaves out takes its default, so a file says all there is. -EINVAL for an unknown key
// or a value that is not an integer, then validateConfig's codes. why says what is wrong.
int configFromMap(const SerializableMap& map, PanelConfig* out, std::string* why);

}  // namespace emulator
}  // namespace glintPad

#endif  // GLINTPAD_EMULATOR_CONTROLLER_CONFIGMAP_H
