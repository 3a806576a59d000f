/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Host stand-in for android.hidl.manager@1.2::IServiceManager. Of the manager's operations it
 * has only the one a conformance test needs on a release without getAllHalInstanceNames: the
 * instances the device manifest declares for an interface. On the host the manifest is the
 * services that are registered.
 */

#ifndef PANELSQUIRE_PLATFORM_ANDROID_HIDL_MANAGER_V1_2_ISERVICEMANAGER_H
#define PANELSQUIRE_PLATFORM_ANDROID_HIDL_MANAGER_V1_2_ISERVICEMANAGER_H

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/HidlSupport.h>

#include <functional>

namespace android {
namespace hidl {
namespace manager {
namespace V1_2 {

struct IServiceManager : public ::android::hidl::base::V1_0::IBase {
    static const char* descriptor;

    using listManifestByInterface_cb = std::function<void(
            const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& instanceNames)>;
    virtual ::android::hardware::Return<void> listManifestByInterface(
            const ::android::hardware::hidl_string& fqName, listManifestByInterface_cb _hidl_cb) = 0;
};

}  // namespace V1_2
}  // namespace manager
}  // namespace hidl
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_ANDROID_HIDL_MANAGER_V1_2_ISERVICEMANAGER_H
