/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The service side of IPanelSquire on the host transport: takes each call apart and calls the
 * object, as the calling process.
 */

#ifndef PANELSQUIRE_PLATFORM_INTERFACE_PANELSQUIRESTUB_H
#define PANELSQUIRE_PLATFORM_INTERFACE_PANELSQUIRESTUB_H

#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include "transport/TransportStub.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {

class PanelSquireStub : public ::android::hardware::transport::TransportStub {
  public:
    explicit PanelSquireStub(const ::android::sp<IPanelSquire>& service) : mService(service) {}

    ::android::status_t onTransact(
            uint32_t code, ::android::hardware::transport::ParcelReader& arguments,
            ::android::hardware::transport::ParcelWriter* reply,
            const ::android::hardware::transport::CallContext& context) override;

  private:
    const ::android::sp<IPanelSquire> mService;
};

}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_PLATFORM_INTERFACE_PANELSQUIRESTUB_H
