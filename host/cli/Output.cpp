/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/Output.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <cstdio>

#include "cli/JsonText.h"
#include "cli/ResultNames.h"

namespace panelsquire {
namespace cli {

namespace {

// Collects a subcommand's fields in two forms, a JSON object and a list of text lines, and prints
// the one chosen at construction. The add methods fill both forms in call order, while reason and
// hint go to the JSON and to failure messages. print writes to stdout; the four failure methods
// add their own fields, report, and return the exit status. They come last, after any reason or
// hint, since JSON is printed inside them.
rapidjson::Value jsonString(const std::string& text,
                            rapidjson::Document::AllocatorType& allocator) {
    rapidjson::Value value;
    // Passing the allocator makes the value own a copy of the text, so callers may pass
    // temporaries.
    value.SetString(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
    return value;
}

}  // namespace

void Output::add(const char* name, const std::string& value) {
    auto& allocator = mDocument.GetAllocator();
    // AddMember does not look for an existing name, so adding the same name twice gives two
    // members.
    mDocument.AddMember(jsonString(name, allocator), jsonString(value, allocator), allocator);
    mLines.emplace_back(name, value);
}

void Output::add(const char* name, int64_t value) {
    auto& allocator = mDocument.GetAllocator();
    mDocument.AddMember(jsonString(name, allocator), rapidjson::Value(value), allocator);
    mLines.emplace_back(name, std::to_string(value));
}

void Output::addFlag(const char* name, bool value) {
    auto& allocator = mDocument.GetAllocator();
    mDocument.AddMember(jsonString(name, allocator), rapidjson::Value(value), allocator);
    mLines.emplace_back(name, value ? "true" : "false");
}

void Output::addJsonText(const char* name, const std::string& text) {
    auto& allocator = mDocument.GetAllocator();
    // Shares the outer document's allocator, so what is parsed here outlives this local document.
    rapidjson::Document nested(&allocator);
    if (!parseJson(text, &nested)) {
        mDocument.AddMember(jsonString(name, allocator), jsonString(text, allocator), allocator);
    } else {
        rapidjson::Value copy(nested, allocator);
        mDocument.AddMember(jsonString(name, allocator), copy, allocator);
    }
    // The text form shows the input as given, whether or not it parsed.
    mLines.emplace_back(name, text);
}

// The JSON gets two members, so for "result" the number goes under "result" and its name under
// "resultName". The text form has one line, with the name only.
void Output::addResult(const char* name, int32_t code) {
    add(name, static_cast<int64_t>(code));
    std::string nameKey = std::string(name) + "Name";
    auto& allocator = mDocument.GetAllocator();
    mDocument.AddMember(jsonString(nameKey, allocator), jsonString(resultName(code), allocator),
                        allocator);
    // Replaces the number in the line that add has just appended, so no other line may be added in
    // between.
    mLines.back().second = resultName(code);
}

void Output::reason(const std::string& text) {
    // An empty text adds no member and leaves fail to print its shorter message.
    if (text.empty()) return;
    mReason = text;
    auto& allocator = mDocument.GetAllocator();
    mDocument.AddMember("reason", jsonString(text, allocator), allocator);
}

void Output::hint(const std::string& text) {
    mHint = text;
    auto& allocator = mDocument.GetAllocator();
    mDocument.AddMember("hint", jsonString(text, allocator), allocator);
}

void Output::print() {
    if (mJson) {
        rapidjson::StringBuffer buffer;
        rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
        mDocument.Accept(writer);
        // The writer escapes control characters, so the object stays on one line and a null inside
        // a string does not cut it short.
        printf("%s\n", buffer.GetString());
    } else {
        for (const auto& line : mLines) printf("%s: %s\n", line.first.c_str(), line.second.c_str());
    }
    fflush(stdout);
}

// In text form the fields collected so far are not printed, only the failure on stderr. With
// --json they appear in the object beside the failure's own.
int Output::fail(const char* failedStep, int32_t code) {
    addFlag("ok", false);
    add("failedStep", failedStep);
    addResult("result", code);
    if (mJson) {
        print();
    } else {
        // Anything still buffered for stdout goes out first, so it comes before the error when
        // both streams share a terminal.
        fflush(stdout);
        if (mReason.empty()) {
            fprintf(stderr, "panelsquire: %s failed: %s\n", failedStep, resultName(code).c_str());
        } else {
            // The controller's words come first and the code's name follows in brackets.
            fprintf(stderr, "panelsquire: %s failed: %s (%s)\n", failedStep, mReason.c_str(),
                    resultName(code).c_str());
        }
        if (!mHint.empty()) fprintf(stderr, "  %s\n", mHint.c_str());
    }
    return kExitFailed;
}

// Takes a message in place of a result code, so the JSON has "error" and no "result".
int Output::refuse(const char* failedStep, const std::string& why) {
    addFlag("ok", false);
    add("failedStep", failedStep);
    add("error", why);
    if (mJson) {
        print();
    } else {
        fflush(stdout);
        fprintf(stderr, "panelsquire: %s: %s\n", failedStep, why.c_str());
        if (!mHint.empty()) fprintf(stderr, "  %s\n", mHint.c_str());
    }
    return kExitFailed;
}

int Output::unreachable(const char* failedStep, const std::string& why) {
    addFlag("ok", false);
    add("failedStep", failedStep);
    add("error", why);
    if (mJson) {
        print();
    } else {
        fprintf(stderr, "panelsquire: %s: %s\n", failedStep, why.c_str());
        if (!mHint.empty()) fprintf(stderr, "  %s\n", mHint.c_str());
    }
    // Differs from refuse in its status, 3 and not 1, so a script can tell a lost service from a
    // failed step.
    return kExitUnreachable;
}

// The step is fixed as "arguments", and the text form points to --help instead of printing a hint.
int Output::usage(const std::string& why) {
    addFlag("ok", false);
    add("failedStep", "arguments");
    add("error", why);
    if (mJson) {
        print();
    } else {
        fprintf(stderr,
                "panelsquire: %s\nRun with --help (or panelsquire help SUBCOMMAND) for more.\n",
                why.c_str());
    }
    return kExitUsage;
}

}  // namespace cli
}  // namespace panelsquire
