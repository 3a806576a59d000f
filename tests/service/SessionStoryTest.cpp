/*
 * Copyright 2026 The PanelSquire Authors
 *
 * A rolling-log session's whole life, through the service's own methods: one client sets it
 * up, records, saves and dies; another takes it over, stops it, closes and dies.
 */

#include <gtest/gtest.h>

#include <string>

#include "tests/support/ClientRecordTestSupport.h"
#include "tests/support/ConfigTestSupport.h"

namespace panelsquire_test {
namespace {

using codes::RESULT_SUCCESS;

using SessionStoryTest = ClientRecordTest;

constexpr int32_t kRecorder = 300;
constexpr int32_t kTaker = 400;
constexpr int kRollingLogSize = 4096;

TEST_F(SessionStoryTest, SavedSessionOutlivesItsClientAndEndsWithItsTaker) {
    // The recorder sets its session up and records into the rolling log.
    sp<FakeRemoteCallback> recorder = openAndWatch(kRecorder);
    int32_t commandResult = -1;
    as(kRecorder, [&] {
        return service->sendCommand(rollingLogSizeRequest(kRollingLogSize).serialize(),
                                    [&](int32_t result, const ::android::hardware::hidl_string&) {
                                        commandResult = result;
                                    });
    });
    EXPECT_EQ(commandResult, RESULT_SUCCESS);
    EXPECT_EQ(as(kRecorder, [&] { return int32_t(service->setRecordOutput(2)); }), RESULT_SUCCESS);
    EXPECT_EQ(as(kRecorder, [&] { return int32_t(service->prepareRecord()); }), RESULT_SUCCESS);
    EXPECT_EQ(as(kRecorder, [&] { return int32_t(service->startRecord()); }), RESULT_SUCCESS);
    const int loggerId = fake().idOf(handler(kRecorder)->getLogger());
    ASSERT_NE(loggerId, 0);
    EXPECT_EQ(fake().logger(loggerId)->rollingLogSize, static_cast<unsigned long>(kRollingLogSize));
    EXPECT_FALSE(fake().logger(loggerId)->written.empty());  // the configuration packet

    int32_t sessionId = -1;
    as(kRecorder, [&] {
        return service->saveSession([&](int32_t result, int32_t id) {
            EXPECT_EQ(result, RESULT_SUCCESS);
            sessionId = id;
        });
    });
    EXPECT_EQ(sessionId, kRecorder);

    // It dies; the recording goes on.
    recorder->die();
    EXPECT_TRUE(pids().empty());
    EXPECT_EQ(unownedSessionIds(), std::vector<int32_t>{kRecorder});
    EXPECT_TRUE(fake().logger(loggerId)->recording);

    // Another client takes it over and watches it from now on.
    EXPECT_EQ(openAs(kTaker), RESULT_SUCCESS);
    EXPECT_EQ(as(kTaker, [&] { return int32_t(service->restoreSession(sessionId)); }),
              RESULT_SUCCESS);
    sp<FakeRemoteCallback> taker = new FakeRemoteCallback();
    EXPECT_EQ(registerAs(kTaker, taker), RESULT_SUCCESS);
    EXPECT_EQ(pids(), std::vector<int32_t>{kTaker});
    EXPECT_TRUE(fake().logger(loggerId)->recording);

    EXPECT_EQ(as(kTaker, [&] { return int32_t(service->stopRecord()); }), RESULT_SUCCESS);
    EXPECT_FALSE(fake().logger(loggerId)->recording);
    EXPECT_EQ(closeAs(kTaker), RESULT_SUCCESS);
    taker->die();

    EXPECT_TRUE(pids().empty());
    const glintPad::fake::LoggerRecord logger = *fake().logger(loggerId);
    EXPECT_FALSE(logger.alive);
    EXPECT_FALSE(logger.destroyedWhileRecording);
    EXPECT_EQ(fake().loggersAlive(), 0);
    EXPECT_TRUE(logContainsInOrder({
            "the client 300 is died",
            "client session is saved so, don't close session(300)",
            "session is restored for 300",
            "ClientResourceHandler for 400 is deleted",  // the taker's former handler
            "the client 400 is died",
            "client (pid = 400) was closed!",
            "delete logger for 400",
            "ClientResourceHandler for 400 is deleted",
    }));
}

}  // namespace
}  // namespace panelsquire_test
