/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "tests/transport/TestService.h"

#include <hidlmemory/mapping.h>
#include <hwbinder/IPCThreadState.h>

#include <chrono>
#include <cstring>

namespace panelsquire_test {

using ::android::hardware::IPCThreadState;
using ::android::hardware::Void;
using ::android::hidl::memory::V1_0::IMemory;

// Answers calls with values worked out from their arguments or the caller's identity, and records
// opens, links and deaths for the test to read. Each class guards its changing state with its own
// mLock, since calls and death notices can arrive on other threads than the test's.
// registerCallback ties a caller to the shared recipient, and serviceDied later adds that caller's
// cookie to the list cookies() copies out. Two places block on purpose, a held death and
// reloadConfig, each for at most ten seconds.
void CountingRecipient::serviceDied(uint64_t cookie,
                                    const wp<::android::hidl::base::V1_0::IBase>& /*who*/) {
    std::unique_lock<std::mutex> guard(mLock);
    ++mHeld;
    // wait_for gives up the lock while it sleeps, so holdDeaths and heldDeaths can get in. When
    // nothing is held it returns at once. Its result is ignored: after ten seconds the death is
    // recorded even if still held.
    mReleased.wait_for(guard, std::chrono::seconds(10), [this] { return !mHold; });
    --mHeld;
    mCookies.push_back(cookie);
}

void CountingRecipient::holdDeaths(bool hold) {
    {
        std::lock_guard<std::mutex> guard(mLock);
        mHold = hold;
    }
    // Several deaths may be waiting, so all are woken. After holdDeaths(true) they find the
    // condition unmet and go on waiting.
    mReleased.notify_all();
}

int CountingRecipient::heldDeaths() {
    std::lock_guard<std::mutex> guard(mLock);
    return mHeld;
}

std::vector<uint64_t> CountingRecipient::cookies() {
    std::lock_guard<std::mutex> guard(mLock);
    return mCookies;
}

TestService::TestService() : mRecipient(new CountingRecipient()) {}

std::vector<pid_t> TestService::openCallers() {
    std::lock_guard<std::mutex> guard(mLock);
    return mOpenCallers;
}

std::vector<uid_t> TestService::openCallerUids() {
    std::lock_guard<std::mutex> guard(mLock);
    return mOpenUids;
}

int TestService::registeredCallbacks() {
    std::lock_guard<std::mutex> guard(mLock);
    return mRegistered;
}

void TestService::setConfigDataSize(size_t size) {
    std::lock_guard<std::mutex> guard(mLock);
    mConfigDataSize = size;
}

int32_t TestService::checksum(const uint8_t* data, size_t size) {
    uint32_t sum = 0;
    // Unsigned arithmetic wraps without undefined behaviour on large blocks. The bytes {1, 2} give
    // 1, then 1 * 31 + 2 = 33, while {2, 1} gives 63, so order counts. The mask below keeps the
    // result non-negative.
    for (size_t i = 0; i < size; ++i) sum = sum * 31 + data[i];
    return static_cast<int32_t>(sum & 0x7fffffff);
}

Return<int32_t> TestService::open() {
    std::lock_guard<std::mutex> guard(mLock);
    // Both lists grow under one lock, so the same index in each belongs to the same call.
    mOpenCallers.push_back(IPCThreadState::self()->getCallingPid());
    mOpenUids.push_back(IPCThreadState::self()->getCallingUid());
    return 0;
}

Return<int32_t> TestService::setRecordFile(const hidl_string& path) {
    return static_cast<int32_t>(path.size());
}

Return<int32_t> TestService::sendEvent(int32_t first, int32_t second) {
    return first * 1000 + second;
}

int TestService::blockedCalls() {
    std::lock_guard<std::mutex> guard(mLock);
    return mBlocked;
}

Return<int32_t> TestService::reloadConfig(const hidl_string& path) {
    std::unique_lock<std::mutex> guard(mLock);
    if (path == "release") {
        // mRelease is never set back, so a release that arrives before the blocking call lets it
        // through at once, and the two callers may come in either order.
        mRelease = true;
        mReleased.notify_all();
        return 1;
    }
    ++mBlocked;
    // The value is that of the condition when the wait ends, so a timeout gives false. Any path
    // but "release" ends up here.
    bool released =
            mReleased.wait_for(guard, std::chrono::seconds(10), [this] { return mRelease; });
    --mBlocked;
    return released ? 1 : 0;
}

Return<void> TestService::getConfigData(getConfigData_cb _hidl_cb) {
    size_t size;
    {
        // Only the copy of the size is locked, so filling the block and running the callback hold
        // up no other call.
        std::lock_guard<std::mutex> guard(mLock);
        size = mConfigDataSize;
    }
    hidl_vec<uint8_t> data(size);
    // The product is cut to its low byte: index 37 gives 259, stored as 3.
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<uint8_t>(i * 7);
    _hidl_cb(static_cast<int32_t>(size), data);
    return Void();
}

Return<int32_t> TestService::setConfigData(const hidl_vec<uint8_t>& data) {
    return checksum(data.data(), data.size());
}

Return<void> TestService::getConfig(getConfig_cb _hidl_cb) {
    _hidl_cb(0, hidl_string("{\"a\":1}"));
    return Void();
}

Return<int32_t> TestService::setConfig(const hidl_string& /*config*/) {
    return 0;
}

Return<void> TestService::sendCommand(const hidl_string& request, sendCommand_cb _hidl_cb) {
    _hidl_cb(static_cast<int32_t>(request.size()), request);
    return Void();
}

Return<void> TestService::saveSession(saveSession_cb _hidl_cb) {
    _hidl_cb(0, IPCThreadState::self()->getCallingPid());
    return Void();
}

Return<int32_t> TestService::setAuth(const hidl_string& auth) {
    return auth == "token=7" ? 7 : -1;
}

Return<int32_t> TestService::setSharedMemory(const hidl_memory& buffer) {
    sp<IMemory> memory = ::android::hardware::mapMemory(buffer);
    if (memory == nullptr) return -1;
    memory->update();
    void* address = memory->getPointer();
    // The extra byte is the terminating zero, which lets the reader treat the region as a C
    // string.
    memcpy(address, kMemoryText, strlen(kMemoryText) + 1);
    memory->commit();
    return 0;
}

Return<int32_t> TestService::registerCallback(const sp<IPanelSquireCallback>& callback) {
    if (callback == nullptr) return 2;
    int64_t pid = IPCThreadState::self()->getCallingPid();
    // The pid as cookie tells whose death was reported; a client that registers twice leaves the
    // same cookie twice. Refused links are not counted in mRegistered.
    bool linked = callback->linkToDeath(mRecipient, static_cast<uint64_t>(pid));
    if (!linked) return 1;
    std::lock_guard<std::mutex> guard(mLock);
    ++mRegistered;
    return 0;
}

Return<void> TestService::getConfigDataEx(const hidl_string& /*type*/,
                                          getConfigDataEx_cb /*_hidl_cb*/) {
    return Void();
}

}  // namespace panelsquire_test
