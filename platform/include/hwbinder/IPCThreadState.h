/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Host stand-in for the binder thread state: who is calling on this thread.
 */

#ifndef PANELSQUIRE_PLATFORM_HWBINDER_IPCTHREADSTATE_H
#define PANELSQUIRE_PLATFORM_HWBINDER_IPCTHREADSTATE_H

#include <sys/types.h>

#include <hwbinder/CallingProcess.h>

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
    friend CallingProcess getCallingProcess();

    IPCThreadState() = default;

    bool mInCall = false;
    pid_t mCallingPid = 0;
    uid_t mCallingUid = 0;
    CallingProcess mCallingProcess;
};

// For the duration of its life, this thread serves a call from (pid, uid). The transport sets
// it for every incoming call; tests use it to call as a chosen pid. Scopes nest.
class CallingIdentityScope {
  public:
    explicit CallingIdentityScope(pid_t pid);
    CallingIdentityScope(pid_t pid, uid_t uid);
    // The transport's form: with the process as it took it at accept.
    CallingIdentityScope(pid_t pid, uid_t uid, const CallingProcess& process);
    ~CallingIdentityScope();

    CallingIdentityScope(const CallingIdentityScope&) = delete;
    CallingIdentityScope& operator=(const CallingIdentityScope&) = delete;

  private:
    bool mWasInCall;
    pid_t mPreviousPid;
    uid_t mPreviousUid;
    CallingProcess mPreviousProcess;
};

}  // namespace hardware
}  // namespace android

#endif  // PANELSQUIRE_PLATFORM_HWBINDER_IPCTHREADSTATE_H
