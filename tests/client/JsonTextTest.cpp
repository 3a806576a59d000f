/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The client's JSON reading: what it takes, and what it refuses with the reason and where,
 * a megabyte of nesting included (which a recursive parse dies of).
 */

#include <gtest/gtest.h>

#include <string>

#include "cli/JsonText.h"

namespace panelsquire {
namespace cli {
namespace {

// Balanced brackets, so the text is valid JSON at any depth from 1 on and only its depth can get
// it refused: nested(2) is [[]].
std::string nested(size_t depth) {
    return std::string(depth, '[') + std::string(depth, ']');
}

// {"a":{"a":...{}...}}
std::string deepObject(size_t depth) {
    std::string text;
    // Starts at 1 because the innermost {} is a level too: a depth of 3 gives two opening members,
    // {} and two closing braces.
    for (size_t i = 1; i < depth; ++i) text += "{\"a\":";
    return text + "{}" + std::string(depth - 1, '}');
}

TEST(JsonTextTest, RefusesWhatIsNotJsonOrTooDeepSayingWhereAndWhy) {
    // The limit itself is taken and one level more is refused. Bytes count from 0, so the 65th
    // bracket, the first one too many, stands at byte 64.
    struct Case {
        std::string text;
        const char* why;  // empty: taken
    } cases[] = {
            {R"({"debugCommand":{"action":"info"}})", ""},
            {nested(kMaxJsonDepth), ""},
            {"  {} \n", ""},
            {"{debugCommand:info}", "not JSON: Missing a name for object member, at byte 1"},
            {R"({"a":1} x)", "not JSON: The document root must not be followed by other values"},
            {"", "not JSON: The document is empty, at byte 0"},
            {nested(kMaxJsonDepth + 1), "nested deeper than 64 levels, at byte 64"},
            {std::string(1 << 20, '['), "nested deeper than 64 levels, at byte 64"},
            {deepObject(100000), "nested deeper than 64 levels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40));
        rapidjson::Document document;
        std::string why;
        const bool taken = parseJson(c.text, &document, &why);
        // Ties both outcomes to the one field: a text must be taken exactly when its case gives no
        // reason.
        EXPECT_EQ(taken, c.why[0] == '\0') << why;
        if (!taken) {
            // The expected text may be just a part of the message, which is why some cases leave
            // out the position.
            EXPECT_NE(why.find(c.why), std::string::npos) << why;
        }
    }
}

TEST(JsonTextTest, NamesWhatAValueIs) {
    rapidjson::Document document;
    ASSERT_TRUE(parseJson(R"(["300",300,3.5,true,null,[],{}])", &document));
    // In the order of the array parsed above. 300 and 3.5 are both JSON numbers, yet they must get
    // different names.
    const char* names[] = {"a string", "an integer", "a number with a fraction", "a boolean",
                           "null", "an array", "an object"};
    for (rapidjson::SizeType i = 0; i < document.Size(); ++i) {
        EXPECT_STREQ(jsonTypeName(document[i]), names[i]);
    }
}

}  // namespace
}  // namespace cli
}  // namespace panelsquire
