/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The host transport's settings. A process reaches services of other processes only when it
 * asks to: a service process calls serveOnSocketDir before it registers its services, and a
 * client process calls connectToSocketDir before getService. Without either, registration and
 * lookup stay inside the process.
 */

#ifndef PANELSQUIRE_PLATFORM_HIDL_HOSTTRANSPORT_H
#define PANELSQUIRE_PLATFORM_HIDL_HOSTTRANSPORT_H

#include <hidl/HidlSupport.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace android {
namespace hardware {
namespace host {

// No group is allowed besides the service's own user.
constexpr gid_t kNoSocketGroup = static_cast<gid_t>(-1);

// Every following registerAsService also serves the object on a socket in dir, named by the
// interface descriptor and the instance. The directory is created if missing with mode 0700,
// or 0750 owned by allowedGroup, whose members may then connect too; an existing directory
// must be ours and no more open than that.
void serveOnSocketDir(const std::string& dir, gid_t allowedGroup = kNoSocketGroup);

// A connection served by a later registration that sends nothing for this long outside a
// call is closed (30 s unless set; zero or less never closes one).
void setIdleTimeout(std::chrono::milliseconds timeout);

// A call through a service found by a later getService gives up once it has waited this long
// for its reply (60 s unless set; zero or less waits for ever), failing as a dead object
// whose description says "service did not answer".
void setCallTimeout(std::chrono::milliseconds timeout);

// getService looks for services of other processes in dir when none is registered here.
void connectToSocketDir(const std::string& dir);

// Where a service and its clients meet when told nothing else: $PANELSQUIRE_SOCKET_DIR, else
// $XDG_RUNTIME_DIR/panelsquire, else /tmp/panelsquire-<uid>.
std::string defaultSocketDir();

// Makes joinRpcThreadpool return. Safe from a signal handler.
void stopRpcThreadpool();

// Stops serving: removes the sockets, closes every connection (their death links fire on the
// transport's threads) and waits for those threads. For a clean exit of the host.
void stopServing();

// Connections served now, over all registrations.
size_t servedConnectionCount();

// A shared memory region for setSharedMemory: a memfd of size bytes, sealed against
// shrinking so that the service's mapping stays valid, whose handle the memory owns. An
// invalid memory (valid() false) when it cannot be made.
hidl_memory allocateSharedMemory(uint64_t size);

}  // namespace host
}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_HIDL_HOSTTRANSPORT_H
