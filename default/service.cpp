/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The HAL's service process on a device: the service registers itself as
 * "PanelSquireService" and is served on the hwbinder thread pool.
 */

#define LOG_TAG "vendor.orv.hardware.glintpad.panelsquire@1.0-service"

#include <hidl/HidlTransportSupport.h>
#include <log/log.h>

#include "service/EntryPoints.h"

using ::android::hardware::configureRpcThreadpool;
using ::android::hardware::joinRpcThreadpool;

namespace {

// Several clients are served at once: a long call of one must not hold up the others.
constexpr size_t kMaxThreads = 4;

}  // namespace

int main() {
    configureRpcThreadpool(kMaxThreads, true /* callerWillJoin */);

    if (glintPad::startPanelSquireService() != 0) {
        ALOGE("PanelSquireService did not start");
        return 1;
    }

    joinRpcThreadpool();
    return 1;  // joinRpcThreadpool never returns on a device
}
