/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "interface/PanelSquireStub.h"

#include <hwbinder/CallingIdentityScope.h>
#include <hwbinder/IPCThreadState.h>
#include <unistd.h>

#include <utility>

#include "interface/InterfaceParcel.h"
#include "interface/PanelSquireTransactions.h"
#include "transport/StatusAccess.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {

using ::android::BAD_VALUE;
using ::android::OK;
using ::android::sp;
using ::android::status_t;
using ::android::hardware::HostStatusAccess;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Status;
using ::android::hardware::transport::CallContext;
using ::android::hardware::transport::ParcelReader;
using ::android::hardware::transport::ParcelWriter;

namespace {

// The counterpart of readValue in the proxy: replyWith picks the overload by the method's result
// type, and the type written here has to be the one the proxy reads.
void writeValue(ParcelWriter* reply, int32_t value) {
    reply->writeInt32(value);
}

void writeValue(ParcelWriter* reply, uint32_t value) {
    reply->writeUint32(value);
}

// What closing the connection would end: a recording started over it, a session saved or
// taken over over it. Cleared when its recording is stopped over it.
void keepOpen(const CallContext& context, bool keep) {
    // A context may come without a flag, and then nothing is recorded. The release order makes the
    // writes done before this store visible to a thread that loads the flag with acquire.
    if (context.keepOpen != nullptr) context.keepOpen->store(keep, std::memory_order_release);
}

bool succeeded(const Return<int32_t>& result) {
    // isOk() has to come first, because a failed Return has no value to convert. An ok call that
    // answers anything but 0 counts as a failure too.
    return result.isOk() && int32_t(result) == 0;
}

template <typename T>
void replyWith(const Return<T>& result, ParcelWriter* reply) {
    // The exception code leads and the value follows only for an ok result, the layout
    // callForValue expects. An ok result of 5 goes out as EX_NONE and then 5; a failed one as its
    // code alone.
    reply->writeInt32(HostStatusAccess::exceptionCode(result));
    if (result.isOk()) writeValue(reply, static_cast<T>(result));
}

// A callback writes its results straight into the reply, behind a success and the flag that
// says it called back, so that a large block goes once into the memfd that carries the reply.
ParcelWriter& calledBack(ParcelWriter* reply, bool* called) {
    // The flag set here is the same one the closing replyWith is given, which is how it knows that
    // the reply is already complete.
    if (!*called) {
        reply->writeInt32(Status::EX_NONE);
        reply->writeBool(true);
        *called = true;
    }
    return *reply;
}

// Once the method has returned: a failure replaces whatever its callback wrote.
void replyWith(const Return<void>& result, bool called, ParcelWriter* reply) {
    if (!result.isOk()) {
        // The method may have called back, and so written a success with results, before it
        // failed. Without the clear the client would read that stale EX_NONE first and take the
        // call for a success.
        reply->clear();
        reply->writeInt32(HostStatusAccess::exceptionCode(result));
        return;
    }
    if (called) return;
    // Ok, but never called back: the false flag tells the proxy to expect no results and to leave
    // its client's callback alone.
    reply->writeInt32(Status::EX_NONE);
    reply->writeBool(false);
}

}  // namespace

