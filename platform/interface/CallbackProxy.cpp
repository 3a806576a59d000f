/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "interface/CallbackProxy.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {

using ::android::sp;
using ::android::wp;
using ::android::hardware::hidl_death_recipient;
using ::android::hardware::Return;
using ::android::hidl::base::V1_0::IBase;

Return<bool> CallbackProxy::linkToDeath(const sp<hidl_death_recipient>& recipient,
                                        uint64_t cookie) {
    return mLinks->link(recipient, cookie, wp<IBase>(this));
}

Return<bool> CallbackProxy::unlinkToDeath(const sp<hidl_death_recipient>& recipient) {
    return mLinks->unlink(recipient, this);
}

}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
