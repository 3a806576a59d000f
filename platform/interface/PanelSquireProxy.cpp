/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "interface/PanelSquireProxy.h"

#include <cerrno>
#include <memory>

#include "interface/InterfaceParcel.h"
#include "interface/PanelSquireTransactions.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {

using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::Void;
using ::android::hardware::transport::ClientChannel;
using ::android::hardware::transport::ParcelReader;
using ::android::hardware::transport::ParcelWriter;
using ::android::hidl::base::V1_0::IBase;

namespace {

// The exception code that starts every reply; false for a reply that cannot be read.
bool readException(ParcelReader& reply, int32_t* exception) {
    return reply.readInt32(exception);
}

// The transport status is looked at first: when it is not OK the exception may never have been
// read and still hold the EX_NONE its caller set. With status OK, callers come here only for an
// exception other than EX_NONE.
Status failedCall(status_t status, int32_t exception) {
    if (status != OK) return ClientChannel::failureStatus(status);
    return Status::fromExceptionCode(exception);
}

// One overload for each result type of callForValue, chosen by the type of the pointer, so the
// template reads signed and unsigned results alike. They must stay in step with the writeValue
// overloads in the stub.
bool readValue(ParcelReader& reply, int32_t* value) {
    return reply.readInt32(value);
}

bool readValue(ParcelReader& reply, uint32_t* value) {
    return reply.readUint32(value);
}

}  // namespace

// The limit comes from maxArgumentsSizeOf, which PanelSquireStub::maxArgumentsSize answers from
// too, so a changed limit has to reach both processes. Its value is 0 for a method without
// arguments; an empty parcel still passes, because 0 > 0 is false.
status_t PanelSquireProxy::transact(uint32_t code, const ParcelWriter& arguments,
                                    const std::function<bool(ParcelReader&)>& readReply) {
    // The service would drop the connection for arguments over their method's maximum.
    if (arguments.size() > maxArgumentsSizeOf(code)) return -EMSGSIZE;
    return mChannel->transact(code, arguments, readReply);
}

template <typename T>
Return<T> PanelSquireProxy::callForValue(uint32_t code, const ParcelWriter& arguments) {
    // Starts as EX_NONE so that a call which fails before its reply is read is reported by its
    // status alone.
    int32_t exception = Status::EX_NONE;
    T value{};
    status_t status = transact(code, arguments, [&](ParcelReader& reply) {
        if (!readException(reply, &exception)) return false;
        // A reply with an exception ends after the code, as the stub writes a value only for an ok
        // result. Returning true here accepts that short reply; reading on would turn the
        // service's exception into a malformed reply.
        return exception != Status::EX_NONE || readValue(reply, &value);
    });
    if (status != OK || exception != Status::EX_NONE) return failedCall(status, exception);
    return value;
}

// Works in two steps: read parses the results into locals of the calling method, then deliver
// passes those locals to the client's callback. Both lambdas hold the locals by reference, which
// is sound because the whole exchange ends before the calling method returns.
Return<void> PanelSquireProxy::callWithCallback(uint32_t code, const ParcelWriter& arguments,
                                                const std::function<bool(ParcelReader&)>& read,
                                                const std::function<void()>& deliver) {
    int32_t exception = Status::EX_NONE;
    bool called = false;
    status_t status = transact(code, arguments, [&](ParcelReader& reply) {
        if (!readException(reply, &exception)) return false;
        // The stub clears its reply before it writes a failure, so neither flag nor results follow
        // the exception code.
        if (exception != Status::EX_NONE) return true;
        if (!reply.readBool(&called)) return false;
        // A service method may return ok without having called back. The stub then sends EX_NONE
        // and false, read is skipped, and the client's callback is not called either.
        return !called || read(reply);
    });
    if (status != OK || exception != Status::EX_NONE) return failedCall(status, exception);
    // Reached only after the entire reply was read and found free of errors, so a client's
    // callback does not see half-read results. It runs after transact has returned, not from
    // within the reply reader.
    if (called) deliver();
    return Void();
}