// Runs in two passes over the code: the first reads the arguments into the locals below, the
// second calls the service and writes the reply. BAD_VALUE is returned for arguments that do not
// parse and for unknown codes. A failure of the service itself still returns OK here, as the
// exception code inside the reply carries it.
status_t PanelSquireStub::onTransact(uint32_t code, ParcelReader& arguments, ParcelWriter* reply,
                                     const CallContext& context) {
    int32_t first = 0;
    int32_t second = 0;
    hidl_string text;
    hidl_vec<uint8_t> bytes;
    hidl_memory memory;
    sp<IPanelSquireCallback> callback;

    // Arguments are read whole first: a call with anything left over is not made.
    bool parsed = true;
    switch (code) {
        case kSetRecordOutput:
        case kRestoreSession:
            parsed = arguments.readInt32(&first);
            break;
        case kSendEvent:
            parsed = arguments.readInt32(&first) && arguments.readInt32(&second);
            break;
        case kSetRecordFile:
        case kReloadConfig:
        case kSetConfig:
        case kSendCommand:
        case kSetAuth:
        case kGetConfigDataEx:
            parsed = arguments.readString(&text);
            break;
        case kSetConfigData:
            // The block is read where it arrived: a large one is the sender's sealed memfd.
            parsed = arguments.readBytesInPlace(&bytes);
            break;
        case kSetSharedMemory:
            // A malformed or unsuitable region is refused while parsing, so the service is not
            // called with it.
            parsed = readMemory(&arguments, &memory);
            break;
        case kRegisterCallback:
            // The context is needed because the proxy made here has its death links tied to the
            // connection this call came on.
            parsed = readCallback(&arguments, context, &callback);
            break;
        // Methods without arguments come here, as do unknown codes. Both must have sent nothing,
        // or the check below refuses them; an unknown code without arguments gets as far as the
        // default of the second switch.
        default:
            break;
    }
    if (!parsed || !arguments.consumedAll()) return BAD_VALUE;

    bool called = false;
    switch (code) {
        case kPing:
            reply->writeInt32(HostStatusAccess::exceptionCode(mService->ping()));
            return OK;
        case kOpen:
            replyWith(mService->open(), reply);
            return OK;
        case kClose: {
            Return<int32_t> result = mService->close();
            // Cleared whatever close answered, unlike for stopRecord, which clears it only on
            // success.
            keepOpen(context, false);
            replyWith(result, reply);
            return OK;
        }
        case kPrepareRecord:
            replyWith(mService->prepareRecord(), reply);
            return OK;
        case kStartRecord: {
            Return<int32_t> result = mService->startRecord();
            // A failed start leaves the flag as it was, so one set earlier, by a saved session for
            // example, is not lost.
            if (succeeded(result)) keepOpen(context, true);
            replyWith(result, reply);
            return OK;
        }
        case kStopRecord: {
            Return<int32_t> result = mService->stopRecord();
            // When the stop fails the recording may still be running, so the flag stays.
            if (succeeded(result)) keepOpen(context, false);
            replyWith(result, reply);
            return OK;
        }
        case kSetRecordOutput:
            replyWith(mService->setRecordOutput(first), reply);
            return OK;
        case kSetRecordFile:
            replyWith(mService->setRecordFile(text), reply);
            return OK;
        case kGetRecordPacketSize:
            replyWith(mService->getRecordPacketSize(), reply);
            return OK;
        case kSendEvent:
            replyWith(mService->sendEvent(first, second), reply);
            return OK;
        case kReloadConfig:
            replyWith(mService->reloadConfig(text), reply);
            return OK;
        case kGetConfigData: {
            Return<void> result =
                    mService->getConfigData([&](int32_t count, const hidl_vec<uint8_t>& data) {
                        ParcelWriter& results = calledBack(reply, &called);
                        // The order must match the read lambda in PanelSquireProxy::getConfigData:
                        // the count, then the block.
                        results.writeInt32(count);
                        results.writeBytes(data);
                    });
            replyWith(result, called, reply);
            return OK;
        }
        case kSetConfigData:
            // The bytes may still lie in the block the call arrived in, so the service has to copy
            // what it wants to keep beyond this call.
            replyWith(mService->setConfigData(bytes), reply);
            return OK;
        case kGetConfig: {
            Return<void> result =
                    mService->getConfig([&](int32_t value, const hidl_string& config) {
                        ParcelWriter& results = calledBack(reply, &called);
                        results.writeInt32(value);
                        results.writeString(config);
                    });
            replyWith(result, called, reply);
            return OK;
        }
        case kSetConfig:
            replyWith(mService->setConfig(text), reply);
            return OK;
        case kSendCommand: {
            Return<void> result =
                    mService->sendCommand(text, [&](int32_t value, const hidl_string& response) {
                        ParcelWriter& results = calledBack(reply, &called);
                        results.writeInt32(value);
                        results.writeString(response);
                    });
            replyWith(result, called, reply);
            return OK;
        }
        case kSaveSession: {
            Return<void> result = mService->saveSession([&](int32_t value, int32_t sessionId) {
                ParcelWriter& results = calledBack(reply, &called);
                results.writeInt32(value);
                results.writeInt32(sessionId);
                // Only a result of 0 means a session was saved. It is then remembered for
                // onServingStopped, and the connection is marked as having something to lose. Any
                // other result still goes to the client but changes nothing here.
                if (value == 0) {
                    keepOpen(context, true);
                    // Taken inside the service's callback, which cannot deadlock on it: the
                    // methods here do not hold mLock while they call the service.
                    std::lock_guard<std::mutex> guard(mLock);
                    mSavedSessions.insert(sessionId);
                }
            });
            replyWith(result, called, reply);
            return OK;
        }
        case kRestoreSession: {
            Return<int32_t> result = mService->restoreSession(first);
            if (succeeded(result)) {
                // Taken over (or taken back by its own client): no longer saved, and its
                // recording now runs for this connection.
                keepOpen(context, true);
                std::lock_guard<std::mutex> guard(mLock);
                // Erasing an id that is not in the set does nothing, so a session that was not
                // saved through this stub can be restored as well.
                mSavedSessions.erase(first);
            }
            replyWith(result, reply);
            return OK;
        }
        case kSetAuth:
            replyWith(mService->setAuth(text), reply);
            return OK;
        case kSetSharedMemory:
            replyWith(mService->setSharedMemory(memory), reply);
            return OK;
        case kRegisterCallback:
            replyWith(mService->registerCallback(callback), reply);
            return OK;
        case kUnregisterCallback:
            replyWith(mService->unregisterCallback(), reply);
            return OK;
        case kGetConfigDataEx: {
            Return<void> result = mService->getConfigDataEx(
                    text, [&](int32_t value, const hidl_vec<uint8_t>& data) {
                        ParcelWriter& results = calledBack(reply, &called);
                        results.writeInt32(value);
                        results.writeBytes(data);
                    });
            replyWith(result, called, reply);
            return OK;
        }
        default:
            // Not a method of this interface.
            return BAD_VALUE;
    }
}

