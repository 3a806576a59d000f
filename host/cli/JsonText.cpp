/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/JsonText.h"

#include <rapidjson/error/en.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

namespace panelsquire {
namespace cli {

namespace {

// Hands every event on to the document, and stops the parse past the depth limit.
class DepthLimit {
  public:
    explicit DepthLimit(rapidjson::Document* document) : mDocument(*document) {}

    bool tooDeep() const { return mTooDeep; }

    bool Null() { return mDocument.Null(); }
    bool Bool(bool b) { return mDocument.Bool(b); }
    bool Int(int i) { return mDocument.Int(i); }
    bool Uint(unsigned i) { return mDocument.Uint(i); }
    bool Int64(int64_t i) { return mDocument.Int64(i); }
    bool Uint64(uint64_t i) { return mDocument.Uint64(i); }
    bool Double(double d) { return mDocument.Double(d); }
    bool RawNumber(const char* s, rapidjson::SizeType length, bool copy) {
        return mDocument.RawNumber(s, length, copy);
    }
    bool String(const char* s, rapidjson::SizeType length, bool copy) {
        return mDocument.String(s, length, copy);
    }
    bool Key(const char* s, rapidjson::SizeType length, bool copy) {
        return mDocument.Key(s, length, copy);
    }
    // The depth is checked first, so the container that goes too deep never reaches the document.
    bool StartObject() { return enter() && mDocument.StartObject(); }
    bool EndObject(rapidjson::SizeType members) {
        --mDepth;
        return mDocument.EndObject(members);
    }
    bool StartArray() { return enter() && mDocument.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) {
        --mDepth;
        return mDocument.EndArray(elements);
    }

  private:
    // Counts a container as it opens. The 64th nested level passes; the 65th sets mTooDeep and
    // returns false, which makes the reader end the parse. EndObject and EndArray count back down,
    // so siblings do not add up: [[],[]] reaches depth 2.
    bool enter() {
        if (++mDepth <= kMaxJsonDepth) return true;
        mTooDeep = true;
        return false;
    }

    rapidjson::Document& mDocument;
    size_t mDepth = 0;
    // The reader reports a handler's refusal as a plain termination error, so this flag is what
    // tells excess depth from bad syntax.
    bool mTooDeep = false;
};

}  // namespace

bool parseJson(const char* text, size_t length, rapidjson::Document* document, std::string* why) {
    // Declared outside the lambda because its error code and offset are read after Populate
    // returns.
    rapidjson::Reader reader;
    bool tooDeep = false;
    auto parse = [&](rapidjson::Document& into) {
        // The stream is bounded by length, so text needs no terminating null.
        rapidjson::MemoryStream stream(text, length);
        DepthLimit limited(&into);
        reader.Parse<rapidjson::kParseIterativeFlag>(stream, limited);
        tooDeep = limited.tooDeep();
        return !reader.HasParseError();
    };
    // Populate takes the parsed value over only when the lambda returns true, so a failed parse
    // leaves this null and not the document's former content.
    document->SetNull();
    document->Populate(parse);
    if (!reader.HasParseError()) return true;
    if (why != nullptr) {
        std::string error = rapidjson::GetParseError_En(reader.GetParseErrorCode());
        // The message's full stop goes, as the byte offset is appended to the same sentence.
        if (!error.empty() && error.back() == '.') error.pop_back();
        *why = tooDeep ? "nested deeper than " + std::to_string(kMaxJsonDepth) + " levels"
                       : "not JSON: " + error;
        *why += ", at byte " + std::to_string(reader.GetErrorOffset());
    }
    return false;
}

const char* jsonTypeName(const rapidjson::Value& value) {
    if (value.IsNull()) return "null";
    if (value.IsBool()) return "a boolean";
    if (value.IsString()) return "a string";
    if (value.IsArray()) return "an array";
    if (value.IsObject()) return "an object";
    // Smaller integers pass this test too, so only values from 9223372036854775808 up reach the
    // unsigned one. What remains after both is stored as a double.
    if (value.IsInt64()) return "an integer";
    if (value.IsUint64()) return "an integer beyond 2^63";
    return "a number with a fraction";
}

}  // namespace cli
}  // namespace panelsquire
