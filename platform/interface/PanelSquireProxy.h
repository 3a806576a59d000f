/*
 * Copyright 2026 The PanelSquire Authors
 *
 * IPanelSquire of another process, reached over the host transport. Every method sends one
 * call and waits for its reply; once the service has gone, each answers a Return that is not
 * ok (isDeadObject()) and calls no result callback, and the recipients linked to its death are
 * told.
 */

#ifndef PANELSQUIRE_PLATFORM_INTERFACE_PANELSQUIREPROXY_H
#define PANELSQUIRE_PLATFORM_INTERFACE_PANELSQUIREPROXY_H

#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <cstdint>

#include "transport/ClientChannel.h"
#include "transport/Parcel.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {

class PanelSquireProxy : public IPanelSquire {
  public:
    explicit PanelSquireProxy(
            const ::android::sp<::android::hardware::transport::ClientChannel>& channel)
        : mChannel(channel) {}

    bool isRemote() const override { return true; }
    ::android::hardware::Return<void> ping() override;
    // Told when the service's process goes, holding recipient weakly.
    ::android::hardware::Return<bool> linkToDeath(
            const ::android::sp<::android::hardware::hidl_death_recipient>& recipient,
            uint64_t cookie) override;
    ::android::hardware::Return<bool> unlinkToDeath(
            const ::android::sp<::android::hardware::hidl_death_recipient>& recipient) override;

    // Methods from IPanelSquire follow.
    ::android::hardware::Return<int32_t> open() override;
    ::android::hardware::Return<int32_t> close() override;
    ::android::hardware::Return<int32_t> prepareRecord() override;
    ::android::hardware::Return<int32_t> startRecord() override;
    ::android::hardware::Return<int32_t> stopRecord() override;
    ::android::hardware::Return<int32_t> setRecordOutput(int32_t output) override;
    ::android::hardware::Return<int32_t> setRecordFile(
            const ::android::hardware::hidl_string& path) override;
    ::android::hardware::Return<uint32_t> getRecordPacketSize() override;
    ::android::hardware::Return<int32_t> sendEvent(int32_t first, int32_t second) override;
    ::android::hardware::Return<int32_t> reloadConfig(
            const ::android::hardware::hidl_string& path) override;
    ::android::hardware::Return<void> getConfigData(getConfigData_cb _hidl_cb) override;
    ::android::hardware::Return<int32_t> setConfigData(
            const ::android::hardware::hidl_vec<uint8_t>& data) override;
    ::android::hardware::Return<void> getConfig(getConfig_cb _hidl_cb) override;
    ::android::hardware::Return<int32_t> setConfig(
            const ::android::hardware::hidl_string& config) override;
    ::android::hardware::Return<void> sendCommand(const ::android::hardware::hidl_string& request,
                                                  sendCommand_cb _hidl_cb) override;
    ::android::hardware::Return<void> saveSession(saveSession_cb _hidl_cb) override;
    ::android::hardware::Return<int32_t> restoreSession(int32_t sessionId) override;
    ::android::hardware::Return<int32_t> setAuth(
            const ::android::hardware::hidl_string& auth) override;
    ::android::hardware::Return<int32_t> setSharedMemory(
            const ::android::hardware::hidl_memory& buffer) override;
    ::android::hardware::Return<int32_t> registerCallback(
            const ::android::sp<IPanelSquireCallback>& callback) override;
    ::android::hardware::Return<int32_t> unregisterCallback() override;
    ::android::hardware::Return<void> getConfigDataEx(const ::android::hardware::hidl_string& type,
                                                      getConfigDataEx_cb _hidl_cb) override;

  private:
    // Sends a call whose arguments are within their method's maximum (-EMSGSIZE otherwise).
    ::android::status_t transact(
            uint32_t code, const ::android::hardware::transport::ParcelWriter& arguments,
            const std::function<bool(::android::hardware::transport::ParcelReader&)>& readReply);
    // A call whose one result is a 32-bit value.
    template <typename T>
    ::android::hardware::Return<T> callForValue(
            uint32_t code, const ::android::hardware::transport::ParcelWriter& arguments);
    // A call whose results go to a callback; read parses them after the callback flag, and
    // deliver, run with no lock held, hands them on.
    ::android::hardware::Return<void> callWithCallback(
            uint32_t code, const ::android::hardware::transport::ParcelWriter& arguments,
            const std::function<bool(::android::hardware::transport::ParcelReader&)>& read,
            const std::function<void()>& deliver);

    const ::android::sp<::android::hardware::transport::ClientChannel> mChannel;
};

}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_PLATFORM_INTERFACE_PANELSQUIREPROXY_H
