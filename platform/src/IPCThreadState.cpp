/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <hwbinder/CallingIdentityScope.h>
#include <hwbinder/IPCThreadState.h>

#include <unistd.h>

namespace android {
namespace hardware {

// Tells code on whose behalf the current thread is working. Each thread has its own state: a
// CallingIdentityScope fills it in for its lifetime, and the getters read it, answering with this
// process's own ids outside a scope.
IPCThreadState* IPCThreadState::self() {
    static thread_local IPCThreadState state;
    return &state;
}

pid_t IPCThreadState::getCallingPid() const {
    return mInCall ? mCallingPid : getpid();
}

uid_t IPCThreadState::getCallingUid() const {
    return mInCall ? mCallingUid : getuid();
}

CallingIdentityScope::CallingIdentityScope(pid_t pid) : CallingIdentityScope(pid, getuid()) {}

CallingIdentityScope::CallingIdentityScope(pid_t pid, uid_t uid) {
    IPCThreadState* state = IPCThreadState::self();
    // The earlier identity is kept so that scopes can nest: an inner one puts back the outer
    // caller.
    mWasInCall = state->mInCall;
    mPreviousPid = state->mCallingPid;
    mPreviousUid = state->mCallingUid;
    state->mInCall = true;
    state->mCallingPid = pid;
    state->mCallingUid = uid;
}

CallingIdentityScope::~CallingIdentityScope() {
    // This looks up the current thread's state, so a scope must end on the thread that began it.
    IPCThreadState* state = IPCThreadState::self();
    state->mInCall = mWasInCall;
    state->mCallingPid = mPreviousPid;
    state->mCallingUid = mPreviousUid;
}

}  // namespace hardware
}  // namespace android
