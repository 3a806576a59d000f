/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The bounds on what clients may make of the recorder: recordings running at once, per user
 * and in all, and the recording files one user may make.
 */

#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "tests/support/RecordingTestSupport.h"

namespace panelsquire_test {
namespace {

class RecordingLimitsTest : public RecordingTest {
  protected:
    // pid of user uid opens a record with output set.
    void openOf(int32_t pid, uid_t uid, int32_t output) {
        ::android::hardware::CallingIdentityScope scope(pid, uid);
        ASSERT_EQ(int32_t(service->open()), RESULT_SUCCESS);
        ASSERT_EQ(int32_t(service->setRecordOutput(output)), RESULT_SUCCESS);
    }

    void limit(uint32_t perUid, uint32_t total, uint32_t files) {
        PanelSquire::RecordingLimits limits;
        limits.runningPerUid = perUid;
        limits.runningTotal = total;
        limits.filesPerUid = files;
        service->setRecordingLimits(limits);
    }
};

TEST_F(RecordingLimitsTest, RecordingsRunningAtOnceAreBoundedPerUserAndInAll) {
    limit(2, 3, 100);
    for (int32_t pid : {10, 11, 12}) openOf(pid, 1000, 1);
    for (int32_t pid : {20, 21}) openOf(pid, 2000, 1);
    for (int32_t pid : {10, 11, 12, 20, 21}) ASSERT_EQ(prepareAs(pid), RESULT_SUCCESS);

    struct Step {
        int32_t pid;
        int32_t result;
        const char* refusal;  // the last line on a refusal
    };
    const Step steps[] = {
            {10, RESULT_SUCCESS, nullptr},
            {11, RESULT_SUCCESS, nullptr},
            {12, -EAGAIN, "recording refused: uid 1000 runs 2 recordings, the most one user may"},
            {20, RESULT_SUCCESS, nullptr},
            {21, -EAGAIN, "recording refused: 3 recordings run, the most at once"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.pid);
        fake().clearLog();
        const size_t startsBefore = callCount("startRecord");
        EXPECT_EQ(startAs(step.pid), step.result);
        if (step.refusal == nullptr) continue;
        EXPECT_EQ(logTexts().back(), step.refusal);
        EXPECT_EQ(logLines().back().level, 3);
        EXPECT_EQ(callCount("startRecord"), startsBefore) << "refused before the controller";
        EXPECT_EQ(handler(step.pid)->getLogger()->getState(), 2) << "still prepared";
    }

    // A recording that ends makes room for its user's next.
    ASSERT_EQ(stopAs(10), RESULT_SUCCESS);
    EXPECT_EQ(startAs(12), RESULT_SUCCESS);
    EXPECT_EQ(startAs(21), -EAGAIN) << "still three in all";
}

TEST_F(RecordingLimitsTest, RecordingFilesAreBoundedPerUserNotPerProcess) {
    limit(100, 100, 2);
    openOf(10, 1000, 0);
    EXPECT_EQ(prepareAs(10), RESULT_SUCCESS);
    EXPECT_EQ(prepareAs(10), RESULT_SUCCESS);
    fake().clearLog();
    const size_t preparesBefore = callCount("prepare");
    EXPECT_EQ(prepareAs(10), -EDQUOT);
    EXPECT_EQ(logTexts().back(), "recording refused: uid 1000 made 2 recording files, its quota");
    EXPECT_EQ(logLines().back().level, 3);
    EXPECT_EQ(callCount("prepare"), preparesBefore) << "no file is made";

    // Another process of the same user is refused too; a live recording makes no file.
    openOf(11, 1000, 2);
    EXPECT_EQ(prepareAs(11), -EDQUOT);
    EXPECT_EQ(setOutputAs(11, 1), RESULT_SUCCESS);
    EXPECT_EQ(prepareAs(11), RESULT_SUCCESS);
    // Another user has a quota of its own.
    openOf(20, 2000, 0);
    EXPECT_EQ(prepareAs(20), RESULT_SUCCESS);

    // A refused prepare makes no file and counts for nothing.
    fake().script().prepareResult = -17;
    openOf(30, 3000, 0);
    EXPECT_EQ(prepareAs(30), -17);
    EXPECT_EQ(prepareAs(30), -17);
    fake().script().prepareResult = 0;
    EXPECT_EQ(prepareAs(30), RESULT_SUCCESS);
}

}  // namespace
}  // namespace panelsquire_test
