/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What the interface library's registerAsService and getService use of the transport.
 */

#ifndef PANELSQUIRE_PLATFORM_TRANSPORT_PUBLISHING_H
#define PANELSQUIRE_PLATFORM_TRANSPORT_PUBLISHING_H

#include <utils/Errors.h>
#include <utils/RefBase.h>

#include <string>
#include <vector>

#include "transport/ClientChannel.h"
#include "transport/TransportStub.h"

namespace android {
namespace hardware {
namespace transport {

// True once the host asked to serve registrations on sockets.
bool servingOnSockets();

// Serves stub under (descriptor, instance), replacing an earlier one of this process. OK, or
// the failure as a status (a negative errno).
status_t publish(const sp<TransportStub>& stub, const std::string& descriptor,
                 const std::string& instance);

// Stops serving (descriptor, instance), if it was served.
void withdraw(const std::string& descriptor, const std::string& instance);

// A connection to (descriptor, instance) of another process, or null when the process did not
// ask to connect to sockets or nothing answers.
sp<ClientChannel> connectTo(const std::string& descriptor, const std::string& instance);

// The instances of descriptor that other processes serve in the socket directory this process
// connects to; empty when it connects to none.
std::vector<std::string> remoteInstances(const std::string& descriptor);

// The memory of a call must be a sealed memfd at least as large as it says, so that the
// mapping can never reach past its end. Checks the handle's first descriptor.
bool memoryFdIsSafe(int fd, uint64_t size);

}  // namespace transport
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_TRANSPORT_PUBLISHING_H
