/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Host stand-in for the root interface android.hidl.base@1.0::IBase: its eleven operations in
 * slot order, with the answers a local (passthrough) object gives.
 */

#ifndef PANELSQUIRE_PLATFORM_ANDROID_HIDL_BASE_V1_0_IBASE_H
#define PANELSQUIRE_PLATFORM_ANDROID_HIDL_BASE_V1_0_IBASE_H

#include <hidl/HidlSupport.h>
#include <hidl/Status.h>
#include <utils/RefBase.h>
#include <utils/StrongPointer.h>

#include <functional>

namespace android {
namespace hidl {
namespace base {
namespace V1_0 {

// Declares the root that the interface structs derive from, with the operations that can be asked
// of an object whatever its interface. Operations that hand back data do so through a callback
// argument, and their Return<void> tells only whether the call itself went through. DebugInfo is
// the value given to getDebugInfo's callback; its defaults stand for nothing known: process -1, no
// pointer, unknown architecture.
struct DebugInfo {
    enum class Architecture : int32_t { UNKNOWN = 0, IS_64BIT = 1, IS_32BIT = 2 };
    int32_t pid = -1;
    uint64_t ptr = 0;
    Architecture arch = Architecture::UNKNOWN;
};

// RefBase is a virtual base, so an object that inherits several interfaces still has one reference
// count. The order of the virtual functions fixes their slots: keep it when editing.
struct IBase : virtual public ::android::RefBase {
    typedef ::android::hardware::details::i_tag _hidl_tag;

    // Derived interfaces declare their own descriptor, which hides this one.
    static const char* descriptor;

    virtual bool isRemote() const { return false; }

    using interfaceChain_cb = std::function<void(
            const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& descriptors)>;
    virtual ::android::hardware::Return<void> interfaceChain(interfaceChain_cb _hidl_cb);

    virtual ::android::hardware::Return<void> debug(
            const ::android::hardware::hidl_handle& fd,
            const ::android::hardware::hidl_vec<::android::hardware::hidl_string>& options);

    using interfaceDescriptor_cb =
            std::function<void(const ::android::hardware::hidl_string& descriptor)>;
    // Being virtual, this answers for the object itself, even through an IBase pointer, unlike the
    // static descriptor.
    virtual ::android::hardware::Return<void> interfaceDescriptor(interfaceDescriptor_cb _hidl_cb);

    using getHashChain_cb = std::function<void(const ::android::hardware::hidl_vec<
                                               ::android::hardware::hidl_vec<uint8_t>>& hashchain)>;
    virtual ::android::hardware::Return<void> getHashChain(getHashChain_cb _hidl_cb);

    virtual ::android::hardware::Return<void> setHALInstrumentation();

    // A local object never dies apart from its process: nothing to link, the answer is false.
    virtual ::android::hardware::Return<bool> linkToDeath(
            const ::android::sp<::android::hardware::hidl_death_recipient>& recipient,
            uint64_t cookie);

    virtual ::android::hardware::Return<void> ping();

    using getDebugInfo_cb = std::function<void(const DebugInfo& info)>;
    virtual ::android::hardware::Return<void> getDebugInfo(getDebugInfo_cb _hidl_cb);

    virtual ::android::hardware::Return<void> notifySyspropsChanged();

    virtual ::android::hardware::Return<bool> unlinkToDeath(
            const ::android::sp<::android::hardware::hidl_death_recipient>& recipient);

    // Static, so it takes no slot.
    static ::android::hardware::Return<::android::sp<IBase>> castFrom(
            const ::android::sp<IBase>& parent, bool emitError = false);
};

}  // namespace V1_0
}  // namespace base
}  // namespace hidl
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_ANDROID_HIDL_BASE_V1_0_IBASE_H
