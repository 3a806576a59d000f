/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <hidl/Status.h>

#include <cstring>

namespace android {
namespace hardware {

// Puts a status into words: a failed transaction shows its own message if it has one, otherwise
// the system's error text, and other exceptions show their number.
std::string Status::description() const {
    if (mException == EX_NONE) return "No error";
    if (mException == EX_TRANSACTION_FAILED && !mMessage.empty()) {
        return "Status(EX_TRANSACTION_FAILED): " + mMessage;
    }
    if (mException == EX_TRANSACTION_FAILED) {
        // mError holds a negated errno, so -32 is looked up as 32.
        return "Status(EX_TRANSACTION_FAILED): " + std::string(strerror(-mError));
    }
    return "Status(" + std::to_string(mException) + ")";
}

}  // namespace hardware
}  // namespace android
