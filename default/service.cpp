/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The HAL's service process on a device. Like the host's panelsquire-service it loads the
 * impl library by its name from hw/, as a passthrough HAL is loaded, and the service
 * registers itself as "PanelSquireService" and is served on the hwbinder thread pool. init's
 * `stop` sends SIGTERM: the process then exits, and every recording still running ends with
 * its end packet.
 */

#define LOG_TAG "vendor.orv.hardware.glintpad.panelsquire@1.0-service"

#include <hidl/HidlTransportSupport.h>
#include <log/log.h>

#include <cstdlib>
#include <string>

#include "ServiceProcess.h"

using ::android::hardware::configureRpcThreadpool;
using ::android::hardware::joinRpcThreadpool;

namespace {

// Several clients are served at once: a long call of one must not hold up the others.
constexpr size_t kMaxThreads = 4;

// joinRpcThreadpool never returns on a device: the process exits, and the impl library's exit
// handler stops the recordings still running.
void stop() {
    ALOGI("stopping: recordings still running are stopped");
    exit(0);
}

}  // namespace

int main() {
    if (!panelsquire::process::stopOnSignals(stop)) {
        ALOGE("cannot take SIGTERM");
        return 1;
    }
    configureRpcThreadpool(kMaxThreads, true /* callerWillJoin */);

    panelsquire::process::ImplLibrary library;
    std::string error;
    if (!panelsquire::process::loadImplLibrary(panelsquire::process::deviceImplDirectories(),
                                               &library, &error)) {
        ALOGE("%s", error.c_str());
        return 1;
    }
    if (library.start() != 0) {
        ALOGE("PanelSquireService did not start");
        return 1;
    }

    joinRpcThreadpool();
    return 1;
}
