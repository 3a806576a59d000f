/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The service side of one interface: takes a call's arguments apart, calls the object and
 * writes its results. The server runs it on one of its pool's threads, as the caller.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_TRANSPORTSTUB_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_TRANSPORTSTUB_H

#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <atomic>
#include <cstdint>

#include "transport/DeathLinks.h"
#include "transport/Parcel.h"

namespace android {
namespace hardware {
namespace transport {

// What a call knows of the connection it came on.
struct CallContext {
    // Objects that arrive in the call link their deaths here.
    sp<DeathLinks> deathLinks;
    // Set while closing the connection would end work its client left running (a recording,
    // a saved session): the server then never closes it to make room for another.
    std::atomic<bool>* keepOpen = nullptr;
};

class TransportStub : public virtual RefBase {
  public:
    // OK once the call was made and its reply written. Anything else (an unknown code,
    // arguments that do not parse, bytes or descriptors left over) means the message was
    // malformed, and the server drops the connection.
    virtual status_t onTransact(uint32_t code, ParcelReader& arguments, ParcelWriter* reply,
                                const CallContext& context) = 0;

    // The largest arguments a call of code may carry; 0 for a code that takes none or is not
    // a method. A message over it is refused from its header, before its body is read.
    virtual uint64_t maxArgumentsSize(uint32_t code) const = 0;

    // The server has stopped: no connection is left and none will come. What the object
    // still runs for clients that are gone may be ended here.
    virtual void onServingStopped() {}
};

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_TRANSPORTSTUB_H
