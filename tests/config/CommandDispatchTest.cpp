/*
 * Copyright 2026 The PanelSquire Authors
 *
 * sendCommand end to end: request text in, result code and response text out.
 */

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/ConfigTestSupport.h"
#include "tests/support/ServiceTest.h"

namespace panelsquire_test {
namespace {

using ::android::hardware::hidl_string;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::RESULT_INVALID_COMMAND;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::RESULT_NO_RESOURCE;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::RESULT_SUCCESS;

// Drives sendCommand through the service as a chosen process, then compares the answer given to
// the callback with what the fake controller received and what the service stored or logged. SetUp
// opens a record for kClient before each test, so kStranger plays a process that has none. Debug
// commands travel on to the controller, whose reply controllerAnswers scripts and whose input
// lands in seen; property commands end in the caller's own handler, where the rolling log size is
// read back. Tests that need a debug command to reach the controller call controllerAnswers before
// send.
constexpr pid_t kClient = 300;
constexpr pid_t kStranger = 4242;

// The count tells one callback from none or several; result stays -1 if the callback never ran.
struct Answer {
    int calls = 0;
    int32_t result = -1;
    std::string response;
};

// What the controller was handed.
struct Seen {
    int calls = 0;
    SerializableMap request;
    SerializableMap command;
    unsigned int level = 0;
};

class CommandDispatchTest : public ServiceTest {
  protected:
    // A failed open is fatal here, so gtest skips the test body. Clearing the log last drops
    // whatever open logged, which lets the tests demand an empty log for the command alone.
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_EQ(as(kClient, [&] { return int32_t(service->open()); }), RESULT_SUCCESS);
        fake().clearLog();
    }

    // Runs the call as pid and copies the answer inside the callback, since the text is only
    // borrowed there. Reading it through c_str() ends the copy at the first zero byte.
    Answer send(pid_t pid, const std::string& request) {
        Answer answer;
        as(pid, [&] {
            return service->sendCommand(request, [&](int32_t result, const hidl_string& text) {
                ++answer.calls;
                answer.result = result;
                answer.response = text.c_str();
            });
        });
        return answer;
    }

    Answer send(pid_t pid, const SerializableMap& request) {
        return send(pid, request.serialize());
    }

    // The controller records what it got, adds an entry to the command map and answers result.
    void controllerAnswers(int result) {
        // The script outlives this call, so result is captured by value. Calling again replaces
        // the script but leaves seen.calls running on.
        fake().script().onSendCommand = [this, result](SerializableMap& request,
                                                       SerializableMap& command,
                                                       unsigned int level) {
            ++seen.calls;
            seen.request = request;
            seen.command = command;
            seen.level = level;
            // Added after the copy into seen, so seen.command stays as received and the new entry
            // shows up only in the response.
            command.add("answered", SerializableValue(true));
            return result;
        };
    }

    static SerializableMap debugCommand() {
        return mapOf(
                {{"name", SerializableValue("readRegister")}, {"address", SerializableValue(16)}});
    }

    // Takes the map by value, so the caller's map is not changed while the expected response text
    // is built.
    static std::string withAnswer(SerializableMap command) {
        command.add("answered", SerializableValue(true));
        return command.serialize();
    }