uint64_t PanelSquireStub::maxArgumentsSize(uint32_t code) const {
    // The same table the proxy checks before it sends. It gives 0 for a code that is no method,
    // which leaves such a call no room for arguments.
    return maxArgumentsSizeOf(code);
}

// Ends the recordings of sessions that are still saved when serving stops. Each one is taken over
// by its id, then stopped and closed.
void PanelSquireStub::onServingStopped() {
    std::set<int32_t> sessions;
    {
        // The lock covers the swap alone, so the service is called without it. The swap also
        // empties the set, so a second run finds only sessions saved in between.
        std::lock_guard<std::mutex> guard(mLock);
        sessions.swap(mSavedSessions);
    }
    // A session restored or stopped by a client since is no longer saved: it is refused here
    // and left alone.
    ::android::hardware::CallingIdentityScope host(getpid());
    for (int32_t session : sessions) {
        // Ids are compared with this process's own pid, and a match is skipped. With pid 5200 and
        // the saved ids 4100 and 5200, only 4100 is restored and ended.
        if (session == getpid()) continue;
        Return<int32_t> restored = mService->restoreSession(session);
        // stopRecord and close take no session id, so they must not run unless the restore just
        // before them succeeded. After a refused restore they would not be acting on this session.
        if (!restored.isOk() || int32_t(restored) != 0) continue;
        // Its result is not looked at: close follows even when the stop fails, and the loop then
        // goes on to the next session.
        mService->stopRecord();
        mService->close();
    }
}

}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
