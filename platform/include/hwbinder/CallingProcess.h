/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Host transport only (a device's binder has no such thing): what the transport knows of the
 * process whose call this thread serves, taken when its connection was accepted. A pid alone
 * may be reused by another process between the connection and the call; this pidfd may not.
 */

#ifndef PANELSQUIRE_PLATFORM_HWBINDER_CALLINGPROCESS_H
#define PANELSQUIRE_PLATFORM_HWBINDER_CALLINGPROCESS_H

namespace android {
namespace hardware {

struct CallingProcess {
    // A pidfd of the calling process, borrowed for the call; -1 when the transport holds none
    // (an in-process call, or a kernel without pidfds).
    int pidfd = -1;
    // The calling process had exited when its connection was accepted: its pid may already
    // name another process.
    bool gone = false;
};

// For the call this thread serves; the empty answer outside an incoming call.
CallingProcess getCallingProcess();

}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_HWBINDER_CALLINGPROCESS_H
