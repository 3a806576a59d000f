/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The host's service registry behind registerAsService and getService, which the interface
 * stand-in and the tests use. A device has none of this: its registry is the hardware service
 * manager.
 */

#ifndef PANELSQUIRE_PLATFORM_HIDL_HOSTSERVICEREGISTRY_H
#define PANELSQUIRE_PLATFORM_HIDL_HOSTSERVICEREGISTRY_H

#include <android/hidl/base/1.0/IBase.h>
#include <hidl/ServiceManagement.h>
#include <utils/Errors.h>

#include <string>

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

namespace host {

// Tests: make every following registration fail (with UNKNOWN_ERROR) or succeed again.
void setRegistrationFailure(bool fail);

// Tests: forget every registration of this process.
void clearServiceRegistry();

}  // namespace host
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_HIDL_HOSTSERVICEREGISTRY_H
