/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Host stand-in for the hardware service manager: the registry behind registerAsService and
 * getService.
 */

#ifndef PANELSQUIRE_PLATFORM_HIDL_SERVICEMANAGEMENT_H
#define PANELSQUIRE_PLATFORM_HIDL_SERVICEMANAGEMENT_H

#include <android/hidl/base/1.0/IBase.h>
#include <android/hidl/manager/1.2/IServiceManager.h>
#include <utils/Errors.h>

#include <string>
#include <vector>

namespace android {
namespace hardware {
namespace details {

// Registers service under (descriptor, instance), replacing an earlier registration. The
// registry keeps a strong reference.
status_t registerAsServiceInternal(const sp<::android::hidl::base::V1_0::IBase>& service,
                                   const std::string& descriptor, const std::string& instance);

// The object registered under (descriptor, instance) in this process, or null.
sp<::android::hidl::base::V1_0::IBase> getRegisteredService(const std::string& descriptor,
                                                            const std::string& instance);

}  // namespace details

// The hardware service manager (Android 10 and later); never null on the host.
sp<::android::hidl::manager::V1_2::IServiceManager> defaultServiceManager1_2();

// Android 11 and later (the device check compiles for Android 10 without it): every instance
// name registered for descriptor: this process's registrations and, once the process connects
// to a socket directory, the services of other processes found there. Sorted, each name once.
#if !defined(__ANDROID_API__) || __ANDROID_API__ >= 30
std::vector<std::string> getAllHalInstanceNames(const std::string& descriptor);
#endif

namespace host {

// Tests: make every following registration fail (with UNKNOWN_ERROR) or succeed again.
void setRegistrationFailure(bool fail);

// Tests: forget every registration of this process.
void clearServiceRegistry();

}  // namespace host
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_HIDL_SERVICEMANAGEMENT_H
