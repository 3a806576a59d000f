/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Host stand-in for the HIDL transport status and the Return type of every interface call.
 */

#ifndef PANELSQUIRE_PLATFORM_HIDL_STATUS_H
#define PANELSQUIRE_PLATFORM_HIDL_STATUS_H

#include <utils/Errors.h>

#include <cstdint>
#include <string>
#include <utility>

namespace android {
namespace hardware {

// The host transport's way to what a status holds (platform/transport/StatusAccess.h): the
// platform's headers offer no more than isOk(), isDeadObject() and description().
class HostStatusAccess;

// The transport's verdict on a call, separate from what the call itself answers.
class Status {
  public:
    enum Exception : int32_t {
        EX_NONE = 0,
        EX_SECURITY = -1,
        EX_BAD_PARCELABLE = -2,
        EX_ILLEGAL_ARGUMENT = -3,
        EX_NULL_POINTER = -4,
        EX_ILLEGAL_STATE = -5,
        EX_NETWORK_MAIN_THREAD = -6,
        EX_UNSUPPORTED_OPERATION = -7,
        EX_HAS_REPLY_HEADER = -128,
        EX_TRANSACTION_FAILED = -129,
    };

    Status() = default;

    static Status ok() { return Status(); }
    static Status fromExceptionCode(int32_t exception) { return Status(exception, OK); }
    static Status fromStatusT(status_t status) {
        return status == OK ? Status() : Status(EX_TRANSACTION_FAILED, status);
    }

    bool isOk() const { return mException == EX_NONE; }
    int32_t exceptionCode() const { return mException; }
    status_t transactionError() const { return mException == EX_TRANSACTION_FAILED ? mError : OK; }
    std::string description() const;

  private:
    friend class HostStatusAccess;

    Status(int32_t exception, status_t error) : mException(exception), mError(error) {}

    int32_t mException = EX_NONE;
    status_t mError = OK;
    std::string mMessage;
};

namespace details {
class return_status {
  public:
    return_status() = default;
    return_status(const Status& status) : mStatus(status) {}

    bool isOk() const { return mStatus.isOk(); }
    bool isDeadObject() const { return mStatus.transactionError() == DEAD_OBJECT; }
    std::string description() const { return mStatus.description(); }

  private:
    friend class ::android::hardware::HostStatusAccess;

    Status mStatus;
};
}  // namespace details

// What an interface call returns: the call's value, and the transport's status beside it.
template <typename T>
class Return : public details::return_status {
  public:
    Return(T value) : mValue(std::move(value)) {}
    Return(const Status& status) : details::return_status(status), mValue() {}

    T withDefault(T defaultValue) const { return isOk() ? mValue : defaultValue; }
    operator T() const { return mValue; }

  private:
    T mValue;
};

template <>
class Return<void> : public details::return_status {
  public:
    Return() = default;
    Return(const Status& status) : details::return_status(status) {}
};

inline Return<void> Void() {
    return Return<void>();
}

}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_HIDL_STATUS_H
