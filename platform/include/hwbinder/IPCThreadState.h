/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Host stand-in for the binder thread state: who is calling on this thread.
 */

#ifndef PANELSQUIRE_PLATFORM_HWBINDER_IPCTHREADSTATE_H
#define PANELSQUIRE_PLATFORM_HWBINDER_IPCTHREADSTATE_H

#include <sys/types.h>

namespace android {
namespace hardware {

class IPCThreadState {
  public:
    // The state of the calling thread; never null.
    static IPCThreadState* self();

    // The pid of the process whose call this thread is serving, or this process's own pid
    // outside an incoming call.
    pid_t getCallingPid() const;
    uid_t getCallingUid() const;

  private:
    friend class CallingIdentityScope;

    IPCThreadState() = default;

    bool mInCall = false;
    pid_t mCallingPid = 0;
    uid_t mCallingUid = 0;
};

}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_HWBINDER_IPCTHREADSTATE_H
