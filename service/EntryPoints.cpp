/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The library's two exported entry points.
 */

#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "service/EntryPoints.h"
#include "service/PanelSquire.h"
#include "service/ServiceLog.h"

using ::android::sp;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::LOG_ERROR;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::LOG_INFO;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::PanelSquire;

extern "C" IPanelSquire* HIDL_FETCH_IPanelSquire(const char* /*name*/) {
    return new (std::nothrow) PanelSquire();
}

namespace {

// The services startPanelSquireService registered, held weakly: when the host process exits,
// the recordings still running in those alive are stopped, so that every file ends whole.
std::mutex& servedLock() {
    static std::mutex* lock = new std::mutex();
    return *lock;
}

std::vector<::android::wp<PanelSquire>>& served() {
    static auto* services = new std::vector<::android::wp<PanelSquire>>();
    return *services;
}

void stopServedRecordings() {
    std::vector<::android::wp<PanelSquire>> services;
    {
        std::lock_guard<std::mutex> guard(servedLock());
        services.swap(served());
    }
    for (const ::android::wp<PanelSquire>& service : services) {
        sp<PanelSquire> alive = service.promote();
        if (alive != nullptr) alive->stopAllRecordings();
    }
}

void stopRecordingsAtExit(const sp<PanelSquire>& service) {
    std::lock_guard<std::mutex> guard(servedLock());
    if (served().empty()) atexit(stopServedRecordings);
    served().push_back(service);
}

}  // namespace

namespace glintPad {

int startPanelSquireService() {
    PS_LOG(LOG_INFO, "start PanelSquireService");
    sp<PanelSquire> service = new (std::nothrow) PanelSquire();
    if (service == nullptr) {
        PS_LOG(LOG_ERROR, "fail to create instance");
        return -1;
    }
    // Nobody can reach an unregistered service: say so rather than report it started.
    if (service->registerAsService("PanelSquireService") != ::android::OK) {
        PS_LOG(LOG_ERROR, "fail to register PanelSquireService");
        return -1;
    }
    stopRecordingsAtExit(service);
    return 0;
}

}  // namespace glintPad
