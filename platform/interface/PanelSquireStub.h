/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The service side of IPanelSquire on the host transport: takes each call apart and calls the
 * object, as the calling process. It also remembers the sessions clients saved: when serving
 * stops, a saved session that nobody took over would go on recording with no client left to
 * stop it, so the host takes each over and stops it, and its recording is closed whole.
 */

#ifndef PANELSQUIRE_PLATFORM_INTERFACE_PANELSQUIRESTUB_H
#define PANELSQUIRE_PLATFORM_INTERFACE_PANELSQUIRESTUB_H

#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <mutex>
#include <set>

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

    uint64_t maxArgumentsSize(uint32_t code) const override;

    // Takes over, stops and closes every saved session still in the service, as this process.
    void onServingStopped() override;

  private:
    const ::android::sp<IPanelSquire> mService;
    std::mutex mLock;
    std::set<int32_t> mSavedSessions;
};

}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_PLATFORM_INTERFACE_PANELSQUIRESTUB_H
