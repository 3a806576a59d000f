/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/drawing/DrawingModule.h"

#include <dlfcn.h>

namespace panelsquire {
namespace cli {

namespace {

// Loads the drawing library on the first request and looks up its functions by name. The handle or
// the load error is kept in one static object that later lookups share.
struct Module {
    void* handle = nullptr;
    std::string error;
};

const Module& module() {
    // A failed load is kept too: later calls get the same error, and dlopen is not tried again.
    static const Module loaded = [] {
        Module m;
        m.handle = dlopen(kDrawingModule, RTLD_NOW | RTLD_LOCAL);
        if (m.handle == nullptr) {
            const char* error = dlerror();
            m.error = std::string("cannot load ") + kDrawingModule + ": " +
                      (error != nullptr ? error : "unknown error");
        }
        return m;
    }();
    return loaded;
}

}  // namespace

void* drawingEntry(const char* name, std::string* why) {
    const Module& m = module();
    if (m.handle == nullptr) {
        *why = m.error;
        return nullptr;
    }
    void* entry = dlsym(m.handle, name);
    if (entry == nullptr) *why = std::string(kDrawingModule) + " has no " + name;
    return entry;
}

}  // namespace cli
}  // namespace panelsquire
