/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Helpers for the client-record tests (client table, death watch, access level, session
 * hand-over): calls as a chosen pid and a recording put straight into a handler.
 */

#ifndef PANELSQUIRE_TESTS_SUPPORT_CLIENTRECORDTESTSUPPORT_H
#define PANELSQUIRE_TESTS_SUPPORT_CLIENTRECORDTESTSUPPORT_H

#include <glintpad/DataLogger.h>
#include <glintpad/TouchController.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>

#include "service/ResultCodes.h"
#include "tests/support/FakeRemoteCallback.h"
#include "tests/support/ServiceTest.h"
#include "tests/support/TimerExpirySupport.h"

namespace panelsquire_test {

namespace codes = ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation;

// printf's "%p" of an address, as the service's log lines show it.
inline std::string addressText(const void* address) {
    char text[32];
    snprintf(text, sizeof(text), "%p", address);
    return text;
}

class ClientRecordTest : public ServiceTest {
  protected:
    void TearDown() override {
        if (service != nullptr) drainClients();
        ServiceTest::TearDown();
    }

    // Each handler holds its service: a service whose table is not empty is never freed.
    // Cleans every client up, saved ones included.
    void drainClients() {
        PanelSquireTestPeer::dropSavedSessions(*service);
        for (int32_t pid : pids()) {
            sp<Handler> h = handler(pid);
            if (h != nullptr) underLock([&] { h->setSessionState(false); });
            h.clear();
            service->cleanUpResourceHandler(pid);
        }
    }

    int32_t closeAs(int32_t pid) {
        return as(pid, [&] { return int32_t(service->close()); });
    }
    int32_t registerAs(int32_t pid, const sp<FakeRemoteCallback>& callback) {
        return as(pid, [&] { return int32_t(service->registerCallback(callback)); });
    }
    int32_t setAuthAs(int32_t pid, const ::android::hardware::hidl_string& text) {
        return as(pid, [&] { return int32_t(service->setAuth(text)); });
    }

    // Opens pid and registers a new callback object for it.
    sp<FakeRemoteCallback> openAndWatch(int32_t pid) {
        EXPECT_EQ(openAs(pid), codes::RESULT_SUCCESS);
        sp<FakeRemoteCallback> callback = new FakeRemoteCallback();
        EXPECT_EQ(registerAs(pid, callback), codes::RESULT_SUCCESS);
        return callback;
    }

    // Gives pid's handler a logger recording into output, as prepareRecord and startRecord
    // leave it, without going through them. Answers the fake's id of the logger.
    int attachRecording(int32_t pid, int output) {
        sp<Handler> h = handler(pid);
        EXPECT_NE(h, nullptr);
        if (h == nullptr) return 0;
        glintPad::DataLogger* logger = new glintPad::DataLogger();
        logger->init();
        logger->setOutput(output);
        logger->prepare();
        glintPad::TouchController::mInst->startRecord(logger);
        logger->setStateRecording();
        underLock([&] { h->setLogger(logger); });
        return fake().idOf(logger);
    }

    // The levels of the captured lines, in order.
    static std::vector<int> logLevels() {
        std::vector<int> levels;
        for (const glintPad::fake::LogLine& line : logLines()) levels.push_back(line.level);
        return levels;
    }
};

}  // namespace panelsquire_test

#endif  // PANELSQUIRE_TESTS_SUPPORT_CLIENTRECORDTESTSUPPORT_H