Return<void> PanelSquireProxy::ping() {
    int32_t exception = Status::EX_NONE;
    status_t status = transact(kPing, ParcelWriter(), [&](ParcelReader& reply) {
        // A ping reply is the exception code and nothing more: no value and no callback flag.
        return readException(reply, &exception);
    });
    if (status != OK || exception != Status::EX_NONE) return failedCall(status, exception);
    return Void();
}

Return<bool> PanelSquireProxy::linkToDeath(
        const sp<::android::hardware::hidl_death_recipient>& recipient, uint64_t cookie) {
    // The proxy names itself to the channel through a weak pointer. It holds the channel strongly,
    // so a strong pointer back would form a cycle that keeps both alive.
    return mChannel->linkToDeath(recipient, cookie, ::android::wp<IBase>(this));
}

Return<bool> PanelSquireProxy::unlinkToDeath(
        const sp<::android::hardware::hidl_death_recipient>& recipient) {
    return mChannel->unlinkToDeath(recipient, this);
}

Return<int32_t> PanelSquireProxy::open() {
    return callForValue<int32_t>(kOpen, ParcelWriter());
}

Return<int32_t> PanelSquireProxy::close() {
    return callForValue<int32_t>(kClose, ParcelWriter());
}

Return<int32_t> PanelSquireProxy::prepareRecord() {
    return callForValue<int32_t>(kPrepareRecord, ParcelWriter());
}

Return<int32_t> PanelSquireProxy::startRecord() {
    return callForValue<int32_t>(kStartRecord, ParcelWriter());
}

Return<int32_t> PanelSquireProxy::stopRecord() {
    return callForValue<int32_t>(kStopRecord, ParcelWriter());
}

Return<int32_t> PanelSquireProxy::setRecordOutput(int32_t output) {
    ParcelWriter arguments;
    arguments.writeInt32(output);
    return callForValue<int32_t>(kSetRecordOutput, arguments);
}

Return<int32_t> PanelSquireProxy::setRecordFile(const hidl_string& path) {
    ParcelWriter arguments;
    // Just the text of the path travels, not a descriptor: this side neither opens nor checks the
    // file.
    arguments.writeString(path);
    return callForValue<int32_t>(kSetRecordFile, arguments);
}

Return<uint32_t> PanelSquireProxy::getRecordPacketSize() {
    return callForValue<uint32_t>(kGetRecordPacketSize, ParcelWriter());
}

Return<int32_t> PanelSquireProxy::sendEvent(int32_t first, int32_t second) {
    ParcelWriter arguments;
    // The order of writes is the wire format: sendEvent(3, 7) writes 3 and then 7, and onTransact
    // reads them back as first = 3 and second = 7.
    arguments.writeInt32(first);
    arguments.writeInt32(second);
    return callForValue<int32_t>(kSendEvent, arguments);
}

Return<int32_t> PanelSquireProxy::reloadConfig(const hidl_string& path) {
    ParcelWriter arguments;
    arguments.writeString(path);
    return callForValue<int32_t>(kReloadConfig, arguments);
}

Return<void> PanelSquireProxy::getConfigData(getConfigData_cb _hidl_cb) {
    int32_t count = 0;
    hidl_vec<uint8_t> data;
    // A large block is handed on where it arrived, mapped, for as long as the callback runs.
    std::shared_ptr<const void> mapping;
    return callWithCallback(
            kGetConfigData, ParcelWriter(),
            [&](ParcelReader& reply) {
                // The count precedes the block, as in the stub's callback. The data may point into
                // the mapping, so both are locals that last until callWithCallback returns; a
                // client that needs the bytes after its callback must copy them.
                return reply.readInt32(&count) && reply.readBytesHeld(&data, &mapping);
            },
            [&] { _hidl_cb(count, data); });
}

