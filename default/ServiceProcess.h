/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What the service's process does the same on a device and on the host: it loads the impl
 * library by its name, as a passthrough HAL is loaded, and it stops on SIGTERM or SIGINT in a
 * way that lets every recording end whole.
 */

#ifndef PANELSQUIRE_DEFAULT_SERVICEPROCESS_H
#define PANELSQUIRE_DEFAULT_SERVICEPROCESS_H

#include <string>
#include <vector>

namespace panelsquire {
namespace process {

// The impl library's file name, <package>@<version>-impl.so as HIDL names passthrough HALs.
constexpr const char* kImplLibrary = "vendor.orv.hardware.glintpad.panelsquire@1.0-impl.so";

struct ImplLibrary {
    void* handle = nullptr;
    // glintPad::startPanelSquireService(): 0 once the service is registered.
    int (*start)() = nullptr;
};

// Where a device keeps passthrough HALs, searched in this order: the odm's hw/, the vendor's.
std::vector<std::string> deviceImplDirectories();

// Loads kImplLibrary from the first of dirs that has it ("" asks the dynamic linker's own
// search path) and finds its start function. False with *error saying why when it cannot.
// The library stays loaded for the rest of the process.
bool loadImplLibrary(const std::vector<std::string>& dirs, ImplLibrary* library,
                     std::string* error);

// From now on SIGTERM and SIGINT are taken by a thread of their own, which runs onStop once,
// outside a signal handler (so onStop may lock, log and exit). Call it before any other thread
// starts: the threads started later inherit the blocked signals. False when it cannot.
bool stopOnSignals(void (*onStop)());

}  // namespace process
}  // namespace panelsquire

#endif  // PANELSQUIRE_DEFAULT_SERVICEPROCESS_H
