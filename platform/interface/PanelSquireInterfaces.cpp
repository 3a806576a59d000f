/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What the generated interface headers declare and the generated sources would define on a
 * device: descriptors, casts and the service manager helpers.
 */

#include <hidl/HostServiceRegistry.h>
#include <hidl/ServiceManagement.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquireCallback.h>

#include <new>

#include "interface/PanelSquireProxy.h"
#include "interface/PanelSquireStub.h"
#include "transport/Publishing.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {

using ::android::sp;
using ::android::status_t;
using ::android::hardware::Return;
using ::android::hidl::base::V1_0::IBase;
using ::android::hidl::manager::V1_0::IServiceNotification;

const char* IPanelSquire::descriptor = "vendor.orv.hardware.glintpad.panelsquire@1.0::IPanelSquire";
const char* IPanelSquireCallback::descriptor =
        "vendor.orv.hardware.glintpad.panelsquire@1.0::IPanelSquireCallback";

Return<sp<IPanelSquire>> IPanelSquire::castFrom(const sp<IPanelSquire>& parent,
                                                bool /*emitError*/) {
    return parent;
}

Return<sp<IPanelSquire>> IPanelSquire::castFrom(const sp<IBase>& parent, bool /*emitError*/) {
    return sp<IPanelSquire>(dynamic_cast<IPanelSquire*>(parent.get()));
}

Return<sp<IPanelSquireCallback>> IPanelSquireCallback::castFrom(
        const sp<IPanelSquireCallback>& parent, bool /*emitError*/) {
    return parent;
}

Return<sp<IPanelSquireCallback>> IPanelSquireCallback::castFrom(const sp<IBase>& parent,
                                                                bool /*emitError*/) {
    return sp<IPanelSquireCallback>(dynamic_cast<IPanelSquireCallback*>(parent.get()));
}

// A service of this process first; else, when the process asked for it, one of another
// process over the host transport.
sp<IPanelSquire> IPanelSquire::tryGetService(const std::string& serviceName, bool getStub) {
    sp<IBase> local = ::android::hardware::details::getRegisteredService(descriptor, serviceName);
    if (local != nullptr || getStub) return castFrom(local);
    sp<::android::hardware::transport::ClientChannel> channel =
            ::android::hardware::transport::connectTo(descriptor, serviceName);
    if (channel == nullptr) return nullptr;
    return new (std::nothrow) PanelSquireProxy(channel);
}

sp<IPanelSquire> IPanelSquire::getService(const std::string& serviceName, bool getStub) {
    return tryGetService(serviceName, getStub);
}

// In this process always; on a socket as well when the host asked for it. A registration
// that cannot be served fails as a whole.
status_t IPanelSquire::registerAsService(const std::string& serviceName) {
    status_t status =
            ::android::hardware::details::registerAsServiceInternal(this, descriptor, serviceName);
    if (status != ::android::OK || !::android::hardware::transport::servingOnSockets()) {
        return status;
    }
    sp<PanelSquireStub> stub = new (std::nothrow) PanelSquireStub(this);
    if (stub == nullptr) return ::android::NO_MEMORY;
    return ::android::hardware::transport::publish(stub, descriptor, serviceName);
}

bool IPanelSquire::registerForNotifications(const std::string& /*serviceName*/,
                                            const sp<IServiceNotification>& /*notification*/) {
    return false;
}

sp<IPanelSquireCallback> IPanelSquireCallback::tryGetService(const std::string& serviceName,
                                                             bool /*getStub*/) {
    sp<IBase> local = ::android::hardware::details::getRegisteredService(descriptor, serviceName);
    return castFrom(local);
}

sp<IPanelSquireCallback> IPanelSquireCallback::getService(const std::string& serviceName,
                                                          bool getStub) {
    return tryGetService(serviceName, getStub);
}

status_t IPanelSquireCallback::registerAsService(const std::string& serviceName) {
    return ::android::hardware::details::registerAsServiceInternal(this, descriptor, serviceName);
}

bool IPanelSquireCallback::registerForNotifications(
        const std::string& /*serviceName*/, const sp<IServiceNotification>& /*notification*/) {
    return false;
}

}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
