/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A short session against the service in passthrough mode: the impl library is loaded by its
 * name, as a host loads it, and its factory gives this process its own service object.
 */

#include <dlfcn.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <cstdio>

using ::android::sp;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;

int main(int argc, char** argv) {
    const char* libraryName =
            argc > 1 ? argv[1] : "vendor.orv.hardware.glintpad.panelsquire@1.0-impl.so";
    void* library = dlopen(libraryName, RTLD_NOW);
    if (library == nullptr) {
        fprintf(stderr, "cannot load %s: %s\n", libraryName, dlerror());
        return 1;
    }
    using Fetch = IPanelSquire* (*)(const char*);
    auto fetch = reinterpret_cast<Fetch>(dlsym(library, "HIDL_FETCH_IPanelSquire"));
    if (fetch == nullptr) {
        fprintf(stderr, "%s exports no HIDL_FETCH_IPanelSquire\n", libraryName);
        return 1;
    }

    sp<IPanelSquire> service = fetch("default");
    if (service == nullptr) {
        fprintf(stderr, "the factory made no service\n");
        return 1;
    }

    printf("open              -> %d\n", int32_t(service->open()));
    printf("sendEvent(1, 0)   -> %d\n", int32_t(service->sendEvent(1, 0)));
    printf("packet size       -> %u bytes\n", uint32_t(service->getRecordPacketSize()));
    printf("close             -> %d\n", int32_t(service->close()));
    return 0;
}
