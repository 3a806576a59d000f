/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The recording time limit: a one-shot timer per handler, armed by startRecord for
 * rolling-log recordings of level-0 clients; its expiry stops the recording.
 */

#include <cstdint>

#include "service/PanelSquire.h"
#include "service/ServiceLog.h"
#include "service/TimerTokens.h"

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

bool PanelSquire::ClientResourceHandler::renewTimer() {
    const uint64_t token = TimerTokens::add(wp<ClientResourceHandler>(this));
    if (token == 0) return false;
    sigevent notification{};
    notification.sigev_notify = SIGEV_THREAD;
    notification.sigev_notify_function = &ClientResourceHandler::timerCallback;
    notification.sigev_value.sival_ptr = reinterpret_cast<void*>(static_cast<uintptr_t>(token));
    timer_t timer{};
    if (timer_create(CLOCK_MONOTONIC, &notification, &timer) != 0) {
        TimerTokens::withdraw(token);
        return false;
    }
    // An expiry of the old timer still on its way finds its token withdrawn.
    TimerTokens::withdraw(mTimerToken);
    timer_delete(mTimerId);
    mTimerToken = token;
    mTimerId = timer;
    return true;
}

int32_t PanelSquire::ClientResourceHandler::startTimer() {
    // A timer that was never created is refused as the system refuses a bad one. Each arming
    // gets a timer of its own: an expiry belongs to the arming it was made for, never to a
    // later one.
    itimerspec expiry{};
    expiry.it_value.tv_sec = static_cast<time_t>(mRecordDuration);
    if (!mTimerCreated || !renewTimer() || timer_settime(mTimerId, 0, &expiry, nullptr) != 0) {
        PS_LOG(LOG_ERROR, "fail to start timer");
        return RESULT_SYSTEM_ERROR;
    }
    mTimeLimitPending = true;
    PS_LOG(LOG_INFO, "start recording timer with %u", static_cast<unsigned>(mRecordDuration));
    return RESULT_SUCCESS;
}

void PanelSquire::ClientResourceHandler::stopTimer() {
    mTimeLimitPending = false;
    if (!isTimerEnabled()) {
        PS_LOG(LOG_INFO, "recording timer is already disarmed");
        return;
    }
    PS_LOG(LOG_INFO, "recording timer is enabled, disable it");
    itimerspec disarmed{};
    timer_settime(mTimerId, 0, &disarmed, nullptr);
}

void PanelSquire::ClientResourceHandler::endTimeLimit() {
    if (mTimeLimitPending) stopTimer();
}

bool PanelSquire::ClientResourceHandler::isTimerEnabled() {
    if (!mTimerCreated) return false;
    itimerspec remaining{};
    // A setting that cannot be read counts as disarmed.
    if (timer_gettime(mTimerId, &remaining) != 0) return false;
    return remaining.it_value.tv_sec != 0 || remaining.it_value.tv_nsec != 0;
}

void PanelSquire::ClientResourceHandler::timerExpried() {
    mParent->stopRecord(mPid.load());
}

void PanelSquire::ClientResourceHandler::timerCallback(sigval value) {
    const uint64_t token = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(value.sival_ptr));
    // Fails once the handler's destruction has begun: the expiry then has nothing to stop.
    sp<ClientResourceHandler> handler = TimerTokens::promote(token);
    if (handler == nullptr) return;

    // Held past the handler: dropping the handler may drop the service's last other reference.
    sp<PanelSquire> service = handler->mParent;
    Lock lock(service->mLock);
    // A handler that left the table while this expiry waited (its client cleaned up, or
    // replaced in a hand-over) had its recording stopped on the way out; whoever is under its
    // pid now is another client, whose recording is not this timer's to end.
    const int32_t pid = handler->mPid.load();
    sp<ClientResourceHandler> current = service->mClients.valueFor(pid);
    // A saved session whose client has exited is no process's: it is stopped as it stands,
    // whoever now has its pid.
    const bool orphaned = service->mSavedSessions.valueFor(pid) == handler;
    // An expiry that waited for the lock while its recording ended is stale.
    const bool stale = !handler->mTimeLimitPending;
    if (!stale && orphaned) {
        service->stopRecordOf(pid, handler);
    } else if (!stale && (current == nullptr || current == handler)) {
        handler->timerExpried();
    }
    current.clear();
    // A handler that left the table meanwhile is destroyed here, under the lock, as everywhere
    // else.
    handler.clear();
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
