/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Access to the controller's configuration. Any process may use these methods, whether or not
 * it has a client record.
 */

#include <cstdint>
#include <string>

#include "config/ConfigBufferAllocator.h"
#include "service/MallocBlock.h"
#include "service/PanelSquire.h"
#include "service/ServiceLog.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

namespace {

// The callback's count is signed 32-bit; a hidl_vec's length is unsigned 32-bit.
constexpr unsigned long kMaxConfigDataSize = INT32_MAX;
constexpr unsigned long kMaxVectorSize = UINT32_MAX;

}  // namespace

Return<int32_t> PanelSquire::reloadConfig(const hidl_string& path) {
    Lock lock(mLock);
    std::string file(path.c_str());
    // Exactly "NULL" asks for the default configuration.
    if (file == "NULL") {
        return mController->reloadConfig(nullptr);
    }
    PS_LOG(LOG_RELOAD, "new file path %s for reloadConfig", file.c_str());
    return mController->reloadConfig(&file);
}

Return<void> PanelSquire::getConfigData(getConfigData_cb _hidl_cb) {
    // The block is the caller's once read: it is handed over (copied into the reply) without
    // the lock.
    MallocBlock buffer;
    unsigned long count = 0;
    {
        Lock lock(mLock);
        unsigned long size = mController->getConfigParams(nullptr, 0);
        PS_LOG(LOG_INFO, "size of data is %u", static_cast<unsigned int>(size));
        if (size > kMaxConfigDataSize) {
            PS_LOG(LOG_ERROR, "size of data %lu is too big", size);
        } else {
            // An empty block still gets a byte: malloc(0) may answer null, and the controller
            // takes (null, 0) for the size query.
            buffer.reset(allocateConfigBuffer(size == 0 ? 1 : size));
            if (buffer == nullptr) {
                PS_LOG(LOG_ERROR, "fail to allocate memory for config data");
            } else {
                count = mController->getConfigParams(buffer.get(), size);
                // The vector never claims more bytes than the buffer holds.
                if (count > size) count = size;
            }
        }
    }
    if (buffer == nullptr) {
        _hidl_cb(0, hidl_vec<uint8_t>());
        return Void();
    }
    hidl_vec<uint8_t> data;
    data.setToExternal(static_cast<uint8_t*>(buffer.get()), count);
    _hidl_cb(static_cast<int32_t>(count), data);
    return Void();
}

Return<int32_t> PanelSquire::setConfigData(const hidl_vec<uint8_t>& data) {
    Lock lock(mLock);
    return mController->setConfigParams(data.data(), data.size());
}

Return<void> PanelSquire::getConfig(getConfig_cb _hidl_cb) {
    glintPad::SerializableMap config;
    int32_t result;
    {
        Lock lock(mLock);
        result = mController->getConfigParams(config);
    }
    // Encoded and handed over without the lock: the map is this call's own.
    std::string text;
    if (result == 0) text = config.serialize();
    _hidl_cb(result, hidl_string(text.c_str()));
    return Void();
}

// Accepted for the interface's sake; there is nothing to set.
Return<int32_t> PanelSquire::setConfig(const hidl_string& /*config*/) {
    return RESULT_SUCCESS;
}

Return<void> PanelSquire::getConfigDataEx(const hidl_string& type, getConfigDataEx_cb _hidl_cb) {
    std::string kind(type.c_str());
    MallocBlock buffer;
    unsigned long size = 0;
    int32_t result;
    {
        Lock lock(mLock);
        void* block = nullptr;
        PS_LOG(LOG_INFO, "getConfigDataEx: type = %s", kind.c_str());
        result = mController->getConfigDataEx(kind, block, size);
        // Ours from here on, whatever the result.
        buffer.reset(block);
        if (result == 0 && size > kMaxVectorSize) {
            PS_LOG(LOG_ERROR, "size of %s data %lu is too big", kind.c_str(), size);
            result = RESULT_OUT_OF_RANGE;
        }
    }
    // Handed over (copied into the reply) without the lock.
    hidl_vec<uint8_t> data;
    if (result == 0 && buffer != nullptr) {
        data.setToExternal(static_cast<uint8_t*>(buffer.get()), size);
    }
    _hidl_cb(result, data);
    return Void();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
