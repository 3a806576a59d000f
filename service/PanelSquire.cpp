/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The service object: construction, destruction and sendEvent.
 */

#include "service/PanelSquire.h"

#include <utility>

namespace vendor {
namespace orv {
namespace hardware {
namespace glintpad {
namespace panelsquire {
namespace V1_0 {
namespace implementation {

PanelSquire::PanelSquire() : PanelSquire(ClientExitWatch::processWatch()) {}

PanelSquire::PanelSquire(std::shared_ptr<ClientExitWatch> exitWatch)
    : mClients(sp<ClientResourceHandler>()),
      mSavedSessions(sp<ClientResourceHandler>()),
      mExitWatch(std::move(exitWatch)) {
    mController = glintPad::TouchController::mInst;
    pthread_mutexattr_t attributes;
    pthread_mutexattr_init(&attributes);
    pthread_mutexattr_settype(&attributes, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(&mLock, &attributes);
    pthread_mutexattr_destroy(&attributes);
}

PanelSquire::~PanelSquire() {
    // The watch's thread may have held this service last; its release comes first.
    if (mExitWatch != nullptr) mExitWatch->settle();
    pthread_mutex_destroy(&mLock);
}

Return<int32_t> PanelSquire::sendEvent(int32_t first, int32_t second) {
    Lock lock(mLock);
    return mController->sendEvent(first, second);
}

}  // namespace implementation
}  // namespace V1_0
}  // namespace panelsquire
}  // namespace glintpad
}  // namespace hardware
}  // namespace orv
}  // namespace vendor
