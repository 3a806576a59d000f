/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The rolling-log-size property command, called directly with maps built in code.
 */

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/ConfigTestSupport.h"
#include "tests/support/ServiceTest.h"

namespace panelsquire_test {
namespace {

using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::RESULT_INVALID_COMMAND;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::RESULT_NO_RESOURCE;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::RESULT_OUT_OF_RANGE;
using ::vendor::orv::hardware::glintpad::panelsquire::V1_0::implementation::RESULT_SUCCESS;

// Calls setProperty, getCommandAndParams and setResponseAndResult directly with maps built in the
// tests, and checks the result code, the stored size, the response map and the log lines. The
// fixture opens one client record under kClient, and its setProperty helper runs the call under a
// chosen pid, which decides whose record is meant. responseFor copies the command's map out of a
// request as the starting response, and a success then adds its answer to that same map. Tests
// that compare log lines need the log cleared beforehand, by SetUp or in their own loop.
constexpr pid_t kClient = 300;
// Placed on the client's record before a command runs. It differs from each size the tests send,
// so a refused command that stored something after all shows up as a value other than 77.
constexpr uint64_t kEarlierSize = 77;

// Looks at the result from both sides: commands go in through the service, while the stored size
// is read straight from the client's record through handler.
class PropertyCommandsTest : public ServiceTest {
  protected:
    // open has to succeed before the size is set, because the next line reaches into the record
    // that open made; the assertion ends the setup otherwise. The log is cleared last, so that
    // lines written while opening don't mix with those of the command under test.
    void SetUp() override {
        ServiceTest::SetUp();
        ASSERT_EQ(as(kClient, [&] { return int32_t(service->open()); }), RESULT_SUCCESS);
        handler(kClient)->mRollingLogSize = kEarlierSize;
        fake().clearLog();
    }

    // The service finds the record by its caller, so the same request succeeds for kClient and
    // gives RESULT_NO_RESOURCE for a pid that never opened. The request is taken by value, which
    // lets tests pass a temporary or an entry of a const table.
    int32_t setProperty(pid_t pid, SerializableMap request, SerializableMap& response) {
        return as(pid, [&] { return service->setProperty(request, response); });
    }

    // The response as sendCommand hands it over: a copy of the property map.
    static SerializableMap responseFor(const SerializableMap& request) {
        // Calling this again on the same request gives the starting point once more, which is how
        // the tests check that a response was left alone or had just one entry added.
        SerializableMap response;
        request.valueFor(CmdMessage::STR_PROPERTY_COMMAND).getValue(response);
        return response;
    }

