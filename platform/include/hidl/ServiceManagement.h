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

// The hardware service manager (Android 10 and later); never null on the host.
sp<::android::hidl::manager::V1_2::IServiceManager> defaultServiceManager1_2();

// Android 11 and later (the device check compiles for Android 10 without it): every instance
// name registered for descriptor: this process's registrations and, once the process connects
// to a socket directory, the services of other processes found there. Sorted, each name once.
#if !defined(__ANDROID_API__) || __ANDROID_API__ >= 30
std::vector<std::string> getAllHalInstanceNames(const std::string& descriptor);
#endif

}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_HIDL_SERVICEMANAGEMENT_H
