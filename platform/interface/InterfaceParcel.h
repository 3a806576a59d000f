/*
 * Copyright 2026 The PanelSquire Authors
 *
 * How the interface's memory and callback arguments travel.
 */

#ifndef PANELSQUIRE_PLATFORM_INTERFACE_INTERFACEPARCEL_H
#define PANELSQUIRE_PLATFORM_INTERFACE_INTERFACEPARCEL_H

#include <hidl/HidlSupport.h>
#include <vendor/orv/hardware/glintpad/panelsquire/1.0/IPanelSquireCallback.h>

#include "transport/Parcel.h"
#include "transport/TransportStub.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {

// Memory: its name, its size, then whether it has a handle, and the handle's descriptors
// (at most kMaxMemoryFds) and ints (at most kMaxMemoryInts). False when a descriptor cannot
// be sent.
// The largest arguments a call of method code carries; 0 for a method without arguments and
// for a code that is no method.
uint64_t maxArgumentsSizeOf(uint32_t code);

// The largest memory argument writeMemory sends.
uint64_t maxMemorySize();
bool writeMemory(::android::hardware::transport::ParcelWriter* parcel,
                 const ::android::hardware::hidl_memory& memory);
// False for a malformed memory, and for one whose first descriptor is not a sealed memfd as
// large as the memory says: mapping such a region could fault past its end.
bool readMemory(::android::hardware::transport::ParcelReader* parcel,
                ::android::hardware::hidl_memory* memory);

// A callback object is sent as a token for its identity; the service side gets a proxy whose
// death links fire when the connection it came on closes.
void writeCallback(::android::hardware::transport::ParcelWriter* parcel,
                   const ::android::sp<IPanelSquireCallback>& callback);
bool readCallback(::android::hardware::transport::ParcelReader* parcel,
                  const ::android::hardware::transport::CallContext& context,
                  ::android::sp<IPanelSquireCallback>* callback);

}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor

#endif  // PANELSQUIRE_PLATFORM_INTERFACE_INTERFACEPARCEL_H
