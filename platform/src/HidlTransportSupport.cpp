/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <hidl/HidlTransportSupport.h>

#include <unistd.h>

#include <atomic>

namespace android {
namespace hardware {

namespace {
std::atomic<bool> gStopRequested{false};
}  // namespace

void configureRpcThreadpool(size_t /*maxThreads*/, bool /*callerWillJoin*/) {}

void joinRpcThreadpool() {
    while (!gStopRequested.load()) pause();
}

void stopRpcThreadpool() {
    gStopRequested.store(true);
}

}  // namespace hardware
}  // namespace android
