/*
 * Copyright 2026 The PanelSquire Authors
 *
 * command, event and packet-size: calls to the controller that need no recording.
 */

#include <cstdio>
#include <string>

#include "cli/ClientSession.h"
#include "cli/Commands.h"
#include "cli/DebugCommand.h"
#include "cli/JsonText.h"

namespace panelsquire {
namespace cli {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;

namespace {

struct CommandOptions {
    int32_t level = 255;
    bool levelGiven = false;
    std::string request;
};

struct EventOptions {
    int32_t event = 0;
    int32_t value = 0;
};

int runCommand(const GlobalOptions& global, const CommandOptions& options) {
    Output output(global.json);
    // The service would only answer RESULT_INVALID_COMMAND: say where the text goes wrong.
    rapidjson::Document parsed;
    std::string notJson;
    if (!parseJson(options.request, &parsed, &notJson)) {
        return output.usage("the command's text is " + notJson);
    }
    if (!parsed.IsObject()) return output.usage("the command's text is no JSON object");
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    int exitStatus = kExitOk;
    // A command runs for this process's own record, at its access level.
    if (!openRecord(service, options.levelGiven ? options.level : -1, &output, &exitStatus)) {
        return exitStatus;
    }
    DebugAnswer answer;
    if (!sendCommandText(service, options.request, &output, &exitStatus, &answer)) {
        return exitStatus;
    }
    output.addJsonText("response", answer.responseText);
    if (answer.code != 0) {
        output.reason(answer.reason);
        return output.fail("sendCommand", answer.code);
    }
    output.addResult("result", answer.code);
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

int runEvent(const GlobalOptions& global, const EventOptions& options) {
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    return reportResult("sendEvent", service->sendEvent(options.event, options.value), &output);
}

int runPacketSize(const GlobalOptions& global) {
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    int exitStatus = kExitOk;
    Return<uint32_t> size = service->getRecordPacketSize();
    if (!reached(size, "getRecordPacketSize", &output, &exitStatus)) return exitStatus;
    output.add("packetSize", static_cast<int64_t>(static_cast<uint32_t>(size)));
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

}  // namespace

void addControllerCommands(CommandLine& line) {
    auto command = std::make_shared<CommandOptions>();
    CLI::App* app = line.addCommand(
            line.app(), "command", "send a serialised command",
            [command](const GlobalOptions& global) { return runCommand(global, *command); });
    app->footer(
            "Sends a serialised command (a debug or a property command) and prints the result\n"
            "code and the response. A debug command runs at access level L.");
    addNumber(app, "--level", &command->level, "access level (default 255)", 0, 255)
            ->each([command](const std::string&) { command->levelGiven = true; });
    app->add_option("JSON", command->request, "the command's text")->required();

    auto event = std::make_shared<EventOptions>();
    app = line.addCommand(
            line.app(), "event", "send an event to the controller",
            [event](const GlobalOptions& global) { return runEvent(global, *event); });
    addNumber(app, "A", &event->event, "the event")->required();
    addNumber(app, "B", &event->value, "its value")->required();

    line.addCommand(line.app(), "packet-size", "size of one recorded packet",
                    [](const GlobalOptions& global) { return runPacketSize(global); });
}

}  // namespace cli
}  // namespace panelsquire