    // Reads kClient's record whichever pid made the last call, so it also shows whether a foreign
    // caller changed it.
    uint64_t storedSize() { return handler(kClient)->mRollingLogSize; }
};

// Tries both sides of the lower limit and both ends of int. 1 is the smallest size stored and 0
// the largest one refused. A negative size must be refused before it becomes unsigned: -1
// converted to uint64_t would be 18446744073709551615.
TEST_F(PropertyCommandsTest, SizeIsStoredOnlyWhenAtLeastOne) {
    // The smallest int is written as -2147483647 - 1 because the literal 2147483648 doesn't fit an
    // int, and the minus sign applies only after the literal is read.
    struct Case {
        int size;
        int32_t result;
        uint64_t stored;
    } cases[] = {
            {1, RESULT_SUCCESS, 1},
            {2147483647, RESULT_SUCCESS, 2147483647},
            {0, RESULT_OUT_OF_RANGE, kEarlierSize},
            {-1, RESULT_OUT_OF_RANGE, kEarlierSize},
            {-2147483647 - 1, RESULT_OUT_OF_RANGE, kEarlierSize},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // The cases share one record, so the size is put back before each. Without this the
        // refused 0 would find 2147483647, left by the case before it, instead of 77.
        handler(kClient)->mRollingLogSize = kEarlierSize;
        fake().clearLog();
        SerializableMap request = rollingLogSizeRequest(c.size);
        SerializableMap response = responseFor(request);

        EXPECT_EQ(setProperty(kClient, request, response), c.result);
        EXPECT_EQ(storedSize(), c.stored);
        std::vector<glintPad::fake::LogLine> lines = logLines();
        // front and back are undefined on an empty vector, so an empty log ends the test here.
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.front().text, "setProperty: E");
        if (c.result == RESULT_SUCCESS) {
            // A success writes exactly these three lines, and the closing one carries the result
            // code, 0.
            EXPECT_EQ(logTexts(),
                      (std::vector<std::string>{"setProperty: E",
                                                "setRollingLogSize = " + std::to_string(c.size),
                                                "setProperty: X 0"}));
            for (const glintPad::fake::LogLine& line : lines) EXPECT_EQ(line.level, 1);
        } else {
            // The reason for a refusal is the last line, so no closing line with a result code
            // follows it. Lines between the first and the last are not pinned down.
            EXPECT_EQ(lines.back().level, 4);
            EXPECT_EQ(lines.back().text, "rollingLogSize " + std::to_string(c.size) + " is wrong");
            // A refused size adds no answer: the response is still the bare copy of the command's
            // map.
            EXPECT_EQ(response, responseFor(request));
        }
    }
}

// Malformed commands: refused with a level-4 line; nothing stored, the response as it came.
TEST_F(PropertyCommandsTest, MalformedCommandsAreRefusedAndChangeNothing) {
    const std::string& action = CmdMessage::STR_SET_ROLLINGLOG_SIZE;
    const std::string countLine =
            CmdMessage::STR_NUM_OF_ELEMENTS + " attribute doesn't exists or is invalid";
    const std::string argumentsLine = "fail to get arguments for " + action;
    // Wraps the given parameters in an otherwise well-formed command, so that the parameters are
    // the one thing that can cause the refusal.
    auto withParameters = [&](const SerializableMap& parameters) {
        return propertyRequest(propertyMap(actionMap(action, parameters)));
    };
    // Count and values are set independently and with any type, so a case can make them disagree,
    // such as a count of 2 with a single value.
    auto parameters = [](SerializableValue count, SerializableValue values) {
        return mapOf({{CmdMessage::STR_NUM_OF_ELEMENTS, count}, {CmdMessage::STR_VALUES, values}});
    };
    const SerializableValue one(1);
    const SerializableValue sizeFive(arrayOf({SerializableValue(5)}));

    // Two numbers are picked for what a careless conversion would make of them. 65537 is 65536 +
    // 1, so cut to 16 bits it would pass as the valid count 1. int64_t{1} << 31 is 2147483648, one
    // more than a 32-bit int holds. The line tells the stages apart: an unreadable command, an
    // unknown action, a bad count, then bad values.
    struct Case {
        const char* name;
        SerializableMap request;
        int32_t result;
        std::string line;
    } cases[] = {
            {"no property command", mapOf({{"other", SerializableValue(1)}}),
             RESULT_INVALID_COMMAND, "fail to get command"},
            {"property command not a map",
             mapOf({{CmdMessage::STR_PROPERTY_COMMAND, SerializableValue("x")}}),
             RESULT_INVALID_COMMAND, "fail to get command"},
            {"no request", propertyRequest(mapOf({{"other", SerializableValue(1)}})),
             RESULT_INVALID_COMMAND, "fail to get command"},
            {"no action",
             propertyRequest(propertyMap(
                     mapOf({{CmdMessage::STR_PARAMETERS, SerializableValue(sizeParameters(5))}}))),
             RESULT_INVALID_COMMAND, "fail to get command"},
            {"action not a string",
             propertyRequest(propertyMap(
                     mapOf({{CmdMessage::STR_ACTION, SerializableValue(1)},
                            {CmdMessage::STR_PARAMETERS, SerializableValue(sizeParameters(5))}}))),
             RESULT_INVALID_COMMAND, "fail to get command"},
            {"no parameters",
             propertyRequest(
                     propertyMap(mapOf({{CmdMessage::STR_ACTION, SerializableValue(action)}}))),
             RESULT_INVALID_COMMAND, "fail to get command"},
            {"action in another letter case",
             propertyRequest(propertyMap(actionMap("SetRollingLogSize", sizeParameters(5)))),
             RESULT_INVALID_COMMAND, "invalid command = SetRollingLogSize"},
            {"other action", propertyRequest(propertyMap(actionMap("setGain", sizeParameters(5)))),
             RESULT_INVALID_COMMAND, "invalid command = setGain"},
            {"count 2", withParameters(parameters(SerializableValue(2), sizeFive)),
             RESULT_INVALID_COMMAND, countLine},
            {"count 0", withParameters(parameters(SerializableValue(0), sizeFive)),
             RESULT_INVALID_COMMAND, countLine},
            {"count beyond 16 bits", withParameters(parameters(SerializableValue(65537), sizeFive)),
             RESULT_INVALID_COMMAND, countLine},
            {"count a string", withParameters(parameters(SerializableValue("1"), sizeFive)),
             RESULT_INVALID_COMMAND, countLine},
            {"count missing", withParameters(mapOf({{CmdMessage::STR_VALUES, sizeFive}})),
             RESULT_INVALID_COMMAND, countLine},
            {"values missing", withParameters(mapOf({{CmdMessage::STR_NUM_OF_ELEMENTS, one}})),
             RESULT_INVALID_COMMAND, argumentsLine},
            {"values not an array", withParameters(parameters(one, SerializableValue(5))),
             RESULT_INVALID_COMMAND, argumentsLine},
            {"empty values", withParameters(parameters(one, SerializableValue(arrayOf({})))),
             RESULT_INVALID_COMMAND, argumentsLine},
            {"first value a string",
             withParameters(parameters(one, SerializableValue(arrayOf({SerializableValue("5")})))),
             RESULT_INVALID_COMMAND, argumentsLine},
            {"first value beyond 32 bits",
             withParameters(parameters(
                     one, SerializableValue(arrayOf({SerializableValue(int64_t{1} << 31)})))),
             RESULT_INVALID_COMMAND, argumentsLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fake().clearLog();
        // An entry unrelated to the command shows that a refusal neither clears the response nor
        // adds to it.
        SerializableMap response = mapOf({{"kept", SerializableValue(true)}});
        EXPECT_EQ(setProperty(kClient, c.request, response), c.result);
        // The size is not put back between cases, since each must leave it at 77; one that stored
        // something would fail the later ones too.
        EXPECT_EQ(storedSize(), kEarlierSize);
        EXPECT_EQ(response, mapOf({{"kept", SerializableValue(true)}}));
        std::vector<glintPad::fake::LogLine> lines = logLines();
        // Both lines are indexed below, so the count has to be right first. A failure here ends
        // the test, and the cases after it don't run.
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].text, "setProperty: E");
        EXPECT_EQ(lines[1].level, 4);
        EXPECT_EQ(lines[1].text, c.line);
    }
}

