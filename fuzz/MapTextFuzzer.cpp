/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Any text through the message map's reader. What it accepts must have a text form that
 * reads back as the same map, since a reply is written from a map read this way.
 */

#include <glintpad/SerializableMap.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using glintPad::SerializableMap;
    SerializableMap map;
    if (map.unserialize(std::string(reinterpret_cast<const char*>(data), size)) != 0) {
        if (map.size() != 0) {
            fprintf(stderr, "refused text left %zu entries in the map\n", map.size());
            abort();
        }
        return 0;
    }
    const std::string text = map.serialize();
    if (text.empty()) {
        fprintf(stderr, "accepted text has no text form\n");
        abort();
    }
    SerializableMap again;
    if (again.unserialize(text) != 0 || !(again == map) || again.serialize() != text) {
        fprintf(stderr, "text form does not read back as the same map: %s\n", text.c_str());
        abort();
    }
    return 0;
}
