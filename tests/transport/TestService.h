/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A small IPanelSquire for testing the transport on its own. Each method answers something
 * that shows what arrived: who called, with which arguments, in which order.
 */

#ifndef PANELSQUIRE_TESTS_TRANSPORT_TESTSERVICE_H
#define PANELSQUIRE_TESTS_TRANSPORT_TESTSERVICE_H

#include <hidl/HidlSupport.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquire.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace panelsquire_test {

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquire;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::IPanelSquireCallback;

// Counts the deaths it is told of, by cookie.
class CountingRecipient : public hidl_death_recipient {
  public:
    void serviceDied(uint64_t cookie, const wp<::android::hidl::base::V1_0::IBase>& who) override;
    std::vector<uint64_t> cookies();
    // While held, each death waits (bounded) before it is counted, as a clean-up that drains
    // a recording does.
    void holdDeaths(bool hold);
    // Deaths waiting now.
    int heldDeaths();

  private:
    std::mutex mLock;
    std::condition_variable mReleased;
    bool mHold = false;
    int mHeld = 0;
    std::vector<uint64_t> mCookies;
};

class TestService : public IPanelSquire {
  public:
    // What the service writes at the start of a shared memory region it is given.
    static constexpr const char* kMemoryText = "written by the service";

    TestService();

    std::vector<pid_t> openCallers();
    std::vector<uid_t> openCallerUids();
    int registeredCallbacks();
    sp<CountingRecipient> recipient() const { return mRecipient; }
    // Calls of reloadConfig("block") waiting now.
    int blockedCalls();
    // Size of the block getConfigData answers.
    void setConfigDataSize(size_t size);

    Return<int32_t> open() override;
    Return<int32_t> close() override { return 0; }
    Return<int32_t> prepareRecord() override { return 3; }
    // Succeed, as a recording's start and stop do.
    Return<int32_t> startRecord() override { return 0; }
    Return<int32_t> stopRecord() override { return 0; }
    Return<int32_t> setRecordOutput(int32_t output) override { return output; }
    // The length of the path as received.
    Return<int32_t> setRecordFile(const hidl_string& path) override;
    Return<uint32_t> getRecordPacketSize() override { return 0xFFFFFFF0u; }
    // first * 1000 + second: shows the arguments' order.
    Return<int32_t> sendEvent(int32_t first, int32_t second) override;
    // "block" waits (bounded) until another call sends "release"; 1 when released, 0 on timeout.
    Return<int32_t> reloadConfig(const hidl_string& path) override;
    Return<void> getConfigData(getConfigData_cb _hidl_cb) override;
    // A checksum of the block.
    Return<int32_t> setConfigData(const hidl_vec<uint8_t>& data) override;
    Return<void> getConfig(getConfig_cb _hidl_cb) override;
    Return<int32_t> setConfig(const hidl_string& config) override;
    // Echoes the request, answering its length.
    Return<void> sendCommand(const hidl_string& request, sendCommand_cb _hidl_cb) override;
    Return<void> saveSession(saveSession_cb _hidl_cb) override;
    Return<int32_t> restoreSession(int32_t sessionId) override { return -sessionId; }
    Return<int32_t> setAuth(const hidl_string& auth) override;
    // Maps the memory and writes kMemoryText at its start: 0, or -1 when it cannot be mapped.
    Return<int32_t> setSharedMemory(const hidl_memory& buffer) override;
    // Links the counting recipient with the caller's pid as cookie: 0 when linked, 1 when the
    // link was refused, 2 for an empty callback.
    Return<int32_t> registerCallback(const sp<IPanelSquireCallback>& callback) override;
    Return<int32_t> unregisterCallback() override { return 0; }
    // Never calls its callback.
    Return<void> getConfigDataEx(const hidl_string& type, getConfigDataEx_cb _hidl_cb) override;

    static int32_t checksum(const uint8_t* data, size_t size);

  private:
    std::mutex mLock;
    std::condition_variable mReleased;
    bool mRelease = false;
    int mBlocked = 0;
    std::vector<pid_t> mOpenCallers;
    std::vector<uid_t> mOpenUids;
    int mRegistered = 0;
    size_t mConfigDataSize = 16;
    const sp<CountingRecipient> mRecipient;
};

}  // namespace panelsquire_test

#endif  // PANELSQUIRE_TESTS_TRANSPORT_TESTSERVICE_H
