/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <glintpad/SerializableMap.h>

namespace glintPad {

// Compares position by position, so maps holding the same entries at different indexes are
// unequal; two empty maps are equal.
bool SerializableMap::operator==(const SerializableMap& other) const {
    if (size() != other.size()) return false;
    for (size_t i = 0; i < size(); ++i) {
        if (keyAt(i) != other.keyAt(i) || valueAt(i) != other.valueAt(i)) return false;
    }
    return true;
}

}  // namespace glintPad
