/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Host only: sets who is calling on this thread, as the binder driver does on a device.
 */

#ifndef PANELSQUIRE_PLATFORM_HWBINDER_CALLINGIDENTITYSCOPE_H
#define PANELSQUIRE_PLATFORM_HWBINDER_CALLINGIDENTITYSCOPE_H

#include <hwbinder/IPCThreadState.h>
#include <sys/types.h>

namespace android {
namespace hardware {

// For the duration of its life, this thread serves a call from (pid, uid). The transport sets
// it for every incoming call; tests use it to call as a chosen pid. Scopes nest.
class CallingIdentityScope {
  public:
    explicit CallingIdentityScope(pid_t pid);
    CallingIdentityScope(pid_t pid, uid_t uid);
    ~CallingIdentityScope();

    CallingIdentityScope(const CallingIdentityScope&) = delete;
    CallingIdentityScope& operator=(const CallingIdentityScope&) = delete;

  private:
    bool mWasInCall;
    pid_t mPreviousPid;
    uid_t mPreviousUid;
};

}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_HWBINDER_CALLINGIDENTITYSCOPE_H
