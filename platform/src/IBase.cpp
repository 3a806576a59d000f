/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <android/hidl/base/1.0/IBase.h>

#include <unistd.h>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

using ::android::hardware::hidl_death_recipient;
using ::android::hardware::hidl_handle;
using ::android::hardware::hidl_string;
using ::android::hardware::hidl_vec;
using ::android::hardware::Return;
using ::android::hardware::Void;

// Defines the answers IBase itself gives. The queries hand their result to a callback before they
// return, the notification calls succeed without doing anything, and death links are refused. The
// descriptors of two further interfaces are defined at the end.
const char* IBase::descriptor = "android.hidl.base@1.0::IBase";

Return<void> IBase::interfaceChain(interfaceChain_cb _hidl_cb) {
    _hidl_cb(hidl_vec<hidl_string>{hidl_string(descriptor)});
    return Void();
}

Return<void> IBase::debug(const hidl_handle& /*fd*/, const hidl_vec<hidl_string>& /*options*/) {
    return Void();
}

Return<void> IBase::interfaceDescriptor(interfaceDescriptor_cb _hidl_cb) {
    _hidl_cb(hidl_string(descriptor));
    return Void();
}

Return<void> IBase::getHashChain(getHashChain_cb _hidl_cb) {
    // One 32-byte entry, to match the single name that interfaceChain reports.
    _hidl_cb(hidl_vec<hidl_vec<uint8_t>>{hidl_vec<uint8_t>(32)});
    return Void();
}

Return<void> IBase::setHALInstrumentation() {
    return Void();
}

Return<bool> IBase::linkToDeath(const sp<hidl_death_recipient>& /*recipient*/,
                                uint64_t /*cookie*/) {
    // No link is kept, so false tells the caller not to count on this object to report a death.
    return false;
}

Return<void> IBase::ping() {
    return Void();
}

Return<void> IBase::getDebugInfo(getDebugInfo_cb _hidl_cb) {
    DebugInfo info;
    info.pid = getpid();
    // The address is a plain number, with meaning only inside the process that pid names.
    info.ptr = reinterpret_cast<uint64_t>(this);
    // Pointer width describes this process, not the kernel: a 32-bit process on a 64-bit kernel
    // has 4-byte pointers and reports IS_32BIT.
    info.arch = sizeof(void*) == 8 ? DebugInfo::Architecture::IS_64BIT
                                   : DebugInfo::Architecture::IS_32BIT;
    _hidl_cb(info);
    return Void();
}

Return<void> IBase::notifySyspropsChanged() {
    return Void();
}

Return<bool> IBase::unlinkToDeath(const sp<hidl_death_recipient>& /*recipient*/) {
    return false;
}

Return<sp<IBase>> IBase::castFrom(const sp<IBase>& parent, bool /*emitError*/) {
    // Every interface object is already an IBase, so nothing needs checking and a null parent
    // comes back as null.
    return parent;
}

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android

#include <android/hidl/manager/1.0/IServiceNotification.h>
#include <android/hidl/memory/1.0/IMemory.h>

const char* android::hidl::manager::V1_0::IServiceNotification::descriptor =
        "android.hidl.manager@1.0::IServiceNotification";
const char* android::hidl::memory::V1_0::IMemory::descriptor = "android.hidl.memory@1.0::IMemory";
