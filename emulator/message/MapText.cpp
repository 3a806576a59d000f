/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The message map's text form. Placeholder until the JSON form lands: it reads nothing.
 */

#include <glintpad/SerializableMap.h>

namespace glintPad {

std::string SerializableMap::serialize() const {
    return "{}";
}

int SerializableMap::unserialize(const std::string& /*text*/) {
    clear();
    return -1;
}

}  // namespace glintPad
