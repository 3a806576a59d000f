/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The access level: which "token=<level>" texts set a level, and what the others answer.
 */

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/ClientRecordTestSupport.h"

namespace panelsquire_test {
namespace {

using ::android::hardware::hidl_string;
using codes::RESULT_FAILURE;
using codes::RESULT_INVALID_PARAMETER;
using codes::RESULT_NO_RESOURCE;
using codes::RESULT_SUCCESS;
using Texts = std::vector<std::string>;

using AccessLevelTest = ClientRecordTest;

// The level a case starts from, so that an untouched level is told from a set one.
constexpr uint32_t kEarlierLevel = 77;

// All cases run in turn on the one handler of pid 300, whose level is put back to 77 before each,
// so 77 afterwards means the text changed nothing; no accepted text in the table gives 77. Levels
// 0 to 255 are taken. The number ends at the first character that is no digit, so "token=12ab=3"
// sets 12, and a value with no digits at all gives 0.
TEST_F(AccessLevelTest, TextsAndTheirResults) {
    struct Case {
        // Held as hidl_string, which carries its own length: the two cases with a zero byte inside
        // would lose what follows it in a plain C string.
        hidl_string text;
        int32_t result;
        uint32_t level;   // the level afterwards
        const char* log;  // the one line logged, or null
    } cases[] = {
            {"", RESULT_FAILURE, kEarlierLevel, nullptr},
            {"token", RESULT_FAILURE, kEarlierLevel, nullptr},
            {"=5", RESULT_FAILURE, kEarlierLevel, nullptr},
            {"Token=5", RESULT_FAILURE, kEarlierLevel, nullptr},
            {"tokens=5", RESULT_FAILURE, kEarlierLevel, nullptr},
            {"toke=5", RESULT_FAILURE, kEarlierLevel, nullptr},
            {"token=", RESULT_SUCCESS, 0, nullptr},
            {"token=abc", RESULT_SUCCESS, 0, nullptr},
            {"token=12ab=3", RESULT_SUCCESS, 12, nullptr},
            {"token= 7", RESULT_SUCCESS, 7, nullptr},
            {"token=+9", RESULT_SUCCESS, 9, nullptr},
            {"token=0", RESULT_SUCCESS, 0, nullptr},
            {"token=255", RESULT_SUCCESS, 255, nullptr},
            {"token=256", RESULT_INVALID_PARAMETER, kEarlierLevel, "Wrong value(256) for Level"},
            {"token=-1", RESULT_INVALID_PARAMETER, kEarlierLevel,
             "Wrong value(4294967295) for Level"},
            // Beyond 32 bits the number saturates.
            {"token=99999999999", RESULT_INVALID_PARAMETER, kEarlierLevel,
             "Wrong value(2147483647) for Level"},
            {"token=-99999999999", RESULT_INVALID_PARAMETER, kEarlierLevel,
             "Wrong value(2147483648) for Level"},
            {"token=4294967296", RESULT_INVALID_PARAMETER, kEarlierLevel,
             "Wrong value(2147483647) for Level"},
            // Read as a C string: an embedded zero byte ends the text.
            {hidl_string("token=5\0"
                         "00",
                         10),
             RESULT_SUCCESS, 5, nullptr},
            {hidl_string("tok\0en=5", 8), RESULT_FAILURE, kEarlierLevel, nullptr},
    };
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    sp<Handler> h = handler(300);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text));
        underLock([&] { h->mLevel = kEarlierLevel; });
        // Drops the lines of the opening or of the case before, since the check below compares the
        // whole log.
        fake().clearLog();

        EXPECT_EQ(setAuthAs(300, c.text), c.result);
        EXPECT_EQ(h->mLevel, c.level);
        // Null stands for an empty log, so a text refused with RESULT_FAILURE must also be silent.
        EXPECT_EQ(logTexts(), c.log ? Texts{c.log} : Texts{});
        if (c.log) {
            EXPECT_EQ(logLevels(), std::vector<int>{4});
        }
    }
}

// Pid 99 never opened, so the results show the order of the checks: "token=5" passes them and
// fails only at the lookup, while "token=256" is refused for its value and "level=5" for its key,
// neither logging a failed lookup.
TEST_F(AccessLevelTest, CallerWithoutHandlerIsLookedUpOnlyForAGoodText) {
    struct Case {
        const char* text;
        int32_t result;
        Texts log;
    } cases[] = {
            {"token=5", RESULT_NO_RESOURCE, {"can't find resourceHandler for 99"}},
            {"token=256", RESULT_INVALID_PARAMETER, {"Wrong value(256) for Level"}},
            {"level=5", RESULT_FAILURE, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        fake().clearLog();
        EXPECT_EQ(setAuthAs(99, c.text), c.result);
        EXPECT_EQ(logTexts(), c.log);
    }
    // A good text from an unknown caller does not create a record for it.
    EXPECT_TRUE(pids().empty());
}

// The level moves up again from 0 to 42, so the lowest one is not final, and 301 keeps the 255
// that a new handler starts with.
TEST_F(AccessLevelTest, SecondLevelReplacesTheFirstAndStaysWithItsClient) {
    EXPECT_EQ(openAs(300), RESULT_SUCCESS);
    EXPECT_EQ(openAs(301), RESULT_SUCCESS);
    EXPECT_EQ(setAuthAs(300, "token=0"), RESULT_SUCCESS);
    EXPECT_EQ(setAuthAs(300, "token=42"), RESULT_SUCCESS);
    EXPECT_EQ(handler(300)->mLevel, 42u);
    EXPECT_EQ(handler(301)->mLevel, 255u);
}

}  // namespace
}  // namespace panelsquire_test
