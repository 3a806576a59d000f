/*
 * Copyright 2026 The PanelSquire Authors
 *
 * The one way the client reads JSON text, whoever gave it (a file, the command line, the
 * service): iteratively, so that nesting costs no stack, and no deeper than kMaxJsonDepth,
 * so that nothing that walks the document afterwards recurses without end.
 */

#ifndef PANELSQUIRE_HOST_CLI_JSONTEXT_H
#define PANELSQUIRE_HOST_CLI_JSONTEXT_H

#include <rapidjson/document.h>

#include <cstddef>
#include <string>

namespace panelsquire {
namespace cli {

// Far beyond anything the controller, the store or a configuration file nests.
constexpr size_t kMaxJsonDepth = 64;

// Parses text into document. False, with why ("not JSON: Missing a name for object member,
// at byte 1"; "nested deeper than 64 levels, at byte 64"), for anything else.
bool parseJson(const char* text, size_t length, rapidjson::Document* document,
               std::string* why = nullptr);
inline bool parseJson(const std::string& text, rapidjson::Document* document,
                      std::string* why = nullptr) {
    return parseJson(text.data(), text.size(), document, why);
}

// "a string", "a number with a fraction", "an array"...: what a value is, for messages.
const char* jsonTypeName(const rapidjson::Value& value);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_JSONTEXT_H
