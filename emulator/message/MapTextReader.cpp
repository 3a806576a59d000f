/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Reads the JSON form straight into a SerializableMap with RapidJSON's SAX reader.
 */

#include <glintpad/SerializableMap.h>

#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <utility>
#include <vector>

#include "MapText.h"

namespace glintPad {

namespace {

// The reader validates the raw text, but turns a lone low-surrogate escape ("\udfff") into
// the three bytes ED B0..BF xx, which no UTF-8 text may hold. Every escape that is no valid
// UTF-16 pair ends up so (the reader refuses the other cases itself), so a decoded string
// with such bytes is refused before anything acts on the map.
bool holdsSurrogate(const char* text, size_t length) {
    const char* end = text + length;
    for (const char* at = text; at < end; ++at) {
        at = static_cast<const char*>(memchr(at, '\xED', static_cast<size_t>(end - at)));
        if (at == nullptr) return false;
        if (at + 1 < end && static_cast<unsigned char>(at[1]) >= 0xA0) return true;
    }
    return false;
}

// Builds the map from the reader's events. Each open object or array is one level on an
// explicit stack; a finished level becomes a value of the level below it.
class MapBuilder : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, MapBuilder> {
  public:
    MapBuilder() { mLevels.reserve(8); }  // deeper than most messages go

    bool Null() { return false; }
    bool Double(double) { return false; }
    bool Bool(bool flag) { return add(SerializableValue(flag)); }
    bool Int(int number) { return add(SerializableValue(number)); }
    bool Uint(unsigned number) { return add(SerializableValue(static_cast<int64_t>(number))); }
    bool Int64(int64_t number) { return add(SerializableValue(number)); }
    bool Uint64(uint64_t number) {
        if (number > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return false;
        return add(SerializableValue(static_cast<int64_t>(number)));
    }
    bool String(const char* text, rapidjson::SizeType length, bool) {
        if (holdsSurrogate(text, length)) return false;
        return add(SerializableValue(std::string(text, length)));
    }

    bool StartObject() { return open(false); }
    bool Key(const char* text, rapidjson::SizeType length, bool) {
        if (holdsSurrogate(text, length)) return false;
        mLevels.back().key.assign(text, length);
        return true;
    }
    bool EndObject(rapidjson::SizeType) {
        if (!foldUnordered(mLevels.back())) return false;
        if (mLevels.size() == 1) {
            mResult = mLevels.back().map;
            mLevels.pop_back();
            return true;
        }
        SerializableValue done(mLevels.back().map);
        mLevels.pop_back();
        return add(done);
    }

    bool StartArray() { return open(true); }
    bool EndArray(rapidjson::SizeType) {
        SerializableValue done(mLevels.back().array);
        mLevels.pop_back();
        return add(done);
    }

    const SerializableMap& result() const { return mResult; }

  private:
    struct Level {
        explicit Level(bool isArray) : isArray(isArray) {}
        bool isArray;
        std::string key;
        SerializableMap map;
        SerializableMapArray array;
        // Entries whose keys came out of order, in the order they came.
        std::vector<std::pair<std::string, SerializableValue>> unordered;
    };

    bool open(bool isArray) {
        // The top level must be an object, and only one.
        if (mLevels.empty() && (isArray || mStarted)) return false;
        if (mLevels.size() >= mapText::kMaxDepth) return false;
        mStarted = true;
        mLevels.emplace_back(isArray);
        return true;
    }

    bool add(const SerializableValue& value) {
        if (mLevels.empty()) return false;  // a bare value at the top level
        Level& level = mLevels.back();
        if (level.isArray) {
            level.array.add(value);
            return true;
        }
        // Text that serialize wrote has its keys in order: each appends at the end at once.
        if (level.unordered.empty() &&
            (level.map.isEmpty() || level.map.keyAt(level.map.size() - 1) < level.key)) {
            return level.map.add(level.key, value) >= 0;
        }
        level.unordered.emplace_back(level.key, value);
        return true;
    }

    // Inserting keys out of order one by one would move the sorted entries every time, which
    // a large text could make quadratic: sort them all once instead.
    static bool foldUnordered(Level& level) {
        if (level.unordered.empty()) return true;
        std::vector<std::pair<std::string, SerializableValue>> entries;
        entries.reserve(level.map.size() + level.unordered.size());
        for (size_t i = 0; i < level.map.size(); ++i) {
            entries.emplace_back(level.map.keyAt(i), level.map.valueAt(i));
        }
        for (auto& entry : level.unordered) entries.push_back(std::move(entry));
        std::stable_sort(entries.begin(), entries.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });

        SerializableMap map;
        if (map.setCapacity(entries.size()) < 0) return false;
        for (size_t i = 0; i < entries.size(); ++i) {
            // Of equal keys, the last one read wins.
            if (i + 1 < entries.size() && entries[i + 1].first == entries[i].first) continue;
            if (map.add(entries[i].first, entries[i].second) < 0) return false;
        }
        level.map = map;
        level.unordered.clear();
        return true;
    }

    std::vector<Level> mLevels;
    SerializableMap mResult;
    bool mStarted = false;
};

}  // namespace

int SerializableMap::unserialize(const std::string& text) {
    clear();
    if (text.size() > mapText::kMaxTextBytes) return mapText::kErrorTooLarge;
    // The reader takes a zero byte for the end of the text; nothing may hide behind one.
    if (memchr(text.data(), '\0', text.size()) != nullptr) return mapText::kErrorMalformed;

    MapBuilder builder;
    rapidjson::MemoryStream stream(text.data(), text.size());
    rapidjson::Reader reader;
    constexpr unsigned kFlags =
            rapidjson::kParseIterativeFlag | rapidjson::kParseValidateEncodingFlag;
    if (reader.Parse<kFlags>(stream, builder).IsError()) return mapText::kErrorMalformed;
    *this = builder.result();
    return 0;
}

}  // namespace glintPad
