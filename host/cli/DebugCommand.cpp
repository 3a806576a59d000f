/*
 * Copyright 2026 The PanelSquire Authors
 */

#include "cli/DebugCommand.h"

#include <glintpad/CmdMessage.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include "cli/JsonText.h"

namespace panelsquire {
namespace cli {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;
using glintPad::CmdMessage;

// Opens a record for this process, builds debug commands as JSON, sends them and takes the answers
// apart. runDebugCommand is the whole path: connect, open the record, then askController, which
// builds the text with debugCommandText and sends it with sendCommandText. A DebugAnswer collects
// the code, the text, the parsed response and a pointer to its results. A failing step reports
// through Output and sets the exit status, so a caller has only to return it.
bool openRecord(const sp<IPanelSquire>& service, int32_t level, Output* output, int* exitStatus) {
    if (!step("open", service->open(), output, exitStatus)) return false;
    sp<ClientToken> token = new ClientToken();
    if (!step("registerCallback", service->registerCallback(token), output, exitStatus)) {
        return false;
    }
    // Level 0 is a real level and is sent as token=0; only a negative one skips setAuth.
    if (level < 0) return true;
    return step("setAuth", service->setAuth("token=" + std::to_string(level)), output, exitStatus);
}

std::string debugCommandText(const std::string& action, const std::string& parameters) {
    rapidjson::Document request;
    request.SetObject();
    auto& allocator = request.GetAllocator();
    rapidjson::Value command(rapidjson::kObjectType);
    command.AddMember(rapidjson::Value(CmdMessage::STR_ACTION.c_str(), allocator),
                      rapidjson::Value(action.c_str(), allocator), allocator);
    // Without parameters the member is left out altogether, not sent as an empty object.
    if (!parameters.empty()) {
        // Shares the request's allocator, so the parsed values live in the same memory as the
        // request they become part of.
        rapidjson::Document given(&allocator);
        given.Parse(parameters.c_str(), parameters.size());
        command.AddMember(rapidjson::Value(CmdMessage::STR_PARAMETERS.c_str(), allocator),
                          rapidjson::Value(given, allocator), allocator);
    }
    // AddMember moves command into the request and leaves it null, so this has to follow the last
    // change to command.
    request.AddMember(rapidjson::Value(CmdMessage::STR_DEBUG_COMMAND.c_str(), allocator), command,
                      allocator);
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    request.Accept(writer);
    return buffer.GetString();
}

bool sendCommandText(const sp<IPanelSquire>& service, const std::string& request, Output* output,
                     int* exitStatus, DebugAnswer* answer) {
    Return<void> sent = service->sendCommand(request, [&](int32_t code, const hidl_string& text) {
        answer->code = code;
        // Copies the text, since the callback's argument belongs to the call and must not be used
        // after it.
        answer->responseText = text;
    });
    if (!reached(sent, "sendCommand", output, exitStatus)) return false;
    // Text that is no JSON object still counts as an answer: the service was reached, so this
    // returns true with the code and text set and results untouched.
    if (!parseJson(answer->responseText, &answer->response) || !answer->response.IsObject()) {
        return true;
    }
    // A debug command's answer is under "response" in the command map.
    auto inner = answer->response.FindMember(CmdMessage::STR_RESPONSE.c_str());
    if (inner == answer->response.MemberEnd() || !inner->value.IsObject()) return true;
    const rapidjson::Value& reply = inner->value;
    auto results = reply.FindMember(CmdMessage::STR_RESULTS.c_str());
    if (results != reply.MemberEnd() && results->value.IsObject()) {
        // Points into answer->response, so results can be read only while that DebugAnswer exists
        // and its document is unchanged.
        answer->results = &results->value;
    }
    auto error = reply.FindMember("error");
    if (error != reply.MemberEnd() && error->value.IsString()) {
        answer->reason = error->value.GetString();
    }
    return true;
}

bool askController(const sp<IPanelSquire>& service, const std::string& action,
                   const std::string& parameters, Output* output, int* exitStatus,
                   DebugAnswer* answer) {
    if (!sendCommandText(service, debugCommandText(action, parameters), output, exitStatus,
                         answer)) {
        return false;
    }
    // sendCommandText returns true for a refusal as well, so the code has to be checked separately
    // here.
    if (answer->code != 0) {
        output->reason(answer->reason);
        *exitStatus = output->fail(action.c_str(), answer->code);
        return false;
    }
    // Callers such as panelSize dereference results without a test, relying on true meaning that
    // it is set.
    if (answer->results == nullptr) {
        *exitStatus = output->refuse(action.c_str(), "the controller answered no results");
        return false;
    }
    return true;
}

int runDebugCommand(const GlobalOptions& global, const std::string& action,
                    const std::string& parameters, int32_t level, Output* output,
                    DebugAnswer* answer) {
    sp<IPanelSquire> service = connectToService(global, output);
    if (service == nullptr) return kExitUnreachable;
    int exitStatus = kExitOk;
    // The || stops at the first failure, so no command is sent without a record, and exitStatus
    // comes from the step that failed.
    if (!openRecord(service, level, output, &exitStatus) ||
        !askController(service, action, parameters, output, &exitStatus, answer)) {
        return exitStatus;
    }
    return kExitOk;
}

int64_t integerField(const rapidjson::Value& map, const char* name) {
    auto member = map.FindMember(name);
    // A number written as 3.0 is a double to RapidJSON and gives 0 too. A caller cannot tell a
    // missing field from a real 0, so use this where 0 can stand for both.
    return member != map.MemberEnd() && member->value.IsInt64() ? member->value.GetInt64() : 0;
}

bool flagField(const rapidjson::Value& map, const char* name) {
    auto member = map.FindMember(name);
    // The type test comes before GetBool, which RapidJSON allows on a boolean only; a 1 or the
    // string "true" therefore reads as false.
    return member != map.MemberEnd() && member->value.IsBool() && member->value.GetBool();
}

}  // namespace cli
}  // namespace panelsquire