    Seen seen;
};

TEST_F(CommandDispatchTest, RequestWithoutACommandIsInvalid) {
    // The last entry has both command keys, yet holds a number and a string: a key counts only
    // when its value is a map.
    const std::string requests[] = {
            "",
            "not a map",
            SerializableMap().serialize(),
            mapOf({{"other", SerializableValue(1)}}).serialize(),
            mapOf({{CmdMessage::STR_DEBUG_COMMAND, SerializableValue(1)},
                   {CmdMessage::STR_PROPERTY_COMMAND, SerializableValue("x")}})
                    .serialize(),
    };
    for (const std::string& request : requests) {
        SCOPED_TRACE(request);
        Answer answer = send(kClient, request);
        EXPECT_EQ(answer.calls, 1);
        EXPECT_EQ(answer.result, RESULT_INVALID_COMMAND);
        EXPECT_EQ(answer.response, SerializableMap().serialize());
    }
    // Nothing is reset inside the loop, so this covers all the requests at once.
    EXPECT_TRUE(fake().calls().empty());
    EXPECT_TRUE(logTexts().empty());
}

TEST_F(CommandDispatchTest, DebugCommandCarriesTheCallersLevel) {
    controllerAnswers(0);
    SerializableMap request =
            mapOf({{CmdMessage::STR_DEBUG_COMMAND, SerializableValue(debugCommand())},
                   {"session", SerializableValue("bench-7")}});
    Answer answer = send(kClient, request);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(answer.response, withAnswer(debugCommand()));
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.level, 255u);
    // The whole request, other keys included, and the debug map as the command map.
    EXPECT_EQ(seen.request, request);
    EXPECT_EQ(seen.command, debugCommand());

    // The same request carries 255 before this call and 7 after it, so the level is looked up for
    // each command.
    ASSERT_EQ(as(kClient, [&] { return int32_t(service->setAuth("token=7")); }), RESULT_SUCCESS);
    send(kClient, request);
    ASSERT_EQ(seen.calls, 2);
    EXPECT_EQ(seen.level, 7u);
    EXPECT_TRUE(logTexts().empty());
}

// The explicit length 12 keeps the leading zero byte, at which a plain literal would already end.
// It covers eleven characters and the literal's own terminator.
TEST_F(CommandDispatchTest, RequestEndsAtItsFirstZeroByte) {
    controllerAnswers(0);
    SerializableMap request =
            mapOf({{CmdMessage::STR_DEBUG_COMMAND, SerializableValue(debugCommand())}});
    // What follows the zero byte would not decode: it must not be seen at all.
    Answer answer = send(kClient, request.serialize() + std::string("\0{not a map", 12));
    EXPECT_EQ(answer.result, 0);
    ASSERT_EQ(seen.calls, 1);
    EXPECT_EQ(seen.request, request);
}

TEST_F(CommandDispatchTest, ControllersResultIsPassedOnUnchanged) {
    // Mixes zero, a negative errno and positive values. The controller's change to the command map
    // comes back with each of them, failures included.
    const int results[] = {0, -EINVAL, 0x40000019, 12345};
    SerializableMap request =
            mapOf({{CmdMessage::STR_DEBUG_COMMAND, SerializableValue(debugCommand())}});
    for (int result : results) {
        SCOPED_TRACE(result);
        controllerAnswers(result);
        Answer answer = send(kClient, request);
        EXPECT_EQ(answer.result, result);
        EXPECT_EQ(answer.response, withAnswer(debugCommand()));
    }
}

TEST_F(CommandDispatchTest, DebugCommandFromAProcessWithoutARecordNeverReachesTheController) {
    controllerAnswers(0);
    Answer answer = send(
            kStranger, mapOf({{CmdMessage::STR_DEBUG_COMMAND, SerializableValue(debugCommand())}}));
    EXPECT_EQ(answer.calls, 1);
    EXPECT_EQ(answer.result, RESULT_NO_RESOURCE);
    EXPECT_EQ(answer.response, debugCommand().serialize());
    EXPECT_EQ(seen.calls, 0);
    EXPECT_TRUE(fake().calls().empty());
    // The refusal must not create a record for the stranger as a side effect.
    EXPECT_EQ(pids(), std::vector<int32_t>{kClient});
}

TEST_F(CommandDispatchTest, DebugKeyWinsWhenBothHoldMaps) {
    controllerAnswers(0);
    SerializableMap request = rollingLogSizeRequest(4096);
    request.add(CmdMessage::STR_DEBUG_COMMAND, SerializableValue(debugCommand()));
    Answer answer = send(kClient, request);
    EXPECT_EQ(answer.result, 0);
    EXPECT_EQ(seen.calls, 1);
    // Still 0 and not 4096: the property half of the request is ignored, not run second.
    EXPECT_EQ(handler(kClient)->mRollingLogSize, 0u);
    EXPECT_TRUE(logTexts().empty());
}