// The caller is looked up after the command has been read: the size is already logged when
// RESULT_NO_RESOURCE comes back, and no closing line follows. The other client's size and the
// response stay as they were.
TEST_F(PropertyCommandsTest, CallerWithoutARecordStoresNothing) {
    SerializableMap request = rollingLogSizeRequest(5);
    SerializableMap response = responseFor(request);
    EXPECT_EQ(setProperty(9999, request, response), RESULT_NO_RESOURCE);
    EXPECT_EQ(storedSize(), kEarlierSize);
    EXPECT_EQ(response, responseFor(request));
    EXPECT_EQ(logTexts(), (std::vector<std::string>{"setProperty: E", "setRollingLogSize = 5"}));
    // The failed call must not create a record for 9999 as a side effect.
    EXPECT_EQ(pids(), std::vector<int32_t>{kClient});
}

TEST_F(PropertyCommandsTest, SuccessAddsTheResponseNextToTheEchoedRequest) {
    SerializableMap request = rollingLogSizeRequest(4096);
    SerializableMap response = responseFor(request);
    ASSERT_EQ(setProperty(kClient, request, response), RESULT_SUCCESS);

    SerializableMap expected = responseFor(request);
    // The answer goes under the property command key inside the copied map, beside what was
    // echoed, which makes the two entries counted below.
    expected.add(CmdMessage::STR_PROPERTY_COMMAND,
                 SerializableValue(propertyResponse(CmdMessage::STR_SET_ROLLINGLOG_SIZE)));
    EXPECT_EQ(response, expected);
    EXPECT_EQ(response.size(), 2u);
}

