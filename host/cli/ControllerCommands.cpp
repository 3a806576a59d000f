/*
 * Copyright 2026 The PanelSquire Authors
 *
 * command, event and packet-size: calls to the controller that need no recording.
 */

#include <cerrno>
#include <cstdio>
#include <string>

#include "cli/ClientSession.h"
#include "cli/Commands.h"
#include "cli/ControllerTerms.h"
#include "cli/DebugCommand.h"
#include "cli/JsonText.h"

namespace panelsquire {
namespace cli {

using ::android::sp;
using ::android::hardware::hidl_string;
using ::android::hardware::Return;

namespace {

// Three subcommands that talk to the running controller: one sends a serialised command, one sends
// an event, one asks for the packet size. addControllerCommands registers them; the parser fills
// the options struct that a subcommand's lambda shares, and the lambda then hands it to its run
// function. A run function makes an Output, connects, makes its call and turns the outcome into
// the exit status. Sending a command needs a record opened first, and so does the panel size
// lookup behind an event's error text.
struct CommandOptions {
    int32_t level = 255;
    // Tells an explicit --level 255 from no --level at all: without the option runCommand passes
    // -1, and openRecord then makes no setAuth call.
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
    // Checked before connecting, so a typing mistake is reported even when the service is not
    // running.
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
    // Added before the code is looked at, so that a refusal carries the controller's raw answer
    // too.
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

// The panel's rows and columns, as the controller's info says them; false when it cannot.
bool panelSize(const sp<IPanelSquire>& service, int64_t* rows, int64_t* columns) {
    // A separate Output takes whatever the two calls below report, so a failed size lookup leaves
    // the caller's report of the event untouched.
    Output quiet(true);
    int ignored = kExitOk;
    DebugAnswer info;
    if (!openRecord(service, -1, &quiet, &ignored) ||
        !askController(service, "info", "", &quiet, &ignored, &info)) {
        return false;
    }
    *rows = integerField(*info.results, "rows");
    *columns = integerField(*info.results, "columns");
    // integerField gives 0 for a missing field, so this also catches an answer that does not name
    // the panel's size.
    return *rows > 0 && *columns > 0;
}

// sendEvent answers a code alone: say what it means for this event and value.
void explainEvent(const sp<IPanelSquire>& service, const EventOptions& options, int32_t code,
                  Output* output) {
    // Column is the upper 16 bits, row the lower 16: 327690 is (5 << 16) | 10, so column 5, row
    // 10. The mask after the shift drops the sign of a negative value: -1 reads as column 65535,
    // row 65535.
    const int64_t column = options.value >> 16 & 0xFFFF;
    const int64_t row = options.value & 0xFFFF;
    // A code that fits none of these branches gets no reason here, and runEvent still reports it
    // through reportResult. EBUSY and ERANGE are explained for an injected touch alone, since the
    // texts speak of the screen and the panel.
    if (code == -EOPNOTSUPP) {
        output->reason("the controller has no event " + std::to_string(options.event));
        output->hint("the events are " + eventList());
    } else if (code == -EBUSY && options.event == kEventInjectTouch) {
        output->reason("the screen is off, and takes no touches");
        output->hint("turn it on with: panelsquire event " + std::to_string(kEventScreen) + " 1");
    } else if (code == -ERANGE && options.event == kEventInjectTouch) {
        int64_t rows = 0;
        int64_t columns = 0;
        std::string where = "column " + std::to_string(column) + ", row " + std::to_string(row);
        // Asks the controller again, after the event has already failed. If this lookup fails as
        // well, the message names the place without the limits.
        if (panelSize(service, &rows, &columns)) {
            // Counts become inclusive limits: 32 rows x 20 columns prints columns 0..19, rows
            // 0..31.
            output->reason(where + " is outside the panel of " + std::to_string(rows) +
                           " rows x " + std::to_string(columns) + " columns (columns 0.." +
                           std::to_string(columns - 1) + ", rows 0.." + std::to_string(rows - 1) +
                           ")");
        } else {
            output->reason(where + " is outside the panel");
        }
        output->hint("the value is (column << 16) | row, for example $(( (5 << 16) | 10 ))");
    } else if (code == -EINVAL) {
        output->reason("event " + std::to_string(options.event) + " takes no value " +
                       std::to_string(options.value));
        output->hint("the events are " + eventList());
    }
}

int runEvent(const GlobalOptions& global, const EventOptions& options) {
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    int exitStatus = kExitOk;
    Return<int32_t> sent = service->sendEvent(options.event, options.value);
    // Must come before the conversion to int32_t below: taking the value out of a HIDL Return
    // whose call failed aborts the process.
    if (!reached(sent, "sendEvent", &output, &exitStatus)) return exitStatus;
    const int32_t code = sent;
    // Runs before reportResult, so the reason and hint are in the output by the time the failure
    // is reported.
    if (code != 0) explainEvent(service, options, code, &output);
    return reportResult("sendEvent", sent, &output);
}

int runPacketSize(const GlobalOptions& global) {
    Output output(global.json);
    sp<IPanelSquire> service = connectToService(global, &output);
    if (service == nullptr) return kExitUnreachable;
    int exitStatus = kExitOk;
    Return<uint32_t> size = service->getRecordPacketSize();
    if (!reached(size, "getRecordPacketSize", &output, &exitStatus)) return exitStatus;
    // The inner cast takes the value out of the Return, the outer one widens it, so a size above
    // 2147483647 stays positive.
    output.add("packetSize", static_cast<int64_t>(static_cast<uint32_t>(size)));
    output.addFlag("ok", true);
    output.print();
    return kExitOk;
}

}  // namespace

void addControllerCommands(CommandLine& line) {
    // Shared, because the parser writes to these fields and the lambda reads them after this
    // function has returned; the lambda's copy of the pointer keeps them alive until then.
    auto command = std::make_shared<CommandOptions>();
    CLI::App* app = line.addCommand(
            line.app(), "command", "send a serialised command",
            [command](const GlobalOptions& global) { return runCommand(global, *command); });
    app->footer(
            "Sends a serialised command (a debug or a property command) and prints the result\n"
            "code and the response. A debug command runs at access level L.");
    // CLI11 calls the function given to each once per parsed value, so levelGiven stays false when
    // the option is absent.
    addNumber(app, "--level", &command->level, "access level (default 255)", 0, 255)
            ->each([command](const std::string&) { command->levelGiven = true; });
    app->add_option("JSON", command->request, "the command's text")->required();

    auto event = std::make_shared<EventOptions>();
    app = line.addCommand(
            line.app(), "event", "send an event to the controller",
            [event](const GlobalOptions& global) { return runEvent(global, *event); });
    // CLI11 fills positional arguments in the order they are added, so A has to be added before B.
    addNumber(app, "A", &event->event, "the event")->required();
    addNumber(app, "B", &event->value, "its value")->required();
    std::string typesOneALine = configurationTypeList();
    // Puts each type on its own indented line. The search goes on from the place just replaced,
    // whose new text holds no comma, so the loop moves forward and ends.
    for (size_t at = typesOneALine.find(", "); at != std::string::npos;
         at = typesOneALine.find(", ", at)) {
        typesOneALine.replace(at, 2, "\n  ");
    }
    app->footer("Sends event A with value B to the controller. The events:\n" + eventTable() +
                "An injected touch stays in every frame until cleared (event 5), and is taken\n"
                "only while the screen is on. The data kinds a recording or the live view can\n"
                "hold (record --data, watch --data): " +
                dataKindList() +
                ".\nThe configuration data types (config ex TYPE):\n  " + typesOneALine +
                "\ndocs/controller.md says more of each.");

    line.addCommand(line.app(), "packet-size", "size of one recorded packet",
                    [](const GlobalOptions& global) { return runPacketSize(global); });
}

}  // namespace cli
}  // namespace panelsquire
