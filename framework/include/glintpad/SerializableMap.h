/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The touch framework's key/value message types. A map's entries are key/value pairs kept in
 * key order with a default value; the service reads and writes them directly. A value holds
 * one of: a boolean, an integer, a string, a map or an array of values.
 */

#ifndef GLINTPAD_FRAMEWORK_SERIALIZABLEMAP_H
#define GLINTPAD_FRAMEWORK_SERIALIZABLEMAP_H

#include <utils/KeyedVector.h>

#include <cstdint>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace glintPad {

class SerializableMap;
class SerializableMapArray;

class SerializableValue {
  public:
    enum class Type { NONE, BOOL, INTEGER, STRING, MAP, ARRAY };

    // The default value holds nothing: every getValue on it fails.
    SerializableValue() = default;
    SerializableValue(const SerializableValue& other) = default;
    SerializableValue& operator=(const SerializableValue& other) = default;

    SerializableValue(const SerializableMap& map);
    SerializableValue(const SerializableMapArray& array);
    SerializableValue(const std::string& text);
    // Without it a string literal would turn into a bool.
    SerializableValue(const char* text);
    SerializableValue(const bool& flag);
    SerializableValue(const int& number);
    SerializableValue(const int64_t& number);

    Type type() const;

    // Each copies the held value out and answers 0 when it is of that type; an integer reads
    // as int or unsigned short only when it fits. Otherwise non-zero, out untouched.
    int getValue(SerializableMap& out) const;
    int getValue(SerializableMapArray& out) const;
    int getValue(std::string& out) const;
    int getValue(bool& out) const;
    int getValue(int& out) const;
    int getValue(unsigned short& out) const;
    int getValue(int64_t& out) const;

    bool operator==(const SerializableValue& other) const;
    bool operator!=(const SerializableValue& other) const { return !(*this == other); }

  private:
    // Maps and arrays are shared read-only snapshots, so copies stay cheap and never alias
    // a map that is changed later.
    std::variant<std::monostate, bool, int64_t, std::string, std::shared_ptr<const SerializableMap>,
                 std::shared_ptr<const SerializableMapArray>>
            mValue;
};

class SerializableMapArray {
  public:
    SerializableMapArray() = default;

    size_t size() const { return mItems.size(); }
    bool isEmpty() const { return mItems.empty(); }
    const SerializableValue& itemAt(size_t index) const { return mItems[index]; }
    const SerializableValue& operator[](size_t index) const { return mItems[index]; }
    void add(const SerializableValue& value) { mItems.push_back(value); }
    void clear() { mItems.clear(); }

    bool operator==(const SerializableMapArray& other) const { return mItems == other.mItems; }

  private:
    std::vector<SerializableValue> mItems;
};

// Entries in ascending key order; valueFor(key) answers the default value for an absent key.
// Setting a key is removeItem(key) then add(key, value), whose negative result is a failure.
class SerializableMap : public android::DefaultKeyedVector<std::string, SerializableValue> {
  public:
    SerializableMap() = default;

    // The text form. unserialize replaces the content and answers 0; on text it cannot read
    // it leaves the map empty and answers non-zero.
    std::string serialize() const;
    int unserialize(const std::string& text);

    bool contains(const std::string& key) const { return indexOfKey(key) >= 0; }

    bool operator==(const SerializableMap& other) const;
    bool operator!=(const SerializableMap& other) const { return !(*this == other); }
};

}  // namespace glintPad

#endif  // GLINTPAD_FRAMEWORK_SERIALIZABLEMAP_H
