/*
 * Copyright 2026 The PanelSquire Authors
 *
 * What a subcommand reports: named fields, printed at the end as "name: value" lines, or as
 * one JSON object with --json. A failed step is reported with its result code and name.
 */

#ifndef PANELSQUIRE_HOST_CLI_OUTPUT_H
#define PANELSQUIRE_HOST_CLI_OUTPUT_H

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace panelsquire {
namespace cli {

// Exit statuses of the client.
constexpr int kExitOk = 0;
constexpr int kExitFailed = 1;       // a failure code answered, or one the client found
constexpr int kExitUsage = 2;        // the command line was wrong
constexpr int kExitUnreachable = 3;  // no service, or it went away during the call

class Output {
  public:
    explicit Output(bool json) : mJson(json) { mDocument.SetObject(); }

    bool json() const { return mJson; }

    void add(const char* name, const std::string& value);
    void add(const char* name, int64_t value);
    void addFlag(const char* name, bool value);
    // A text that is itself JSON (a command response, a configuration): nested as it stands
    // in JSON output when it parses, as a string otherwise.
    void addJsonText(const char* name, const std::string& text);
    // A result code, with its name.
    void addResult(const char* name, int32_t code);

    // Why the controller refused, in its own words: printed with the failure that follows,
    // "reason" in JSON.
    void reason(const std::string& text);
    // What the user can do about the failure that follows: printed under it, "hint" in JSON.
    void hint(const std::string& text);

    // Prints the fields; with failedStep, reports that step as failed with code.
    void print();
    int fail(const char* failedStep, int32_t code);
    // A failure the client found itself (a file, a recording's end): exit status 1.
    int refuse(const char* failedStep, const std::string& why);
    int unreachable(const char* failedStep, const std::string& why);
    // A command line that does not parse: the parser's reason.
    int usage(const std::string& why);

  private:
    bool mJson;
    rapidjson::Document mDocument;
    std::vector<std::pair<std::string, std::string>> mLines;
    std::string mHint;
    std::string mReason;
};

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_OUTPUT_H
