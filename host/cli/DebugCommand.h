/*
 * Copyright 2026 The PanelSquire Authors
 *
 * Debug commands to the controller as the client sends them: a record for this process (a
 * command runs for one, at its access level), the request built from an action and its
 * parameters, and the answer taken apart: results, or the controller's own reason.
 */

#ifndef PANELSQUIRE_HOST_CLI_DEBUGCOMMAND_H
#define PANELSQUIRE_HOST_CLI_DEBUGCOMMAND_H

#include <rapidjson/document.h>

#include <string>

#include "cli/ClientSession.h"
#include "cli/CommandLine.h"

namespace panelsquire {
namespace cli {

// A record for this process, at level (0..255; negative keeps the service's default), whose
// token's death removes it when the process ends. False with the failure reported.
bool openRecord(const ::android::sp<IPanelSquire>& service, int32_t level, Output* output,
                int* exitStatus);

struct DebugAnswer {
    int32_t code = 0;
    std::string responseText;
    rapidjson::Document response;               // the whole response, when it parsed
    const rapidjson::Value* results = nullptr;  // the controller's results on success
    std::string reason;                         // the controller's "error" on a refusal
};

// The request {"debugCommand":{"action":action,"parameters":parameters}}; parameters is a
// JSON object's text, or empty for none.
std::string debugCommandText(const std::string& action, const std::string& parameters = "");

// Sends a serialised command and takes its answer apart. False (with the failure reported)
// only when the service was not reached: a refusal is in answer->code and answer->reason.
bool sendCommandText(const ::android::sp<IPanelSquire>& service, const std::string& request,
                     Output* output, int* exitStatus, DebugAnswer* answer);

// Sends the debug command action and wants its results: a refusal is reported with the
// controller's reason, as answers without results. False with *exitStatus set on any failure.
bool askController(const ::android::sp<IPanelSquire>& service, const std::string& action,
                   const std::string& parameters, Output* output, int* exitStatus,
                   DebugAnswer* answer);

// Runs one debug command for a record of this process's, at level (negative: the service's
// default); its results in *answer. kExitOk, or the exit status of the failure it reported.
int runDebugCommand(const GlobalOptions& global, const std::string& action,
                    const std::string& parameters, int32_t level, Output* output,
                    DebugAnswer* answer);

// An integer member of a results map; 0 when it is missing or no integer.
int64_t integerField(const rapidjson::Value& map, const char* name);
// A boolean member of a results map; false when it is missing or no boolean.
bool flagField(const rapidjson::Value& map, const char* name);

}  // namespace cli
}  // namespace panelsquire

#endif  // PANELSQUIRE_HOST_CLI_DEBUGCOMMAND_H