Return<int32_t> PanelSquireProxy::setConfigData(const hidl_vec<uint8_t>& data) {
    ParcelWriter arguments;
    // The bytes are borrowed, not owned by the parcel. The caller's reference stays valid
    // throughout, because the call waits for its reply before this method returns.
    arguments.writeBorrowedBytes(data);
    return callForValue<int32_t>(kSetConfigData, arguments);
}

Return<void> PanelSquireProxy::getConfig(getConfig_cb _hidl_cb) {
    int32_t result = 0;
    hidl_string config;
    return callWithCallback(
            kGetConfig, ParcelWriter(),
            [&](ParcelReader& reply) {
                return reply.readInt32(&result) && reply.readString(&config);
            },
            [&] { _hidl_cb(result, config); });
}

Return<int32_t> PanelSquireProxy::setConfig(const hidl_string& config) {
    ParcelWriter arguments;
    arguments.writeString(config);
    return callForValue<int32_t>(kSetConfig, arguments);
}

Return<void> PanelSquireProxy::sendCommand(const hidl_string& request, sendCommand_cb _hidl_cb) {
    ParcelWriter arguments;
    arguments.writeString(request);
    int32_t result = 0;
    hidl_string response;
    return callWithCallback(
            kSendCommand, arguments,
            [&](ParcelReader& reply) {
                return reply.readInt32(&result) && reply.readString(&response);
            },
            [&] { _hidl_cb(result, response); });
}

Return<void> PanelSquireProxy::saveSession(saveSession_cb _hidl_cb) {
    int32_t result = 0;
    // The initial -1 is never handed on by itself: deliver runs only when both integers were read,
    // so the client sees the id the service sent, even beside a result other than 0.
    int32_t sessionId = -1;
    return callWithCallback(
            kSaveSession, ParcelWriter(),
            [&](ParcelReader& reply) {
                return reply.readInt32(&result) && reply.readInt32(&sessionId);
            },
            [&] { _hidl_cb(result, sessionId); });
}

Return<int32_t> PanelSquireProxy::restoreSession(int32_t sessionId) {
    ParcelWriter arguments;
    arguments.writeInt32(sessionId);
    return callForValue<int32_t>(kRestoreSession, arguments);
}

Return<int32_t> PanelSquireProxy::setAuth(const hidl_string& auth) {
    ParcelWriter arguments;
    arguments.writeString(auth);
    return callForValue<int32_t>(kSetAuth, arguments);
}

Return<int32_t> PanelSquireProxy::setSharedMemory(const hidl_memory& buffer) {
    ParcelWriter arguments;
    // A memory that cannot be sent is refused before any call is made. The client gets an illegal
    // argument exception, not a transport failure, and the partly written parcel is dropped.
    if (!writeMemory(&arguments, buffer)) {
        return Status::fromExceptionCode(Status::EX_ILLEGAL_ARGUMENT);
    }
    return callForValue<int32_t>(kSetSharedMemory, arguments);
}

Return<int32_t> PanelSquireProxy::registerCallback(const sp<IPanelSquireCallback>& callback) {
    ParcelWriter arguments;
    // The callback object stays in this process and a token stands for it. On the other side
    // readCallback makes a proxy tied to the connection the token came on.
    writeCallback(&arguments, callback);
    return callForValue<int32_t>(kRegisterCallback, arguments);
}

Return<int32_t> PanelSquireProxy::unregisterCallback() {
    return callForValue<int32_t>(kUnregisterCallback, ParcelWriter());
}

Return<void> PanelSquireProxy::getConfigDataEx(const hidl_string& type,
                                               getConfigDataEx_cb _hidl_cb) {
    ParcelWriter arguments;
    arguments.writeString(type);
    int32_t result = 0;
    hidl_vec<uint8_t> data;
    std::shared_ptr<const void> mapping;
    return callWithCallback(
            kGetConfigDataEx, arguments,
            [&](ParcelReader& reply) {
                // As in getConfigData, the mapping must outlive the callback, since the data may
                // refer to it directly.
                return reply.readInt32(&result) && reply.readBytesHeld(&data, &mapping);
            },
            [&] { _hidl_cb(result, data); });
}

}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
