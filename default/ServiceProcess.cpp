/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "ServiceProcess.h"

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

namespace panelsquire {
namespace process {

namespace {

// The mangled name of glintPad::startPanelSquireService().
constexpr const char* kStartSymbol = "_ZN8glintPad23startPanelSquireServiceEv";

void (*gOnStop)() = nullptr;

// The mask in stopOnSignals and the wait in waitForStop both use this set, so a signal added here
// is blocked and waited for alike.
sigset_t stopSignals() {
    sigset_t signals;
    sigemptyset(&signals);
    sigaddset(&signals, SIGTERM);
    sigaddset(&signals, SIGINT);
    return signals;
}

void* waitForStop(void* /*unused*/) {
    const sigset_t signals = stopSignals();
    int received = 0;
    // sigwait returns an error number instead of a signal on failure, so the wait is simply
    // repeated.
    while (sigwait(&signals, &received) != 0) {
    }
    gOnStop();
    return nullptr;
}

}  // namespace

std::vector<std::string> deviceImplDirectories() {
#if defined(__LP64__)
    return {"/odm/lib64/hw/", "/vendor/lib64/hw/"};
#else
    return {"/odm/lib/hw/", "/vendor/lib/hw/"};
#endif
}

bool loadImplLibrary(const std::vector<std::string>& dirs, ImplLibrary* library,
                     std::string* error) {
    std::string failures;
    for (const std::string& dir : dirs) {
        const std::string path = dir + kImplLibrary;
        // RTLD_NOW resolves the library's undefined symbols here, so a missing dependency fails
        // this load and not a later call.
        void* handle = dlopen(path.c_str(), RTLD_NOW);
        if (handle == nullptr) {
            // dlerror clears its message once read, so it is fetched a single time and kept for
            // the final error text.
            const char* why = dlerror();
            failures += (failures.empty() ? "" : "; ") + std::string(why ? why : path);
            continue;
        }
        auto start = reinterpret_cast<int (*)()>(dlsym(handle, kStartSymbol));
        if (start == nullptr) {
            *error = path + " has no glintPad::startPanelSquireService";
            // A library that loads but lacks the symbol ends the search; later directories are
            // tried only after a failed dlopen.
            return false;
        }
        library->handle = handle;
        library->start = start;
        return true;
    }
    *error = "cannot load " + std::string(kImplLibrary) + ": " +
             (failures.empty() ? "no directory to look in" : failures);
    return false;
}

bool stopOnSignals(void (*onStop)()) {
    if (onStop == nullptr || gOnStop != nullptr) return false;
    // Set before the thread exists, since waitForStop calls it unchecked. Being non-null also
    // makes a second call to stopOnSignals fail.
    gOnStop = onStop;
    const sigset_t signals = stopSignals();
    // The new thread inherits this mask. Unblocked, the signals could take their default action
    // and end the process before sigwait received them.
    if (pthread_sigmask(SIG_BLOCK, &signals, nullptr) != 0) return false;
    pthread_t thread;
    if (pthread_create(&thread, nullptr, waitForStop, nullptr) != 0) {
        pthread_sigmask(SIG_UNBLOCK, &signals, nullptr);
        gOnStop = nullptr;
        return false;
    }
    pthread_detach(thread);
    return true;
}

}  // namespace process
}  // namespace panelsquire
