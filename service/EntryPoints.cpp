/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The library's two exported entry points.
 */

#include <new>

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
    return 0;
}

}  // namespace glintPad