// The choice depends on the value's type, not on the key being present, so the scripted controller
// is never called.
TEST_F(CommandDispatchTest, DebugKeyHoldingAStringFallsThroughToTheProperty) {
    controllerAnswers(0);
    SerializableMap request = rollingLogSizeRequest(4096);
    request.add(CmdMessage::STR_DEBUG_COMMAND, SerializableValue("readRegister"));
    Answer answer = send(kClient, request);
    EXPECT_EQ(answer.result, RESULT_SUCCESS);
    EXPECT_EQ(seen.calls, 0);
    EXPECT_EQ(handler(kClient)->mRollingLogSize, 4096u);
}

TEST_F(CommandDispatchTest, PropertyCommandAnswersWithTheResponseNextToTheRequest) {
    SerializableMap request = rollingLogSizeRequest(4096);
    Answer answer = send(kClient, request);
    EXPECT_EQ(answer.result, RESULT_SUCCESS);
    EXPECT_EQ(handler(kClient)->mRollingLogSize, 4096u);

    SerializableMap response;
    ASSERT_EQ(response.unserialize(answer.response), 0);
    SerializableMap expected;
    // The response builds on the inner property map, not on the whole request. The result is then
    // added to that map under the same key that held it in the request.
    request.valueFor(CmdMessage::STR_PROPERTY_COMMAND).getValue(expected);
    expected.add(CmdMessage::STR_PROPERTY_COMMAND,
                 SerializableValue(propertyResponse(CmdMessage::STR_SET_ROLLINGLOG_SIZE)));
    EXPECT_EQ(response, expected);
    EXPECT_TRUE(
            logContainsInOrder({"setProperty: E", "setRollingLogSize = 4096", "setProperty: X 0"}));
    EXPECT_TRUE(fake().calls().empty());
}

TEST_F(CommandDispatchTest, StoredSizeReachesTheNextRollingLogPreparation) {
    // Follows the 4096 from the command into the client's handler and on to the logger that
    // prepareRecord sets up, so the size has to be sent before preparing.
    ASSERT_EQ(send(kClient, rollingLogSizeRequest(4096)).result, RESULT_SUCCESS);
    as(kClient, [&] {
        EXPECT_EQ(int32_t(service->setRecordOutput(glintPad::DataLogger::OUTPUT_ROLLING_LOG)),
                  RESULT_SUCCESS);
        return int32_t(service->prepareRecord());
    });
    std::optional<glintPad::fake::LoggerRecord> logger = fake().logger(1);
    ASSERT_TRUE(logger.has_value());
    EXPECT_EQ(logger->rollingLogSize, 4096u);
}

TEST_F(CommandDispatchTest, RefusedPropertyCommandAnswersTheRequestAsSent) {
    // Shaped like a rolling log size request, with only the action name changed to one the service
    // refuses. The answer then holds no response entry.
    SerializableMap property = propertyMap(actionMap("setGain", sizeParameters(5)));
    Answer answer = send(kClient, propertyRequest(property));
    EXPECT_EQ(answer.result, RESULT_INVALID_COMMAND);
    EXPECT_EQ(answer.response, property.serialize());
    EXPECT_EQ(logCount("invalid command = setGain"), 1u);

    // A property command from a process without a record.
    answer = send(kStranger, rollingLogSizeRequest(5));
    EXPECT_EQ(answer.result, RESULT_NO_RESOURCE);
    EXPECT_EQ(answer.response,
              propertyMap(actionMap(CmdMessage::STR_SET_ROLLINGLOG_SIZE, sizeParameters(5)))
                      .serialize());
    // The stranger's 5 must not end up in the record of another process.
    EXPECT_EQ(handler(kClient)->mRollingLogSize, 0u);
}

}  // namespace
}  // namespace panelsquire_test
