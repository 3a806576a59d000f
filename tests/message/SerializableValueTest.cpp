/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Typed reads of values, as they come out of the text form.
 */

#include <glintpad/SerializableMap.h>
#include <gtest/gtest.h>

#include <string>

namespace glintPad {
namespace {

// Parses the text as the value of the single key "v". EXPECT is used because gtest's ASSERT macros
// need a function returning void, so a parse failure is recorded and the read still goes on. The
// result is returned by value because the map dies here.
SerializableValue valueIn(const std::string& text) {
    SerializableMap map;
    EXPECT_EQ(0, map.unserialize("{\"v\":" + text + "}")) << text;
    return map.valueFor("v");
}

// Reads both ends of the range, then one step past each. Cut to sixteen bits, 65536 would become 0
// and -1 would become 65535.
TEST(SerializableValueTest, UnsignedShortOnlyWhenItFits) {
    unsigned short out = 7;
    EXPECT_EQ(0, valueIn("65535").getValue(out));
    EXPECT_EQ(65535, out);
    EXPECT_EQ(0, valueIn("0").getValue(out));
    EXPECT_EQ(0, out);

    // The last read left 0, which a truncated 65536 would also store, so 7 is put back to show
    // that a failed read leaves the output alone.
    out = 7;
    EXPECT_NE(0, valueIn("65536").getValue(out));
    EXPECT_NE(0, valueIn("-1").getValue(out));
    EXPECT_EQ(7, out);
}

// valueIn expects the parse to succeed, so a number just outside int must survive parsing and be
// refused only at the read.
TEST(SerializableValueTest, IntOnlyWhenItFits) {
    int out = 7;
    EXPECT_EQ(0, valueIn("2147483647").getValue(out));
    EXPECT_EQ(2147483647, out);
    EXPECT_EQ(0, valueIn("-2147483648").getValue(out));
    EXPECT_EQ(INT32_MIN, out);

    out = 7;
    EXPECT_NE(0, valueIn("2147483648").getValue(out));
    EXPECT_NE(0, valueIn("-2147483649").getValue(out));
    EXPECT_EQ(7, out);
}

TEST(SerializableValueTest, NoConversionBetweenTypes) {
    int number = 7;
    EXPECT_NE(0, valueIn("\"12\"").getValue(number));
    EXPECT_NE(0, valueIn("true").getValue(number));
    EXPECT_EQ(7, number);

    std::string text = "kept";
    EXPECT_NE(0, valueIn("12").getValue(text));
    EXPECT_EQ("kept", text);

    bool flag = false;
    EXPECT_NE(0, valueIn("1").getValue(flag));
    SerializableMap map;
    EXPECT_NE(0, valueIn("[1]").getValue(map));
    SerializableMapArray array;
    EXPECT_NE(0, valueIn("{}").getValue(array));
}

TEST(SerializableValueTest, DefaultValueFailsEveryRead) {
    SerializableMap map;
    // The map has to outlive this reference.
    const SerializableValue& absent = map.valueFor("absent");
    SerializableMap outMap;
    SerializableMapArray outArray;
    std::string outText;
    int outInt = 0;
    unsigned short outShort = 0;
    bool outBool = false;
    EXPECT_NE(0, absent.getValue(outMap));
    EXPECT_NE(0, absent.getValue(outArray));
    EXPECT_NE(0, absent.getValue(outText));
    EXPECT_NE(0, absent.getValue(outInt));
    EXPECT_NE(0, absent.getValue(outShort));
    EXPECT_NE(0, absent.getValue(outBool));
}

TEST(SerializableValueTest, StoredMapIsASnapshot) {
    SerializableMap inner;
    inner.add("a", SerializableValue(1));
    const SerializableValue stored(inner);
    // If the stored value shared data with inner, the read below would give 2.
    inner.replaceValueFor("a", SerializableValue(2));

    SerializableMap out;
    ASSERT_EQ(0, stored.getValue(out));
    int value = 0;
    ASSERT_EQ(0, out.valueFor("a").getValue(value));
    EXPECT_EQ(1, value);
}

TEST(SerializableValueTest, ArrayElementsKeepTheirTypes) {
    SerializableMapArray array;
    ASSERT_EQ(0, valueIn("[4096, \"x\", {\"k\": true}]").getValue(array));
    // Stops here on a wrong size, because the lines below index elements 0 to 2.
    ASSERT_EQ(3u, array.size());
    int size = 0;
    EXPECT_EQ(0, array[0].getValue(size));
    EXPECT_EQ(4096, size);
    EXPECT_EQ(SerializableValue::Type::STRING, array[1].type());
    EXPECT_EQ(SerializableValue::Type::MAP, array[2].type());
}

}  // namespace
}  // namespace glintPad
