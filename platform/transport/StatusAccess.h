/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What the host transport reads from and writes into a status, beyond what the platform's
 * Status and Return offer their callers: the exception code a reply carries, and a failed
 * transaction that says why in its description.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_STATUSACCESS_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_STATUSACCESS_H

#include <hidl/Status.h>

#include <string>

namespace android {
namespace hardware {

class HostStatusAccess {
  public:
    static int32_t exceptionCode(const details::return_status& answer) {
        return answer.mStatus.exceptionCode();
    }

    // A failed transaction whose description gives text in place of the error's name.
    static Status transportFailure(status_t error, const std::string& text) {
        Status failed = Status::fromStatusT(error);
        failed.mMessage = text;
        return failed;
    }
};

}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_STATUSACCESS_H
