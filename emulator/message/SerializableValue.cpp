/*
 * Copyright 2026 The PanelSquire Authors
 */

#include <glintpad/SerializableMap.h>

#include <limits>

namespace glintPad {

// Holds one message value in a variant and hands it back by type. The constructors copy their
// argument in; maps and arrays go behind a shared pointer to const, so copying the variant shares
// them instead of cloning them. Each getValue() asks for the one alternative that fits its
// argument, then either fills out and returns 0, or returns -1 and leaves out untouched. Integers
// are stored as int64_t whatever their width on the way in, so the narrower readers check the
// range.
SerializableValue::SerializableValue(const SerializableMap& map)
    : mValue(std::make_shared<const SerializableMap>(map)) {}

SerializableValue::SerializableValue(const SerializableMapArray& array)
    : mValue(std::make_shared<const SerializableMapArray>(array)) {}

SerializableValue::SerializableValue(const std::string& text) : mValue(text) {}

// Null is stored as an empty string, since building a std::string from null is undefined. Without
// this overload a string literal would convert to bool rather than to std::string.
SerializableValue::SerializableValue(const char* text) : mValue(std::string(text ? text : "")) {}

SerializableValue::SerializableValue(const bool& flag) : mValue(flag) {}

SerializableValue::SerializableValue(const int& number) : mValue(static_cast<int64_t>(number)) {}

SerializableValue::SerializableValue(const int64_t& number) : mValue(number) {}

SerializableValue::Type SerializableValue::type() const {
    // The case numbers follow the order of the variant's alternatives, as do std::get<4> and
    // std::get<5> in operator==, so reordering the alternatives means changing all of them.
    switch (mValue.index()) {
        case 1:
            return Type::BOOL;
        case 2:
            return Type::INTEGER;
        case 3:
            return Type::STRING;
        case 4:
            return Type::MAP;
        case 5:
            return Type::ARRAY;
        default:
            return Type::NONE;
    }
}

int SerializableValue::getValue(SerializableMap& out) const {
    const auto* held = std::get_if<std::shared_ptr<const SerializableMap>>(&mValue);
    if (held == nullptr) return -1;
    out = **held;
    return 0;
}

int SerializableValue::getValue(SerializableMapArray& out) const {
    const auto* held = std::get_if<std::shared_ptr<const SerializableMapArray>>(&mValue);
    if (held == nullptr) return -1;
    out = **held;
    return 0;
}

int SerializableValue::getValue(std::string& out) const {
    const auto* held = std::get_if<std::string>(&mValue);
    if (held == nullptr) return -1;
    out = *held;
    return 0;
}

int SerializableValue::getValue(bool& out) const {
    const auto* held = std::get_if<bool>(&mValue);
    if (held == nullptr) return -1;
    out = *held;
    return 0;
}

int SerializableValue::getValue(int& out) const {
    const auto* held = std::get_if<int64_t>(&mValue);
    // A held 3000000000 gives -1 here rather than a wrapped number; the int64_t reader still
    // returns it.
    if (held == nullptr || *held < std::numeric_limits<int>::min() ||
        *held > std::numeric_limits<int>::max()) {
        return -1;
    }
    out = static_cast<int>(*held);
    return 0;
}

int SerializableValue::getValue(unsigned short& out) const {
    const auto* held = std::get_if<int64_t>(&mValue);
    // Accepts 0 to 65535, so both -1 and 65536 fail instead of wrapping.
    if (held == nullptr || *held < 0 || *held > std::numeric_limits<unsigned short>::max()) {
        return -1;
    }
    out = static_cast<unsigned short>(*held);
    return 0;
}

int SerializableValue::getValue(int64_t& out) const {
    const auto* held = std::get_if<int64_t>(&mValue);
    if (held == nullptr) return -1;
    out = *held;
    return 0;
}

bool SerializableValue::operator==(const SerializableValue& other) const {
    if (mValue.index() != other.mValue.index()) return false;
    switch (type()) {
        case Type::NONE:
            return true;
        case Type::BOOL:
            return std::get<bool>(mValue) == std::get<bool>(other.mValue);
        case Type::INTEGER:
            return std::get<int64_t>(mValue) == std::get<int64_t>(other.mValue);
        case Type::STRING:
            return std::get<std::string>(mValue) == std::get<std::string>(other.mValue);
        case Type::MAP:
            // Compares the maps themselves, not the pointers, so two separately built values with
            // equal content are equal.
            return *std::get<4>(mValue) == *std::get<4>(other.mValue);
        case Type::ARRAY:
            return *std::get<5>(mValue) == *std::get<5>(other.mValue);
    }
    return false;
}

}  // namespace glintPad
