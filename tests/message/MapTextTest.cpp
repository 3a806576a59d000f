/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The message map's JSON form: round trips, refused texts, order and duplicates.
 */

#include <glintpad/CmdMessage.h>
#include <glintpad/SerializableMap.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "emulator/message/MapText.h"

namespace glintPad {
namespace {

// Tests SerializableMap's JSON text in both directions. mapOf and arrayOf build values directly,
// parsed reads them from text, and nested and deeplyNested produce chosen depths. One
// parameterized suite writes a map, reads it back and compares; the other feeds in texts that must
// be refused with a given code. The single tests between them pin down key order, duplicates,
// escapes, integer range and the largest depth and size that are still accepted.
SerializableMap mapOf(std::initializer_list<std::pair<std::string, SerializableValue>> entries) {
    SerializableMap map;
    for (const auto& entry : entries) map.replaceValueFor(entry.first, entry.second);
    return map;
}

SerializableMapArray arrayOf(std::initializer_list<SerializableValue> items) {
    SerializableMapArray array;
    for (const auto& item : items) array.add(item);
    return array;
}

SerializableMap parsed(const std::string& text) {
    SerializableMap map;
    // An EXPECT, because ASSERT cannot be used in a function that returns a value. After a failed
    // read the test goes on with whatever the map holds.
    EXPECT_EQ(0, map.unserialize(text)) << text;
    return map;
}

struct RoundTrip {
    // Becomes the end of the test's name, so it must be unique in the suite and made of letters
    // and digits only.
    const char* name;
    SerializableMap map;
};

class MapRoundTripTest : public testing::TestWithParam<RoundTrip> {};

TEST_P(MapRoundTripTest, TextReadsBackAsTheSameMap) {
    const SerializableMap& original = GetParam().map;
    const std::string text = original.serialize();
    SerializableMap back;
    ASSERT_EQ(0, back.unserialize(text)) << text;
    EXPECT_TRUE(back == original) << text;
    // Writing the map a second time must give the same text, so the form is stable as well as
    // readable.
    EXPECT_EQ(text, back.serialize());
}

// Maps and arrays in turn, each with a sibling after the nested one, depth levels deep.
SerializableMap deeplyNested(int depth) {
    // Built from the inside out. A depth of 2 gives [1,"after"] first, then
    // {"a":[1,"after"],"b":1}. The sibling after each nested value shows that reading carries on
    // correctly once the inner one closes. The "top" map adds one more level.
    SerializableValue inner(1);
    for (int i = 0; i < depth; ++i) {
        if (i % 2 == 0) {
            inner = arrayOf({inner, "after"});
        } else {
            inner = mapOf({{"a", inner}, {"b", i}});
        }
    }
    return mapOf({{"top", inner}});
}

const int64_t kLargest = INT64_MAX;
const int64_t kSmallest = INT64_MIN;

// DeepMapsAndArrays passes kMaxDepth - 1 because the "top" map is a level too, which makes exactly
// kMaxDepth. ArrayOfMaps also covers an empty map and arrays directly inside arrays. The Unicode
// case has characters of two, three and four bytes, in keys as well as values.
INSTANTIATE_TEST_SUITE_P(
        Maps, MapRoundTripTest,
        testing::Values(
                RoundTrip{"Empty", SerializableMap()},
                RoundTrip{"EveryValueType", mapOf({{"bool", true},
                                                   {"false", false},
                                                   {"int", 42},
                                                   {"negative", -7},
                                                   {"largest", kLargest},
                                                   {"smallest", kSmallest},
                                                   {"text", "hello \"quoted\" \\ / \n\t"},
                                                   {"empty", ""},
                                                   {"map", mapOf({{"inner", 1}})},
                                                   {"array", arrayOf({1, "two", false})}})},
                RoundTrip{"NestedMaps",
                          mapOf({{"a", mapOf({{"b", mapOf({{"c", mapOf({{"d", 4}})}})}})}})},
                RoundTrip{"ArrayOfMaps",
                          mapOf({{"list", arrayOf({mapOf({{"x", 1}}), mapOf({{"y", "2"}}),
                                                   SerializableMap(), arrayOf({arrayOf({})})})}})},
                RoundTrip{"DeepMapsAndArrays",
                          deeplyNested(static_cast<int>(mapText::kMaxDepth) - 1)},
                RoundTrip{"UnicodeKeysAndValues",
                          mapOf({{"\xC3\xA9t\xC3\xA9", "\xE2\x82\xAC"},
                                 {"\xE6\x97\xA5\xE6\x9C\xAC", "\xF0\x9F\x98\x80"},
                                 {"ascii", 1}})},
                RoundTrip{"PropertyCommand",
                          mapOf({{CmdMessage::STR_PROPERTY_COMMAND,
                                  mapOf({{CmdMessage::STR_REQUEST,
                                          mapOf({{CmdMessage::STR_ACTION,
                                                  CmdMessage::STR_SET_ROLLINGLOG_SIZE},
                                                 {CmdMessage::STR_PARAMETERS,
                                                  mapOf({{CmdMessage::STR_NUM_OF_ELEMENTS, 1},
                                                         {CmdMessage::STR_VALUES,
                                                          arrayOf({4096})}})}})}})}})}),
        [](const testing::TestParamInfo<RoundTrip>& info) { return info.param.name; });

TEST(MapTextTest, KeysAreWrittenInAscendingOrder) {
    // The input is out of order on purpose. Comparing the whole text also checks that no spaces
    // are written.
    EXPECT_EQ("{\"a\":1,\"b\":2,\"c\":3}", parsed("{\"c\":3,\"a\":1,\"b\":2}").serialize());
}

TEST(MapTextTest, DuplicateKeyKeepsTheLastValue) {
    SerializableMap map = parsed("{\"k\":1,\"k\":\"two\",\"other\":true}");
    // Three entries go in and two remain. The second "k" has another type, so reading it as a
    // string shows that the integer was replaced.
    ASSERT_EQ(2u, map.size());
    std::string value;
    EXPECT_EQ(0, map.valueFor("k").getValue(value));
    EXPECT_EQ("two", value);
}

TEST(MapTextTest, ManyKeysOutOfOrderComeOutSorted) {
    // Descending keys, every tenth given twice: the second value must win.
    std::string text = "{";
    for (int i = 20000; i > 0; --i) {
        // Adding 100000 gives each number six digits, so text order equals number order: "k100002"
        // sorts before "k100010", whereas "k10" would sort before "k2".
        const std::string key = "\"k" + std::to_string(100000 + i) + "\":";
        text += key + std::to_string(i) + ",";
        if (i % 10 == 0) text += key + "-" + std::to_string(i) + ",";
    }
    // Turns the comma after the last entry into the closing brace.
    text.back() = '}';

    SerializableMap map = parsed(text);
    ASSERT_EQ(20000u, map.size());
    for (size_t i = 0; i < map.size(); ++i) {
        // Index 0 holds k100001. Index 9 holds k100010, which was given as 10 and then -10, so -10
        // is expected.
        const int number = static_cast<int>(i) + 1;
        ASSERT_EQ("k" + std::to_string(100000 + number), map.keyAt(i));
        int value = 0;
        ASSERT_EQ(0, map.valueAt(i).getValue(value));
        ASSERT_EQ(number % 10 == 0 ? -number : number, value);
    }
}

TEST(MapTextTest, EscapedTextAndWhitespaceRead) {
    SerializableMap map = parsed(" {\n \"k\" : \"\\u00e9\\n\\u0000x\" }\n");
    std::string value;
    ASSERT_EQ(0, map.valueFor("k").getValue(value));
    // The length is given because a plain literal would end at the zero. The 5 bytes are two for
    // the accented letter, then newline, zero and x.
    EXPECT_EQ(std::string("\xC3\xA9\n\0x", 5), value);
    // A zero character inside a string survives the round trip as an escape.
    EXPECT_TRUE(parsed(map.serialize()) == map);
}

TEST(MapTextTest, EscapedSurrogatePairAndTheCodePointsAroundSurrogatesRead) {
    // The pair d83d, de00 combines to U+1F600, four bytes in UTF-8. U+D7FF and U+E000 are the last
    // code point before the surrogate range and the first after it, so a range check that is off
    // by one would refuse them.
    SerializableMap map = parsed("{\"k\":\"\\ud83d\\ude00\\ud7ff\\ue000\"}");
    std::string value;
    ASSERT_EQ(0, map.valueFor("k").getValue(value));
    EXPECT_EQ("\xF0\x9F\x98\x80\xED\x9F\xBF\xEE\x80\x80", value);
    EXPECT_FALSE(map.serialize().empty());
}

TEST(MapTextTest, IntegersKeepTheirValue) {
    // The first two are the ends of the int64_t range. 4294967295 does not fit a signed 32-bit
    // integer, so narrowing on the way would show.
    SerializableMap map =
            parsed("{\"big\":9223372036854775807,\"small\":-9223372036854775808,\"u\":4294967295}");
    int64_t value = 0;
    ASSERT_EQ(0, map.valueFor("big").getValue(value));
    EXPECT_EQ(INT64_MAX, value);
    ASSERT_EQ(0, map.valueFor("small").getValue(value));
    EXPECT_EQ(INT64_MIN, value);
    ASSERT_EQ(0, map.valueFor("u").getValue(value));
    EXPECT_EQ(4294967295, value);
}

TEST(MapTextTest, ReadingReplacesThePreviousContent) {
    SerializableMap map = parsed("{\"old\":1}");
    ASSERT_EQ(0, map.unserialize("{\"new\":2}"));
    EXPECT_FALSE(map.contains("old"));
    EXPECT_TRUE(map.contains("new"));
}

// The key is dropped and not written as null, which the reader refuses (see the Null case below).
TEST(MapTextTest, ValueThatHoldsNothingIsLeftOut) {
    SerializableMap map = mapOf({{"kept", 1}, {"nothing", SerializableValue()}});
    EXPECT_EQ("{\"kept\":1}", map.serialize());
}

TEST(MapTextTest, StringThatIsNotUtf8HasNoText) {
    // The bytes FF and FE occur nowhere in valid UTF-8, so this string has no JSON form.
    SerializableMap map = mapOf({{"bad", std::string("\xFF\xFE")}});
    const std::string text = map.serialize();
    EXPECT_EQ("", text);
    SerializableMap back;
    EXPECT_NE(0, back.unserialize(text));
}

// nested(2) gives {"k":{"k":1}}: depth counts the objects, not the number inside.
std::string nested(size_t depth) {
    std::string text;
    for (size_t i = 0; i < depth; ++i) text += "{\"k\":";
    text += "1";
    for (size_t i = 0; i < depth; ++i) text += "}";
    return text;
}

TEST(MapTextTest, NestingUpToTheLimitReads) {
    SerializableMap map;
    EXPECT_EQ(0, map.unserialize(nested(mapText::kMaxDepth)));
    // Only the outermost key counts towards the size, however deep the text goes.
    EXPECT_EQ(1u, map.size());
}

TEST(MapTextTest, TextUpToTheSizeLimitReads) {
    const std::string head = "{\"k\":\"";
    const std::string text =
            head + std::string(mapText::kMaxTextBytes - head.size() - 2, 'a') + "\"}";
    ASSERT_EQ(mapText::kMaxTextBytes, text.size());
    SerializableMap map;
    EXPECT_EQ(0, map.unserialize(text));
}

struct Refused {
    const char* name;
    std::string text;
    // The exact error expected, so a text refused for the wrong reason fails the test.
    int code;
};

class MapRefusedTextTest : public testing::TestWithParam<Refused> {};

TEST_P(MapRefusedTextTest, LeavesTheMapEmpty) {
    // Starts with an entry so that the size check proves a failed read clears the old content.
    SerializableMap map = mapOf({{"before", 1}});
    EXPECT_EQ(GetParam().code, map.unserialize(GetParam().text));
    EXPECT_EQ(0u, map.size());
}

const int kMalformed = mapText::kErrorMalformed;

// TooDeepArrays puts kMaxDepth arrays inside one object, one level too many, so arrays count
// towards the depth like maps. TooLarge is 8 bytes over the limit: the letters alone fill it and
// the JSON around them adds 8. BeyondInt64 is INT64_MAX plus one. ZeroByteAfterObject gives its
// length of 4, because without it the literal would end at the zero and leave a plain empty
// object. The lone low surrogates dc00 and dfff are the two ends of their range.
INSTANTIATE_TEST_SUITE_P(
        Texts, MapRefusedTextTest,
        testing::Values(
                Refused{"Empty", "", kMalformed}, Refused{"Blank", "  \n", kMalformed},
                Refused{"Truncated", "{\"a\":{\"b\":1}", kMalformed},
                Refused{"TruncatedString", "{\"a\":\"bc", kMalformed},
                Refused{"TrailingGarbage", "{\"a\":1} x", kMalformed},
                Refused{"SecondObject", "{}{}", kMalformed},
                Refused{"MissingComma", "{\"a\":1 \"b\":2}", kMalformed},
                Refused{"TrailingComma", "{\"a\":1,}", kMalformed},
                Refused{"UnquotedKey", "{a:1}", kMalformed},
                Refused{"InvalidUtf8", "{\"a\":\"\xC3\x28\"}", kMalformed},
                Refused{"InvalidUtf8Key", "{\"\xFF\":1}", kMalformed},
                Refused{"OverlongUtf8", "{\"a\":\"\xC0\xAF\"}", kMalformed},
                Refused{"LoneLowSurrogate", "{\"a\":\"\\udfff\"}", kMalformed},
                Refused{"LoneLowSurrogateInKey", "{\"\\udc00\":1}", kMalformed},
                Refused{"LoneHighSurrogate", "{\"a\":\"\\ud800\"}", kMalformed},
                Refused{"HighSurrogateThenNonLow", "{\"a\":\"\\ud800\\u0041\"}", kMalformed},
                Refused{"SwappedSurrogates", "{\"a\":\"\\udc00\\ud800\"}", kMalformed},
                Refused{"ZeroByteAfterObject", std::string("{}\0{", 4), kMalformed},
                Refused{"TooDeep", nested(mapText::kMaxDepth + 1), kMalformed},
                Refused{"TooDeepArrays",
                        "{\"a\":" + std::string(mapText::kMaxDepth, '[') +
                                std::string(mapText::kMaxDepth, ']') + "}",
                        kMalformed},
                Refused{"TooLarge", "{\"k\":\"" + std::string(mapText::kMaxTextBytes, 'a') + "\"}",
                        mapText::kErrorTooLarge},
                Refused{"TopLevelArray", "[1,2]", kMalformed},
                Refused{"TopLevelString", "\"text\"", kMalformed},
                Refused{"TopLevelNumber", "12", kMalformed},
                Refused{"Null", "{\"a\":null}", kMalformed},
                Refused{"Fraction", "{\"a\":1.5}", kMalformed},
                Refused{"Exponent", "{\"a\":1e3}", kMalformed},
                Refused{"BeyondInt64", "{\"a\":9223372036854775808}", kMalformed},
                Refused{"NullInArray", "{\"a\":[1,null]}", kMalformed}),
        [](const testing::TestParamInfo<Refused>& info) { return info.param.name; });

}  // namespace
}  // namespace glintPad