// The same response map goes through both calls. The first replaces a string under the property
// command key with a map, and the second replaces that answer instead of adding another, so one
// entry remains.
TEST_F(PropertyCommandsTest, ASecondCommandReplacesSizeAndResponse) {
    SerializableMap response =
            mapOf({{CmdMessage::STR_PROPERTY_COMMAND, SerializableValue("stale")}});
    ASSERT_EQ(setProperty(kClient, rollingLogSizeRequest(5), response), RESULT_SUCCESS);
    ASSERT_EQ(setProperty(kClient, rollingLogSizeRequest(9), response), RESULT_SUCCESS);
    EXPECT_EQ(storedSize(), 9u);
    EXPECT_EQ(response,
              mapOf({{CmdMessage::STR_PROPERTY_COMMAND,
                      SerializableValue(propertyResponse(CmdMessage::STR_SET_ROLLINGLOG_SIZE))}}));
}

// Works on the maps alone and returns 0 when action and parameters were both found. The caller's
// parameters map is filled on success and stays empty when the request has none.
TEST_F(PropertyCommandsTest, GetCommandAndParamsTakesTheCommandApart) {
    SerializableMap request = rollingLogSizeRequest(12);
    std::string action;
    SerializableMap parameters;
    EXPECT_EQ(PanelSquire::getCommandAndParams(action, request, parameters), 0);
    EXPECT_EQ(action, CmdMessage::STR_SET_ROLLINGLOG_SIZE);
    EXPECT_EQ(parameters, sizeParameters(12));

    SerializableMap noParameters = propertyRequest(
            propertyMap(mapOf({{CmdMessage::STR_ACTION, SerializableValue("setGain")}})));
    SerializableMap untouched;
    EXPECT_NE(PanelSquire::getCommandAndParams(action, noParameters, untouched), 0);
    EXPECT_TRUE(untouched.isEmpty());
}

// The action name is not checked at this level, so any string is placed in the answer. The results
// map goes in whole, with its extra entry, and entries already in the response are kept.
TEST_F(PropertyCommandsTest, SetResponseAndResultBuildsTheWholeLayout) {
    std::string action = "anyAction";
    SerializableMap results = mapOf({{CmdMessage::STR_OUT_STRING, SerializableValue(true)},
                                     {"extra", SerializableValue(3)}});
    SerializableMap response = mapOf({{"other", SerializableValue(1)}});
    EXPECT_EQ(PanelSquire::setResponseAndResult(action, response, results), RESULT_SUCCESS);

    SerializableMap body = mapOf({{CmdMessage::STR_ACTION, SerializableValue(action)},
                                  {CmdMessage::STR_RESULTS, SerializableValue(results)}});
    SerializableMap expected = mapOf(
            {{"other", SerializableValue(1)},
             {CmdMessage::STR_PROPERTY_COMMAND,
              SerializableValue(mapOf({{CmdMessage::STR_RESPONSE, SerializableValue(body)}}))}});
    EXPECT_EQ(response, expected);
    EXPECT_TRUE(logTexts().empty());
}

}  // namespace
}  // namespace panelsquire_test
