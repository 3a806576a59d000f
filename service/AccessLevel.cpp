/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The client's access level, set from a "token=<level>" text.
 */

#include <hwbinder/IPCThreadState.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>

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

constexpr char kLevelKey[] = "token";
constexpr uint32_t kHighestLevel = 255;

// As atoi reads it (blanks, a sign, digits up to the first other character, 0 without
// digits), except that a number beyond 32 bits saturates instead of being undefined.
int32_t levelNumber(const char* value) {
    const long number = strtol(value, nullptr, 10);
    if (number > std::numeric_limits<int32_t>::max()) return std::numeric_limits<int32_t>::max();
    if (number < std::numeric_limits<int32_t>::min()) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(number);
}

}  // namespace

Return<int32_t> PanelSquire::setAuth(const hidl_string& auth) {
    Lock lock(mLock);
    // Read as a C string: nothing after an embedded zero byte counts.
    const char* text = auth.c_str();
    if (text[0] == '\0') return RESULT_FAILURE;

    const char* equals = strchr(text, '=');
    if (equals == nullptr) return RESULT_FAILURE;
    const size_t keyLength = static_cast<size_t>(equals - text);
    if (keyLength != strlen(kLevelKey) || strncmp(text, kLevelKey, keyLength) != 0) {
        return RESULT_FAILURE;
    }

    // Negative numbers compare as large unsigned ones and are refused with them.
    const uint32_t level = static_cast<uint32_t>(levelNumber(equals + 1));
    if (level > kHighestLevel) {
        PS_LOG(LOG_ERROR, "Wrong value(%u) for Level", level);
        return RESULT_INVALID_PARAMETER;
    }

    const int32_t pid = ::android::hardware::IPCThreadState::self()->getCallingPid();
    sp<ClientResourceHandler> handler = mClients.valueFor(pid);
    if (handler == nullptr) {
        PS_LOG(LOG_ERROR, "can't find resourceHandler for %d", pid);
        return RESULT_NO_RESOURCE;
    }
    handler->mLevel = level;
    return RESULT_SUCCESS;
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
