/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The host's self-test map: drawn by the Cairo module beside the client, loaded the first
 * time a map is asked for. A module that cannot be loaded draws no map, as Cairo failing
 * would.
 */

#include <dlfcn.h>

#include <cstdio>

#include "cli/SelfTestPicture.h"

namespace panelsquire {
namespace cli {

namespace {

using DrawMap = std::string (*)(uint16_t rows, uint16_t columns,
                                const std::vector<FailedNode>& failures);

constexpr const char* kModule = "libpanelsquire-selftest-map.so";

DrawMap loadDrawMap() {
    // Found by the client's own library path; kept loaded for the process's life.
    void* module = dlopen(kModule, RTLD_NOW | RTLD_LOCAL);
    if (module == nullptr) {
        fprintf(stderr, "panelsquire: cannot load %s: %s\n", kModule, dlerror());
        return nullptr;
    }
    return reinterpret_cast<DrawMap>(dlsym(module, "panelsquireDrawSelfTestMap"));
}

}  // namespace

std::string drawSelfTestMap(uint16_t rows, uint16_t columns,
                            const std::vector<FailedNode>& failures) {
    static const DrawMap draw = loadDrawMap();
    return draw != nullptr ? draw(rows, columns, failures) : std::string();
}

}  // namespace cli
}  // namespace panelsquire
