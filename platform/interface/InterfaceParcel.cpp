/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "interface/InterfaceParcel.h"

#include <cutils/native_handle.h>

#include <new>
#include <utility>
#include <vector>

#include "interface/CallbackProxy.h"
#include "interface/PanelSquireTransactions.h"
#include "transport/Publishing.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {

using ::android::sp;
using ::android::base::unique_fd;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_memory;
using ::android::hardware::hidl_string;
using ::android::hardware::transport::CallContext;
using ::android::hardware::transport::memoryFdIsSafe;
using ::android::hardware::transport::ParcelReader;
using ::android::hardware::transport::ParcelWriter;

namespace {
// The count limits are enforced by both writeMemory and readMemory and added up in maxMemorySize,
// so a change here moves the sender, the receiver and the size bound together.
constexpr int kMaxMemoryFds = 1;
constexpr int kMaxMemoryInts = 8;
constexpr uint32_t kMaxMemoryNameBytes = 256;
}  // namespace

// With the present limits this is 4 + 256 + 8 + 4 + 8 + 32 = 312 bytes. The flag counts as four
// bytes, and the fd adds nothing to the sum.
uint64_t maxMemorySize() {
    // name, size, whether it has a handle, the handle's counts and its ints
    return sizeof(uint32_t) + kMaxMemoryNameBytes + sizeof(uint64_t) + sizeof(uint32_t) +
           2 * sizeof(int32_t) + kMaxMemoryInts * sizeof(int32_t);
}

uint64_t maxArgumentsSizeOf(uint32_t code) {
    constexpr uint64_t kLength = sizeof(uint32_t);  // before each string and byte vector
    switch (code) {
        case kSetRecordOutput:
        case kRestoreSession:
            return sizeof(int32_t);
        case kSendEvent:
            return 2 * sizeof(int32_t);
        case kSetRecordFile:
        case kReloadConfig:
        case kSetAuth:
        case kGetConfigDataEx:
            return kLength + kMaxNameBytes;
        case kSetConfig:
        case kSendCommand:
            return kLength + kMaxTextBytes;
        case kSetConfigData:
            return kLength + kMaxConfigDataBytes;
        case kSetSharedMemory:
            return maxMemorySize();
        // The presence flag and the token that writeCallback writes: 4 + 8 = 12 bytes.
        case kRegisterCallback:
            return sizeof(uint32_t) + sizeof(uint64_t);
        // A code not listed above is allowed no argument bytes.
        default:
            return 0;
    }
}

// The order of the fields is the one readMemory expects. On false the parcel may already hold the
// name and size, so its contents are incomplete.
bool writeMemory(ParcelWriter* parcel, const hidl_memory& memory) {
    if (memory.name().size() > kMaxMemoryNameBytes) return false;
    parcel->writeString(memory.name());
    parcel->writeUint64(memory.size());
    const native_handle_t* handle = memory.handle();
    if (handle == nullptr) {
        parcel->writeBool(false);
        return true;
    }
    if (handle->numFds < 0 || handle->numFds > kMaxMemoryFds || handle->numInts < 0 ||
        handle->numInts > kMaxMemoryInts) {
        return false;
    }
    parcel->writeBool(true);
    parcel->writeInt32(handle->numFds);
    parcel->writeInt32(handle->numInts);
    for (int i = 0; i < handle->numFds; ++i) {
        if (!parcel->writeFd(handle->data[i])) return false;
    }
    // A native handle keeps its fds first in data and its ints after them, hence the offset by
    // numFds.
    for (int i = 0; i < handle->numInts; ++i) parcel->writeInt32(handle->data[handle->numFds + i]);
    return true;
}

// Sets *memory only when it returns true; a failed read leaves the caller's object as it was.
bool readMemory(ParcelReader* parcel, hidl_memory* memory) {
    hidl_string name;
    uint64_t size = 0;
    bool hasHandle = false;
    if (!parcel->readString(&name) || !parcel->readUint64(&size) || !parcel->readBool(&hasHandle)) {
        return false;
    }
    // Still a successful read: the memory keeps its name and size, but its valid() is false.
    if (!hasHandle) {
        *memory = hidl_memory(name, hidl_handle(), size);
        return true;
    }
    int32_t numFds = 0;
    int32_t numInts = 0;
    if (!parcel->readInt32(&numFds) || !parcel->readInt32(&numInts)) return false;
    // Must come before the vectors are sized: a negative count would turn into a huge size_t.
    if (numFds < 0 || numFds > kMaxMemoryFds || numInts < 0 || numInts > kMaxMemoryInts) {
        return false;
    }
    // Each fd taken is closed by its unique_fd on any early return below, until release() hands it
    // over.
    std::vector<unique_fd> fds(numFds);
    for (unique_fd& fd : fds) {
        if (!parcel->takeFd(&fd)) return false;
    }
    std::vector<int32_t> ints(numInts);
    for (int32_t& value : ints) {
        if (!parcel->readInt32(&value)) return false;
    }
    // Checks the fd against the size the sender stated, before a handle is built from it. A handle
    // of ints alone skips this.
    if (numFds > 0 && !memoryFdIsSafe(fds[0].get(), size)) return false;

    native_handle_t* handle = native_handle_create(numFds, numInts);
    if (handle == nullptr) return false;
    // Ownership moves only once the handle exists. With one fd and two ints, data[0] is the fd and
    // data[1] and data[2] are the ints.
    for (int i = 0; i < numFds; ++i) handle->data[i] = fds[i].release();
    for (int i = 0; i < numInts; ++i) handle->data[numFds + i] = ints[i];
    hidl_handle owned;
    // From here the hidl_handle closes the fds and deletes the handle. It is then moved into the
    // memory, because copying it would clone the handle.
    owned.setTo(handle, true);
    *memory = hidl_memory(name, std::move(owned), size);
    return true;
}

void writeCallback(ParcelWriter* parcel, const sp<IPanelSquireCallback>& callback) {
    parcel->writeBool(callback != nullptr);
    // The object's address serves as its token, so passing the same object again gives the same
    // value. The parcel takes no reference to the object.
    if (callback != nullptr) parcel->writeUint64(reinterpret_cast<uintptr_t>(callback.get()));
}

bool readCallback(ParcelReader* parcel, const CallContext& context,
                  sp<IPanelSquireCallback>* callback) {
    bool present = false;
    if (!parcel->readBool(&present)) return false;
    if (!present) {
        // A null callback is a valid argument: the result is true with an empty pointer, unlike a
        // failed read.
        callback->clear();
        return true;
    }
    uint64_t token = 0;
    if (!parcel->readUint64(&token)) return false;
    // The token is only stored in the proxy, never turned back into a pointer. Passing one object
    // twice yields two proxies with equal tokens.
    sp<IPanelSquireCallback> proxy = new (std::nothrow) CallbackProxy(context.deathLinks, token);
    if (proxy == nullptr) return false;
    *callback = proxy;
    return true;
}

}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
