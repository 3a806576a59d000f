/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Writes a SerializableMap in its JSON form with RapidJSON's writer.
 */

#include <glintpad/SerializableMap.h>

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <utility>
#include <vector>

#include "MapText.h"

namespace glintPad {

namespace {

using JsonWriter =
        rapidjson::Writer<rapidjson::StringBuffer, rapidjson::UTF8<>, rapidjson::UTF8<>,
                          rapidjson::CrtAllocator, rapidjson::kWriteValidateEncodingFlag>;

// One open map or array being written. Holds its own copy: a map copy shares the entries
// with the original, so it costs no more than a reference.
struct Level {
    bool isArray = false;
    SerializableMap map;
    SerializableMapArray array;
    size_t next = 0;
};

// Writes a scalar, or opens a level for a map or an array. A value that holds nothing is
// skipped: in a map it reads back as the absent key it stands for.
bool writeValue(const SerializableValue& value, JsonWriter& writer, std::vector<Level>& levels) {
    switch (value.type()) {
        case SerializableValue::Type::NONE:
            return true;
        case SerializableValue::Type::BOOL: {
            bool flag = false;
            value.getValue(flag);
            return writer.Bool(flag);
        }
        case SerializableValue::Type::INTEGER: {
            int64_t number = 0;
            value.getValue(number);
            return writer.Int64(number);
        }
        case SerializableValue::Type::STRING: {
            std::string text;
            value.getValue(text);
            return writer.String(text.data(), static_cast<rapidjson::SizeType>(text.size()));
        }
        // value may lie in a level that growing levels moves: read it out first.
        case SerializableValue::Type::MAP: {
            SerializableMap map;
            value.getValue(map);
            levels.emplace_back();
            levels.back().map = map;
            return writer.StartObject();
        }
        case SerializableValue::Type::ARRAY: {
            SerializableMapArray array;
            value.getValue(array);
            levels.emplace_back();
            levels.back().isArray = true;
            levels.back().array = std::move(array);
            return writer.StartArray();
        }
    }
    return false;
}

bool writeKey(const std::string& key, JsonWriter& writer) {
    return writer.Key(key.data(), static_cast<rapidjson::SizeType>(key.size()));
}

}  // namespace

// A string that is not UTF-8 has no JSON form: the map then answers an empty text, which
// no reader takes for a map.
std::string SerializableMap::serialize() const {
    rapidjson::StringBuffer buffer;
    JsonWriter writer(buffer);
    std::vector<Level> levels(1);
    levels.reserve(8);  // deeper than most messages go
    levels.back().map = *this;
    if (!writer.StartObject()) return std::string();

    // Iterative, so a deeply nested map cannot exhaust the stack either.
    while (!levels.empty()) {
        Level& level = levels.back();
        bool ok = true;
        if (level.isArray) {
            if (level.next == level.array.size()) {
                ok = writer.EndArray();
                levels.pop_back();
            } else {
                const SerializableValue& item = level.array[level.next++];
                ok = writeValue(item, writer, levels);
            }
        } else {
            if (level.next == level.map.size()) {
                ok = writer.EndObject();
                levels.pop_back();
            } else {
                const size_t index = level.next++;
                const SerializableValue& item = level.map.valueAt(index);
                if (item.type() != SerializableValue::Type::NONE) {
                    ok = writeKey(level.map.keyAt(index), writer) &&
                         writeValue(item, writer, levels);
                }
            }
        }
        if (!ok) return std::string();
    }
    return std::string(buffer.GetString(), buffer.GetSize());
}

}  // namespace glintPad
