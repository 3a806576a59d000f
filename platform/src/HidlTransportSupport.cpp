/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The thread pool of a service process: maxThreads threads serve the calls of every client
 * connection, however many clients are connected. The thread that joins only waits for the
 * process to be told to stop.
 */

#include <hidl/HidlTransportSupport.h>
#include <hidl/HostTransport.h>

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>

namespace android {
namespace hardware {

namespace transport {

namespace {
constexpr size_t kDefaultPoolThreads = 4;
std::atomic<size_t> gPoolThreads{kDefaultPoolThreads};
}  // namespace

size_t poolThreadCount() {
    return gPoolThreads.load();
}

}  // namespace transport

namespace {

std::atomic<bool> gStopRequested{false};
// The read and write ends of the pipe that wakes the joined thread; -1 until it exists.
std::atomic<int> gWakeRead{-1};
std::atomic<int> gWakeWrite{-1};

void makeWakePipe() {
    static std::once_flag once;
    std::call_once(once, [] {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0) return;
        gWakeRead.store(ends[0]);
        gWakeWrite.store(ends[1]);
    });
}

}  // namespace

void configureRpcThreadpool(size_t maxThreads, bool /*callerWillJoin*/) {
    transport::gPoolThreads.store(maxThreads > 0 ? maxThreads : 1);
    makeWakePipe();
}

void joinRpcThreadpool() {
    makeWakePipe();
    int wake = gWakeRead.load();
    while (!gStopRequested.load()) {
        if (wake < 0) {
            pause();
            continue;
        }
        char byte;
        ssize_t got = read(wake, &byte, 1);
        if (got < 0 && errno != EINTR) pause();
    }
}

namespace host {

void stopRpcThreadpool() {
    // Only async-signal-safe steps: an atomic store and a write.
    gStopRequested.store(true);
    int wake = gWakeWrite.load();
    if (wake >= 0) {
        char byte = 1;
        ssize_t ignored = write(wake, &byte, 1);
        (void)ignored;
    }
}

}  // namespace host
}  // namespace hardware
}  // namespace android
