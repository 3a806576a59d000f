/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Host stand-in for android.hidl.manager@1.0::IServiceNotification, which every generated
 * interface header names in registerForNotifications.
 */

#ifndef PANELSQUIRE_PLATFORM_ANDROID_HIDL_MANAGER_V1_0_ISERVICENOTIFICATION_H
#define PANELSQUIRE_PLATFORM_ANDROID_HIDL_MANAGER_V1_0_ISERVICENOTIFICATION_H

#include <android/hidl/base/1.0/IBase.h>

namespace android {
namespace hidl {
namespace manager {
namespace V1_0 {

struct IServiceNotification : public ::android::hidl::base::V1_0::IBase {
    static const char* descriptor;

    // Called once for each registration of a watched service.
    virtual ::android::hardware::Return<void> onRegistration(
            const ::android::hardware::hidl_string& fqName,
            const ::android::hardware::hidl_string& name, bool preexisting) = 0;
};

}  // namespace V1_0
}  // namespace manager
}  // namespace hidl
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_ANDROID_HIDL_MANAGER_V1_0_ISERVICENOTIFICATION_H
